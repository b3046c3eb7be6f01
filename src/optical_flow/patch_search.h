// Dense inverse search on one pyramid level (after Kroeger et al., "Fast
// Optical Flow using Dense Inverse Search", ECCV 2016): square patches of the
// first image on a regular grid are each matched in the second by inverse
// compositional Gauss-Newton on the mean-normalised patch difference
// (translation only, the Hessian of the first image's gradients computed
// once per patch), and the patches' motions are blended into a dense field,
// each weighted at every pixel by how well it explains that pixel. Patches
// run over the worker pool in rows; every pixel sums its patches in one fixed
// order, so the field does not depend on the number of workers.
#pragma once

#include <cstdint>

#include "optical_flow/flow_planes.h"

namespace zk::optical_flow {

struct PatchSettings {
  int32_t stride = 4;       // pixels between patches (the patches are 8 x 8)
  int32_t iterations = 16;  // Gauss-Newton steps per patch at most
};

// The patch side: one vector of eight lanes per patch row.
constexpr int32_t kPatchSize = 8;

class PatchSearchWork {
 public:
  // Room for levels up to width x height and patches at least
  // `least_stride` apart.
  PatchSearchWork(FlowArena &arena, int32_t width, int32_t height, int32_t least_stride);

  // Replaces (u, v), planes of the images' size holding the field to start
  // from, with the blended patch motions. dx and dy are i0's derivatives.
  // Levels smaller than a patch keep their field.
  void Search(const Plane &i0, const Plane &i1, const Plane &dx, const Plane &dy, const Plane &u,
              const Plane &v, const PatchSettings &settings);

 private:
  int32_t width_, height_, least_stride_;
  float *padded_;   // i1 with a replicated border
  float *patches_;  // per patch: u, v and the 8 x 8 weights of its pixels
  float *sums_[3];  // weighted u, v and the weights, per pixel
};

}  // namespace zk::optical_flow
