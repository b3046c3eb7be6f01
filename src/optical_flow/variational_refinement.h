// Variational refinement of a flow field on one level, in single precision:
// a robust (Charbonnier) data term on brightness and on its gradient, each
// normalised by the gradient's magnitude, and a robust smoothness term on the
// flow's gradient. The image is warped by the current field and the energy
// linearised about it; lagged-weight fixed-point iterations each solve the
// linear system of the increment with red-black over-relaxation on the
// checkerboard layout (one colour's pixels depend only on the other's, so a
// half sweep splits over the worker pool without changing its result).
#pragma once

#include <cstdint>

#include "optical_flow/flow_planes.h"
#include "optical_flow/plane_passes.h"

namespace zk::optical_flow {

struct RefinementSettings {
  int32_t warps = 1;             // linearisations, the image warped again before each
  int32_t fixed_points = 5;      // weight updates per linearisation
  int32_t sweeps = 5;            // red-black sweeps per weight update
  float alpha = 20;              // smoothness
  float gamma = 10;              // gradient constancy
  float delta = 5;               // brightness constancy
  float omega = 1.6f;            // over-relaxation
  float zeta = 0.1f;             // added to the squared gradient that normalises the data
  float epsilon = 0.001f;        // of the robust data penalties
  float smooth_epsilon = 0.01f;  // of the robust smoothness penalty
};

// The working planes of a refinement, taken once from an arena for the
// largest level and laid out again for each smaller one.
class RefinementWork {
 public:
  RefinementWork(FlowArena &arena, int32_t width, int32_t height);

  // Refines (u, v), planes of the images' size, of i0 onto i1 (of one size,
  // at most the work's).
  void Refine(const Plane &i0, const Plane &i1, const Plane &u, const Plane &v,
              const RefinementSettings &settings);

 private:
  static constexpr int kNatural = 11, kChecker = 20;
  int32_t width_, height_;
  float *natural_[kNatural];
  float *checker_[kChecker];
};

}  // namespace zk::optical_flow
