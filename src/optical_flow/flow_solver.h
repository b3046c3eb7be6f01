// Coarse-to-fine variational optical flow: a Charbonnier data term on five
// feature channels and a Charbonnier smoothness term on the flow gradient,
// minimised level by level with fixed-point iterations and SOR sweeps. The
// flow (u, v) carries image 1 onto image 2: pixel (x, y) of image 1 is found
// at (x + u, y + v) in image 2.
#pragma once

#include <cstdint>

#include "optical_flow/flow_image.h"

namespace zk::optical_flow {

// The solver's passes, for profiling.
enum class FlowPass {
  kPyramid,     // both pyramids
  kFeatures,    // feature images of a level
  kResample,    // flow up-sampling between levels
  kWarp,        // warping feature 2 by the flow
  kGradients,   // smoothing, derivative filters, temporal difference
  kSmoothness,  // forward differences of the flow and the weights phi
  kDataTerms,   // the weights psi and the channel-averaged products
  kLaplacian,   // weighted Laplacians and right-hand sides
  kSor,         // relaxation sweeps
  kSetup,       // a level's working images, channel scan and smoothed reference
  kCount
};

// Told about every pyramid level just before it is solved, which lets
// callers (the tests among them) follow the iteration schedule, and, when
// wanted, about the time each pass took. Without an observer nothing is timed.
class FlowLevelObserver {
 public:
  virtual void OnLevel(int32_t level, int32_t width, int32_t height, int32_t outer,
                       int32_t sor) = 0;
  virtual bool WantsPassTimes() const { return false; }
  // True runs every pass in its plain form (all channels, the smoothed
  // reference recomputed each iteration, relaxation pixel by pixel in the
  // defining order): the reference that the fast forms must match exactly.
  virtual bool UsePlainPasses() const { return false; }
  virtual void OnPass(FlowPass, double /*seconds*/) {}

 protected:
  ~FlowLevelObserver() = default;
};

// A starting field for the coarse-to-fine scheme, e.g. the flow of the
// previous frame pair of a clip: the scheme begins at pyramid level `level`
// (clamped to the top level) from this field, resampled to that level's size
// and scaled by ratio^level, instead of at the top level from zero. Levels
// above it are skipped.
struct FlowWarmStart {
  const OFImage<double> *u, *v;  // one channel each, image 1's size
  int32_t level;
};

// The solver's operations. The coarse-to-fine driver and the level solver
// are in flow_solver.cpp; the features in flow_channels.cpp, the gradients in
// flow_data_terms.cpp and the Laplacian in flow_smoothness.cpp, beside the
// fast passes that must match them.
class OpticalFlow {
 public:
  // Five-channel features of two equally sized levels: grey, two zero
  // channels, green minus red, green minus blue (zero for one-channel levels).
  static void MakeFeaturePair(OFImage<double> &feature1, const OFImage<double> &level1,
                              OFImage<double> &feature2, const OFImage<double> &level2);

  // Spatial gradients of the smoothed warped image and the temporal
  // difference smoothed(warped) - smoothed(reference).
  static void ComputeImageGradients(OFImage<double> &ix, OFImage<double> &iy, OFImage<double> &it,
                                    const OFImage<double> &reference,
                                    const OFImage<double> &warped);

  // Negative weighted divergence -div(weight * grad f) of u and v, with no
  // flux across the border. A weight or temporary of another shape than u
  // prints a diagnostic on standard output and leaves both outputs zero.
  static void Laplacian(OFImage<double> &outU, const OFImage<double> &u, OFImage<double> &outV,
                        const OFImage<double> &v, const OFImage<double> &weight,
                        OFImage<double> &temporaryU, OFImage<double> &temporaryV);

  // Refines (u, v) on one level: `outer` fixed-point iterations, each with
  // `inner` linearisations solved by `sor` relaxation sweeps, then a new warp.
  // The features share one shape and u, v are one-channel images of their
  // size (otherwise nothing happens); `warped` is feature 2 warped by (u, v).
  static void SolveFlowLevel(const OFImage<double> &feature1, const OFImage<double> &feature2,
                             OFImage<double> &warped, OFImage<double> &u, OFImage<double> &v,
                             double alpha, int32_t outer, int32_t inner, int32_t sor, float epsilon,
                             FlowLevelObserver *observer = nullptr);

  // Flow from image 1 to image 2 (same shape, 1 or 3 channels); u and v come
  // back as one-channel images of image 1's size. Level k of the pyramid runs
  // outer + k outer iterations and sor + 3k sweeps. With `warm`, the scheme
  // starts from its field at its level (see FlowWarmStart). Returns false (u
  // and v released) when the arguments give the pyramid no level or the warm
  // field is not of image 1's size.
  static bool ComputeCoarseToFineFlow(OFImage<double> &u, OFImage<double> &v,
                                      const OFImage<double> &image1, const OFImage<double> &image2,
                                      double alpha, double ratio, int32_t minWidth, int32_t outer,
                                      int32_t inner, int32_t sor, float epsilon,
                                      FlowLevelObserver *observer = nullptr,
                                      const FlowWarmStart *warm = nullptr);
};

}  // namespace zk::optical_flow
