/*
 * Runs the analyser over one window of samples and pairs each magnitude with its frequency, ready
 * for plotting. The analyser lives for a single call, and its results are copied into the plot as
 * doubles.
 */
#include "common/spectrum_window.h"

#include "zk.h"
#include "zk.hpp"

namespace zk::tool {

SpectrumStatus AnalyseSpectrum(const float *samples, uint32_t bits, uint32_t window, int32_t rate,
                               int32_t start, int32_t stop, SpectrumPlot *plot) {
  SpectrumHandle analyser(zk_init_spectrum_context(bits, 1, window, rate, start, stop));
  if (!analyser) return SpectrumStatus::kRefused;
  const float *magnitudes = zk_get_spectrum_data(analyser.get(), samples, 0);
  if (magnitudes == nullptr) return SpectrumStatus::kFailed;
  // The analyser clamps the range to half the rate; a clamped range that
  // collapses gives the full spectrum, as the analyser logs.
  if (stop > rate / 2) stop = rate / 2;
  // Tested after the clamp: at rate 8000, a range of 4000 to 6000 becomes 4000 to 4000 and counts
  // as the full spectrum.
  const bool zoomed = stop > start;
  const size_t size = size_t{1} << bits;
  const size_t bins = zoomed ? size / 2 : size / 2 + 1;
  plot->hz.clear();
  plot->magnitudes.clear();
  for (size_t k = 0; k < bins; ++k) {
    // With bits = 10 and rate 48000, the full spectrum has 513 points 46.875 Hz apart, ending at
    // 24000. A zoomed one has 512, and dividing by 511 puts the last exactly on stop.
    plot->hz.push_back(zoomed ? start + k * static_cast<double>(stop - start) / (size / 2 - 1)
                              : k * static_cast<double>(rate) / size);
    plot->magnitudes.push_back(magnitudes[k]);
  }
  return SpectrumStatus::kOk;
}

size_t PeakBin(const SpectrumPlot &plot) {
  size_t peak = 0;
  for (size_t k = 1; k < plot.magnitudes.size(); ++k)
    if (plot.magnitudes[k] > plot.magnitudes[peak]) peak = k;
  return peak;
}

}  // namespace zk::tool
