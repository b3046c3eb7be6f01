// The work of `zk spectrum`, also run by the demo: the library's magnitude
// spectrum of one window of samples, as the points of a plot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/spectrum_plot.h"

namespace zk::tool {

enum class SpectrumStatus {
  kOk,
  kRefused,  // the analyser refused the settings
  kFailed,   // it gave no magnitudes
};

// The spectrum of the 2^bits samples at `samples` (window function
// `window`, sample rate `rate`): the whole spectrum, or, when start < stop,
// the range from start to stop Hz zoomed (stop clamped to half the rate, as
// the analyser does). Fills plot->hz and plot->magnitudes.
SpectrumStatus AnalyseSpectrum(const float *samples, uint32_t bits, uint32_t window, int32_t rate,
                               int32_t start, int32_t stop, SpectrumPlot *plot);

// The bin of the largest magnitude (the first of equal ones; 0 for none).
size_t PeakBin(const SpectrumPlot &plot);

}  // namespace zk::tool
