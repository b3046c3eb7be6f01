// Optical-flow fixtures: frame pairs of a texture moved by a known smooth
// flow, the error of a computed flow against it, the frames as the exports
// convert them, the solver observer that asks for the plain passes and a
// random system for the relaxation sweeps.
#pragma once

#include <cstdint>
#include <vector>

#include "optical_flow/flow_solver.h"
#include "optical_flow/sor_sweeps.h"
#include "support/textures.h"

namespace zktest {

// The known motion: image 1's pixel (x, y) appears at (x + U, y + V) in
// image 2; a constant part and a slow sinusoidal swing over the picture.
struct KnownFlow {
  int width = 1, height = 1;
  double u0 = 0, v0 = 0;
  double swing_u = 0, swing_v = 0;

  double U(double x, double y) const;
  double V(double x, double y) const;
  // The position q with q + flow(q) = (x, y), by fixed-point iteration.
  void SourceOf(double x, double y, double *qx, double *qy) const;
};

// The four-wave colour texture of the flow tests (wavelengths of 9 to 22
// pixels).
const WaveTexture &FlowTexture();

// Packed RGB frame of the texture moved by `flow` (unmoved when null): image
// 2 at p shows the texture at p - flow(p), so that image 1's content at q
// lands at q + flow(q).
std::vector<uint8_t> RenderFlowFrame(const WaveTexture &texture, int width, int height,
                                     const KnownFlow *flow);
inline std::vector<uint8_t> FlowFrame(int width, int height, const KnownFlow *flow = nullptr) {
  return RenderFlowFrame(FlowTexture(), width, height, flow);
}

// Mean endpoint error of a column-major (u, v) buffer against the known flow,
// over the pixels at least `margin` away from the border (motion there may
// come from outside the picture).
double MeanEndpointError(const float *buffer, int width, int height, const KnownFlow &flow,
                         int margin);

// A packed RGB frame as the exports hand it to the solver: three channels of
// byte / 255 in single precision, or one of the byte sum / 765.
OFImage<double> FlowInput(const std::vector<uint8_t> &rgb, int width, int height, bool colour);

// Runs every pass of the solver in its plain form.
class PlainPasses : public FlowLevelObserver {
 public:
  void OnLevel(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  bool UsePlainPasses() const override { return true; }
};

// A relaxation system of random coefficients: increments in [-0.5, 0.5),
// couplings in [-coupling, coupling), diagonals in [0, 1), right-hand sides
// in [-0.5, 0.5), smoothness weights in [0.05, 2.05).
struct RandomSorSystem {
  RandomSorSystem(int width, int height, unsigned seed, double coupling, double alpha);
  optical_flow::SorSystem View();

  int width, height;
  double alpha;
  std::vector<double> du, dv, axy, axx, ayy, bx, by, phi, scratch;
};

}  // namespace zktest
