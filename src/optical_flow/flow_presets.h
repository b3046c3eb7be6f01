// The fast flow solvers behind zk_compute_flow: the variational solver run
// coarse to fine (the quality preset) and dense inverse search with a short
// variational refinement on each level (the fast and ultrafast presets), all
// on single-precision grey planes at the flow's size.
#pragma once

#include <cstdint>

namespace zk::optical_flow {

// Told about each level just before it is solved, coarsest first; false
// stops the solve.
class PresetLevelHook {
 public:
  virtual bool OnLevel(int32_t level, int32_t level_count, int32_t width, int32_t height) = 0;

 protected:
  ~PresetLevelHook() = default;
};

enum class FastPreset { kQuality, kFast, kUltrafast };

struct FastFlowCall {
  int32_t src_width, src_height, flow_width, flow_height;
  const uint8_t *image1, *image2;  // packed RGB of src_width x src_height
  FastPreset preset;
  const float *initial_flow;  // null, or a flow buffer of the flow's size to start from
  PresetLevelHook *hook;      // may be null
};

// Writes the flow (2 x flow_width x flow_height floats, column-major (u, v)
// pairs) to `out`. Returns false when the hook stopped it (out is then
// partly written). Throws std::bad_alloc when memory runs out.
bool ComputeFastFlow(const FastFlowCall &call, float *out);

}  // namespace zk::optical_flow
