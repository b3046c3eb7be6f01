// The work of `zk trace`, also run by the demo: one byte channel of a picture
// traced by the library into closed outlines, read back from its buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bpath_svg.h"
#include "common/image_io.h"
#include "zk.h"

namespace zk::tool {

struct TraceSettings {
  int32_t channel = 0;  // byte of each pixel that is traced
  float threshold = 0.5f;
  int32_t turdsize = 2;
  int32_t turnpolicy = ZK_TURN_MINORITY;
  double alphamax = 1.0;
  int32_t opticurve = 1;
  double opttolerance = 0.2;
};

enum class TraceStatus {
  kOk,
  kFailed,     // the library returned no buffer
  kMalformed,  // the buffer does not read as traced paths
};

// Traces `image` (any layout; `channel` counts the bytes of a pixel) into
// `paths`; `bytes` receives the size of the library's buffer.
TraceStatus TraceOutlines(const Image &image, const TraceSettings &settings,
                          std::vector<TracedPath> *paths, int32_t *bytes);

struct OutlineCounts {
  int outlines = 0, holes = 0;  // paths by sign
  int curves = 0, corners = 0;  // segments by tag
};
OutlineCounts CountOutlines(const std::vector<TracedPath> &paths);

}  // namespace zk::tool
