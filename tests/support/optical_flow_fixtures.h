// Optical-flow fixtures: frame pairs of a texture moved by a known smooth
// flow, the error of a computed flow against it, the frames as the exports
// convert them, the solver observer that asks for the plain passes and a
// random system for the relaxation sweeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "optical_flow/flow_solver.h"
#include "optical_flow/sor_sweeps.h"
#include "support/textures.h"

namespace zk::test {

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

// A camera move over a texture, frame by frame: frame n shows the texture
// through the similarity A_n (rotation, zoom about the centre, translation),
// each changing smoothly from frame to frame (the motion accelerates), so the
// flow between consecutive frames is known exactly and changes a little from
// pair to pair.
struct CameraMove {
  int width = 1, height = 1;
  double shift_x = 0, shift_y = 0;  // translation per frame, pixels
  double accel_x = 0, accel_y = 0;  // change of that per frame
  double turn = 0;                  // rotation per frame, radians
  double zoom = 0;                  // relative scale change per frame

  // Where the texture point q appears in frame n.
  void Place(int n, double qx, double qy, double *x, double *y) const;
  // The texture point shown at (x, y) of frame n.
  void TexturePoint(int n, double x, double y, double *qx, double *qy) const;
  // The flow from frame n to frame n + 1 at pixel (x, y).
  void Flow(int n, double x, double y, double *u, double *v) const;
};

std::vector<uint8_t> RenderMoveFrame(const WaveTexture &texture, const CameraMove &move, int n);

// Mean endpoint error of a column-major (u, v) buffer (of the move's size)
// against the flow from frame n to n + 1, over the pixels at least `margin`
// from the border.
double MoveEndpointError(const float *buffer, const CameraMove &move, int n, int margin);

// Clips made with the ffmpeg CLI for the interpolation tests and the
// retiming figures, as packed RGB frames at 50 frames per second.
enum class MotionClip {
  // A textured background panning left by 2 pixels a frame with a textured
  // box (a quarter of the width, a third of the height, its top at a third
  // of the height) moving right by 6 pixels a frame in front of it, its left
  // edge at 8 + 6n in frame n: the box covers background ahead of it and
  // uncovers background behind it.
  kPanWithObject,
  // The textured picture turning by 0.012 radians and growing by 1.5% a
  // frame about its centre.
  kZoomRotate,
};

// The ffmpeg filter graph (lavfi input) of a clip at width x height; both
// even.
std::string MotionClipGraph(MotionClip clip, int width, int height);

// The first `frames` frames of the clip; empty when the CLI fails.
std::vector<std::vector<uint8_t>> MakeMotionClip(MotionClip clip, int width, int height,
                                                 int frames);

// Where the box of kPanWithObject has its left edge in frame n, and its
// size.
inline int PanObjectLeft(int n) { return 8 + 6 * n; }
inline int PanObjectWidth(int width) { return width / 4; }
inline int PanObjectTop(int height) { return height / 3; }
inline int PanObjectHeight(int height) { return height / 3; }

// About forty plane waves with log-spaced wavelengths from 5 to 300 pixels
// and amplitudes growing with the wavelength, in colour: texture at every
// pyramid level, as natural pictures have.
const WaveTexture &MultiScaleTexture();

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

// The scenes of the shared flow pairs: each a pair of frames of the
// multi-scale texture and the true flow of every pixel of the first.
enum class FlowScene {
  // The texture moved by a smooth flow: 2.5 +- 2 px across, -1.5 +- 1.5 px
  // down, varying slowly over the picture.
  kSmooth,
  // The background moved by (-1.5, 1) px and, in front of it, a square of
  // other texture (a third of the height across, centred) moving by
  // (4.5, 2.5) px: it covers background ahead of it and uncovers some behind.
  kMovingSquare,
  // The texture moved by (16, -12) px, 20 px in all.
  kLargeMotion,
  // The smooth motion with the second frame 10% brighter.
  kBrightness,
};

// The name of a scene ("smooth", "square", "large", "brightness").
const char *FlowSceneName(FlowScene scene);

struct FlowPair {
  int width = 0, height = 0;
  // Pixels this close to the border are left out of the error: their motion
  // may come from outside the picture.
  int margin = 0;
  std::vector<uint8_t> first, second;  // packed RGB
  std::vector<float> truth;            // (u, v) of the first frame's pixels, row-major
};

FlowPair MakeFlowPair(FlowScene scene, int width, int height);

// Mean endpoint error of a column-major (u, v) buffer of the pair's size
// against its true flow, inside its margin.
double PairEndpointError(const float *buffer, const FlowPair &pair);

// Mean endpoint error of a column-major (u, v) buffer against the known flow,
// over the pixels at least `margin` away from the border (motion there may
// come from outside the picture).
double MeanEndpointError(const float *buffer, int width, int height, const KnownFlow &flow,
                         int margin);

// A packed RGB frame as the exports hand it to the solver: three channels of
// byte / 255 in single precision, or one of the byte sum / 765.
zk::optical_flow::OFImage<double> FlowInput(const std::vector<uint8_t> &rgb, int width, int height,
                                            bool colour);
// The FlowFrame of the flow texture (moved by `flow` when given) as the
// exports hand it to the solver.
inline zk::optical_flow::OFImage<double> FlowInputFrame(int width, int height,
                                                        const KnownFlow *flow = nullptr,
                                                        bool colour = true) {
  return FlowInput(FlowFrame(width, height, flow), width, height, colour);
}

// Runs every pass of the solver in its plain form.
class PlainPasses : public zk::optical_flow::FlowLevelObserver {
 public:
  void OnLevel(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  bool UsePlainPasses() const override { return true; }
};

// A relaxation system of random coefficients: increments in [-0.5, 0.5),
// couplings in [-coupling, coupling), diagonals in [0, 1), right-hand sides
// in [-0.5, 0.5), smoothness weights in [0.05, 2.05).
struct RandomSorSystem {
  RandomSorSystem(int width, int height, unsigned seed, double coupling = 0.1, double alpha = 0.3);
  zk::optical_flow::SorSystem View();

  int width, height;
  double alpha;
  std::vector<double> du, dv, axy, axx, ayy, bx, by, phi, scratch;
};

// Whether the two systems' increments are the same bits.
bool SameIncrements(const RandomSorSystem &a, const RandomSorSystem &b);

// Whether the two images have one shape and the same bits in every element.
bool SameBits(const zk::optical_flow::OFImage<double> &a,
              const zk::optical_flow::OFImage<double> &b);

}  // namespace zk::test
