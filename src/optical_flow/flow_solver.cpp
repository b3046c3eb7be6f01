#include "optical_flow/flow_solver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "optical_flow/flow_channels.h"
#include "optical_flow/flow_data_terms.h"
#include "optical_flow/flow_pyramid.h"
#include "optical_flow/flow_rows.h"
#include "optical_flow/flow_sampling.h"
#include "optical_flow/flow_smoothness.h"
#include "optical_flow/sor_sweeps.h"

namespace zk::optical_flow {

namespace {

using Image = OFImage<double>;

// Reports pass times to an observer that wants them; costs one test per
// pass otherwise.
class PassClock {
 public:
  explicit PassClock(FlowLevelObserver *observer)
      : observer_(observer != nullptr && observer->WantsPassTimes() ? observer : nullptr) {
    if (observer_ != nullptr) last_ = std::chrono::steady_clock::now();
  }
  // Charges the time since the previous lap to `pass`.
  void Lap(FlowPass pass) {
    if (observer_ == nullptr) return;
    auto now = std::chrono::steady_clock::now();
    observer_->OnPass(pass, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }

 private:
  FlowLevelObserver *observer_;
  std::chrono::steady_clock::time_point last_;
};

// out[p] = a[p] + b[p] (or a[p] += b[p] when out is a) over one-channel
// images of one shape, row-parallel.
void AddFlow(double *out, const double *a, const double *b, int32_t width, int32_t height) {
  ForRows(height, 2 * static_cast<int64_t>(width), [&](int32_t first, int32_t end) {
    for (int64_t p = static_cast<int64_t>(first) * width; p < static_cast<int64_t>(end) * width;
         ++p)
      out[p] = a[p] + b[p];
  });
}

// Sets the listed one-channel images of width x height to +0, row-parallel.
void ClearFlow(std::initializer_list<Image *> images, int32_t width, int32_t height) {
  ForRows(height, 2 * static_cast<int64_t>(width), [&](int32_t first, int32_t end) {
    for (Image *image : images)
      std::fill(image->data + static_cast<int64_t>(first) * width,
                image->data + static_cast<int64_t>(end) * width, 0.0);
  });
}

// `warped` (given feature 2's shape) becomes feature 2 warped by (u, v) by
// the defining warp.
void WarpFeatures(const Image &feature1, const Image &feature2, const Image &u, const Image &v,
                  Image &warped) {
  EnsureShape(warped, feature2.width, feature2.height, feature2.channels);
  WarpByFlow(warped.data, feature1.data, feature2.data, u.data, v.data, feature2.width,
             feature2.height, feature2.channels);
}

// OpticalFlow::SolveFlowLevel with the relaxation scratch supplied: at least
// SorScratchDoubles(width, height) doubles, which a coarse-to-fine run
// allocates once for its finest level.
void SolveLevel(const Image &feature1, const Image &feature2, Image &warped, Image &u, Image &v,
                double alpha, int32_t outer, int32_t inner, int32_t sor, float epsilon,
                FlowLevelObserver *observer, double *sorScratch) {
  const int32_t width = feature1.width, height = feature1.height;
  const int64_t pixels = static_cast<int64_t>(width) * height;
  const double epsilonSquared = std::pow(static_cast<double>(epsilon), 2.0);

  // The level's images must agree; a warped image of another shape is made
  // anew from the flow.
  if (!feature1.SameShape(feature2) || !u.SameShape(width, height, 1) ||
      !v.SameShape(width, height, 1) || pixels == 0)
    return;
  if (!warped.SameShape(feature2)) WarpFeatures(feature1, feature2, u, v, warped);

  PassClock clock(observer);
  Image du, dv, uu, vv, phi, ix, iy, it;
  DataTermImages terms;
  // Every channel when epsilon is 0, so that the data weights' infinities
  // reach the sums as they would.
  const bool plain = observer != nullptr && observer->UsePlainPasses();
  for (Image *one : {&du, &dv, &phi, &terms.axy, &terms.axx, &terms.ayy, &terms.bx, &terms.by})
    one->Create(width, height, 1);
  const ChannelList active =
      ActiveChannels(feature1, feature2, warped, epsilonSquared > 0 && !plain);
  LevelGradients gradients;
  GradientWork plainGradients;
  SmoothnessWork plainSmoothness;
  CompactChannels compact;
  if (!plain) {
    compact.Prepare(feature1, feature2, warped, active);
    gradients.Prepare(compact.used ? compact.first : feature1, compact.list);
  }
  Image &fastWarped = compact.used ? compact.warpedCompact : warped;
  clock.Lap(FlowPass::kSetup);

  for (int32_t iteration = 0; iteration < outer; ++iteration) {
    if (plain)
      Gradients(ix, iy, it, feature1, warped, plainGradients);
    else
      gradients.Compute(ix, iy, it, fastWarped);
    clock.Lap(FlowPass::kGradients);
    ClearFlow({&du, &dv}, width, height);
    for (int32_t h = 0; h < inner; ++h) {
      // The first linearisation is about (u, v) itself: the fast passes
      // read it in place.
      if (h == 0) {
        if (plain) {
          uu.CopyFrom(u);
          vv.CopyFrom(v);
        }
      } else {
        EnsureShape(uu, width, height, 1);
        EnsureShape(vv, width, height, 1);
        AddFlow(uu.data, u.data, du.data, width, height);
        AddFlow(vv.data, v.data, dv.data, width, height);
      }
      if (plain)
        SmoothnessWeightsPlain(uu, vv, epsilonSquared, phi, plainSmoothness);
      else
        SmoothnessWeights(h == 0 ? u : uu, h == 0 ? v : vv, epsilonSquared, phi);
      clock.Lap(FlowPass::kSmoothness);
      if (plain)
        DataTermsPlain(ix, iy, it, du, dv, active, feature1.channels, epsilonSquared, terms);
      else
        DataTerms(ix, iy, it, du, dv, compact.list, feature1.channels, epsilonSquared, terms);
      clock.Lap(FlowPass::kDataTerms);
      if (plain)
        SubtractWeightedLaplacianPlain(u, v, phi, alpha, terms.bx, terms.by, plainSmoothness);
      else
        SubtractWeightedLaplacian(u, v, phi, alpha, terms.bx, terms.by);
      clock.Lap(FlowPass::kLaplacian);
      ClearFlow({&du, &dv}, width, height);
      const SorSystem system{du.data,        dv.data,       terms.axy.data, terms.axx.data,
                             terms.ayy.data, terms.bx.data, terms.by.data,  phi.data,
                             width,          height,        alpha,          sorScratch};
      if (plain)
        SorSweepsPlain(system, sor);
      else
        SorSweeps(system, sor);
      clock.Lap(FlowPass::kSor);
    }
    AddFlow(u.data, u.data, du.data, width, height);
    AddFlow(v.data, v.data, dv.data, width, height);
    if (plain)
      WarpFeatures(feature1, feature2, u, v, warped);
    else
      WarpChannels(fastWarped.data, compact.used ? compact.first.data : feature1.data,
                   compact.used ? compact.second.data : feature2.data, u.data, v.data,
                   fastWarped.width, fastWarped.height, fastWarped.channels, compact.list);
    clock.Lap(FlowPass::kWarp);
  }
  compact.Finish(warped);
}

}  // namespace

void OpticalFlow::SolveFlowLevel(const Image &feature1, const Image &feature2, Image &warped,
                                 Image &u, Image &v, double alpha, int32_t outer, int32_t inner,
                                 int32_t sor, float epsilon, FlowLevelObserver *observer) {
  std::unique_ptr<double[]> sorScratch(
      new double[SorScratchDoubles(feature1.width, feature1.height)]);
  SolveLevel(feature1, feature2, warped, u, v, alpha, outer, inner, sor, epsilon, observer,
             sorScratch.get());
}

bool OpticalFlow::ComputeCoarseToFineFlow(Image &u, Image &v, const Image &image1,
                                          const Image &image2, double alpha, double ratio,
                                          int32_t minWidth, int32_t outer, int32_t inner,
                                          int32_t sor, float epsilon, FlowLevelObserver *observer,
                                          const FlowWarmStart *warm) {
  u.Release();
  v.Release();
  if (!image1.SameShape(image2)) return false;
  if (warm != nullptr && (warm->level < 0 || !warm->u->SameShape(image1.width, image1.height, 1) ||
                          !warm->v->SameShape(image1.width, image1.height, 1)))
    return false;
  ratio = EffectivePyramidRatio(ratio);
  PassClock clock(observer);
  ImagePyramid pyramid1, pyramid2;
  if (!pyramid1.Build(image1, ratio, minWidth) || !pyramid2.Build(image2, ratio, minWidth))
    return false;
  clock.Lap(FlowPass::kPyramid);
  Image feature1, feature2, warped, resampledU, resampledV;
  const double inverseRatio = 1 / ratio;
  // The relaxation scratch of the finest level serves every level.
  std::unique_ptr<double[]> sorScratch(
      new double[SorScratchDoubles(pyramid1.levels[0].width, pyramid1.levels[0].height)]);
  const int32_t top =
      warm != nullptr ? std::min(warm->level, pyramid1.levelCount - 1) : pyramid1.levelCount - 1;
  for (int32_t k = top; k >= 0; --k) {
    const Image &level1 = pyramid1.levels[k];
    const int32_t width = level1.width, height = level1.height;
    MakeFeaturePair(feature1, level1, feature2, pyramid2.levels[k]);
    clock.Lap(FlowPass::kFeatures);
    if (k == top && warm == nullptr) {
      u.Create(width, height, 1);
      v.Create(width, height, 1);
      warped.CopyFrom(feature2);
    } else {
      // The flow of the level above, brought up to this level's size and
      // pixels; at the start of a warm solve, the starting field brought down
      // to it the same way (scaled by the ratio once per level).
      const Image &fromU = k == top ? *warm->u : u, &fromV = k == top ? *warm->v : v;
      double scale = inverseRatio;
      if (k == top) {
        scale = 1;
        for (int32_t level = 0; level < k; ++level) scale *= ratio;
      }
      resampledU.Create(width, height, 1);
      resampledV.Create(width, height, 1);
      ResamplePairToSize(fromU.data, resampledU.data, fromV.data, resampledV.data, fromU.width,
                         fromU.height, 1, width, height);
      u.CopyFrom(resampledU);
      v.CopyFrom(resampledV);
      ForRows(height, 2 * static_cast<int64_t>(width), [&](int32_t first, int32_t end) {
        for (int64_t p = static_cast<int64_t>(first) * width; p < static_cast<int64_t>(end) * width;
             ++p) {
          u.data[p] *= scale;
          v.data[p] *= scale;
        }
      });
      clock.Lap(FlowPass::kResample);
      if (observer != nullptr && observer->UsePlainPasses()) {
        WarpFeatures(feature1, feature2, u, v, warped);
      } else {
        // Channels that are +0 in both features warp to +0 (every sample
        // adds non-negative weights times +0, and every copy copies +0):
        // only the others are warped, into a cleared image.
        if (warped.SameShape(feature2))
          warped.FillZero();
        else
          warped.Create(feature2.width, feature2.height, feature2.channels);
        WarpChannels(warped.data, feature1.data, feature2.data, u.data, v.data, feature2.width,
                     feature2.height, feature2.channels,
                     ActiveChannels(feature1, feature2, feature2, true));
      }
      clock.Lap(FlowPass::kWarp);
    }
    if (observer != nullptr) observer->OnLevel(k, width, height, outer + k, sor + 3 * k);
    SolveLevel(feature1, feature2, warped, u, v, alpha, outer + k, inner, sor + 3 * k, epsilon,
               observer, sorScratch.get());
    clock = PassClock(observer);
  }
  return true;
}

}  // namespace zk::optical_flow