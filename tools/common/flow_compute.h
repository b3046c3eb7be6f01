// The work of `zk flow`, also run by the demo: the library's dense optical
// flow between two pictures, timed, and rendered as a colour wheel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/flow_picture.h"
#include "common/image_io.h"
#include "zk.h"

namespace zk::tool {

// The presets of zk_compute_flow by name, in the order of their codes
// (ZK_FLOW_EXACT ... ZK_FLOW_ULTRAFAST).
inline const std::vector<std::string> &FlowPresetNames() {
  static const std::vector<std::string> names = {"exact", "quality", "fast", "ultrafast"};
  return names;
}
// The code of a preset's name (one of FlowPresetNames()).
int32_t FlowPresetCode(const std::string &name);

struct FlowSettings {
  int width = 0, height = 0;  // of the flow field
  // ZK_FLOW_EXACT: zk_compute_of with the options below; another preset:
  // zk_compute_flow, which has no options.
  int32_t preset = ZK_FLOW_EXACT;
  bool colour = true;  // false: the pictures are compared in grey
  double alpha = 0.012;
  double ratio = 0.75;
  long min_width = 20;
  long outer = 7, inner = 1, sor = 30;
  double epsilon = 0.001;
};

struct FlowResult {
  FlowField field;
  std::vector<float> column_major;  // the library's buffer, as returned
  std::vector<uint8_t> picture;     // packed RGB colour wheel, field size
  double largest = 0;               // magnitudes in flow pixels
  double mean = 0;
  double seconds = 0;  // spent in the library
  std::string reason;  // why the library gave no flow (zk_last_error)
};

// The minimum width used when none is given: 20, or less for a flow
// narrower than 21 pixels (a width of 1 has none: 0).
long DefaultMinWidth(int flow_width);

// The library's largest flow: 5 x width x height must count in 32 bits.
constexpr int64_t kMaxFlowPixels = (int64_t{1} << 31) / 5;

// Bytes the library's solver and the result take for a flow of these
// settings from pictures of source_width x source_height, estimated from
// measured runs (the exact solver's, which the other presets stay below).
double FlowMemoryBytes(const FlowSettings &settings, int source_width, int source_height);

// The flow from `first` to `second` (packed RGB, one size). False when the
// library returns none. With a `progress_label`, a run that lasts longer
// than half a second shows a progress bar with the pyramid level being solved
// (on a terminal).
bool ComputeFlow(const Image &first, const Image &second, const FlowSettings &settings,
                 FlowResult *result, const char *progress_label = nullptr);

// The forward-backward consistency of a computed flow: the flow back from
// `second` to `first` and zk_flow_consistency of the pair.
struct ConsistencyResult {
  std::vector<uint8_t> picture;  // packed RGB, flow size (see ConsistencyPicture)
  double median = 0;             // error in flow pixels, over the pixels that stay in the frame
  double above_one = 0;          // fraction of those above 1 pixel
  double leaving = 0;            // fraction that leave the frame
  std::string reason;            // why the library gave none (zk_last_error)
};
bool ComputeConsistency(const Image &first, const Image &second, const FlowSettings &settings,
                        const FlowResult &forward, ConsistencyResult *result);

}  // namespace zk::tool
