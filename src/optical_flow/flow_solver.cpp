#include "optical_flow/flow_solver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "optical_flow/flow_filters.h"
#include "optical_flow/flow_pyramid.h"
#include "optical_flow/flow_rows.h"
#include "optical_flow/flow_sampling.h"
#include "optical_flow/sor_sweeps.h"

namespace zk::optical_flow {

namespace {

using Image = OFImage<double>;

// Gives `image` the shape w x h x c (zero-filled when re-created).
void Shape(Image &image, int32_t w, int32_t h, int32_t c) {
  if (!image.SameShape(w, h, c)) image.Create(w, h, c);
}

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

// Temporaries of the gradient computation, kept for a whole level.
struct GradientWork {
  Image temporaryA, temporaryB, smoothed1, smoothed2;
};

void SmoothPair(const Image &a, Image &outA, const Image &b, Image &outB, GradientWork &work) {
  Shape(work.temporaryA, a.width, a.height, a.channels);
  Shape(work.temporaryB, a.width, a.height, a.channels);
  Shape(outA, a.width, a.height, a.channels);
  Shape(outB, a.width, a.height, a.channels);
  zk::optical_flow::GaussianSmoothPairHorizontal(
      a.data, work.temporaryA.data, b.data, work.temporaryB.data, a.width, a.height, a.channels);
  zk::optical_flow::GaussianSmoothPairVertical(work.temporaryA.data, outA.data,
                                               work.temporaryB.data, outB.data, a.width, a.height,
                                               a.channels);
}

// Channels that hold anything other than +0 in any of the images (the two
// features and the warped image); for colour features these are 0, 3 and 4,
// for grey ones only 0. The others stay +0 through smoothing, warping and
// differentiation, so with a positive epsilon (finite data weights) their
// products are +0 and add nothing to the channel sums: the solver may skip
// them and still compute every value exactly. Without `skipZero` every
// channel is listed.
zk::optical_flow::ChannelList ActiveChannels(const Image &a, const Image &b, const Image &c3,
                                             bool skipZero) {
  zk::optical_flow::ChannelList list;
  const int32_t channels = a.channels;
  if (!skipZero || channels > 32) {
    for (int32_t c = 0; c < channels; ++c) list.index.push_back(c);
    return list;
  }
  // One pass over the three images: bit c of a chunk's mask is set when
  // channel c holds anything but +0 there (the bits of +0 are all zero).
  std::atomic<uint32_t> used{0};
  for (const Image *image : {&a, &b, &c3}) {
    zk::optical_flow::ForRows(image->height, static_cast<int64_t>(image->width) * channels,
                              [&](int32_t first, int32_t end) {
                                uint32_t mask = 0;
                                for (int64_t p = first * static_cast<int64_t>(image->width);
                                     p < end * static_cast<int64_t>(image->width); ++p) {
                                  const double *pixel = image->data + p * channels;
                                  for (int32_t c = 0; c < channels; ++c) {
                                    uint64_t bits;
                                    std::memcpy(&bits, pixel + c, sizeof bits);
                                    if (bits != 0) mask |= 1u << c;
                                  }
                                }
                                used.fetch_or(mask, std::memory_order_relaxed);
                              });
  }
  const uint32_t mask = used.load();
  for (int32_t c = 0; c < channels; ++c)
    if (mask & (1u << c)) list.index.push_back(c);
  return list;
}

// The listed channels of the features and the warped image, side by side:
// the fast passes then touch no channel that only holds +0. Every value is
// a copy, so everything computed from them is what the full images give.
struct CompactLevel {
  // Leaves `list` naming the channels of the images to work on: all of the
  // compact ones, or `active` of the originals when nothing is dropped.
  void Prepare(const Image &feature1, const Image &feature2, const Image &warped,
               const zk::optical_flow::ChannelList &active) {
    used = static_cast<int32_t>(active.index.size()) < feature1.channels;
    if (!used) {
      list = active;
      return;
    }
    source = active;
    list.index.clear();
    for (size_t c = 0; c < active.index.size(); ++c) list.index.push_back(static_cast<int32_t>(c));
    Copy(feature1, first);
    Copy(feature2, second);
    Copy(warped, warpedCompact);
  }
  // Writes the warped channels back into the full image.
  void Finish(Image &warped) const {
    if (!used) return;
    const int32_t K = warped.channels, k = warpedCompact.channels, width = warped.width;
    zk::optical_flow::ForRows(
        warped.height, static_cast<int64_t>(width) * K, [&](int32_t first, int32_t end) {
          for (int64_t p = static_cast<int64_t>(first) * width;
               p < static_cast<int64_t>(end) * width; ++p)
            for (int32_t c = 0; c < k; ++c)
              warped.data[p * K + source.index[c]] = warpedCompact.data[p * k + c];
        });
  }
  void Copy(const Image &from, Image &to) const {
    const int32_t K = from.channels, k = static_cast<int32_t>(source.index.size());
    const int32_t width = from.width;
    Shape(to, from.width, from.height, k);
    zk::optical_flow::ForRows(from.height, static_cast<int64_t>(width) * K,
                              [&](int32_t first, int32_t end) {
                                for (int64_t p = static_cast<int64_t>(first) * width;
                                     p < static_cast<int64_t>(end) * width; ++p)
                                  for (int32_t c = 0; c < k; ++c)
                                    to.data[p * k + c] = from.data[p * K + source.index[c]];
                              });
  }
  bool used = false;
  zk::optical_flow::ChannelList source, list;
  Image first, second, warpedCompact;
};

// Subtract(out, a, b) for operands of one shape, row-parallel.
void Difference(Image &out, const Image &a, const Image &b) {
  if (!out.SameShape(a)) {
    out.Create(a.width, a.height, a.channels);
    out.derivativeFlag = a.derivativeFlag;
    out.colorTag = a.colorTag;
  }
  const int64_t row = static_cast<int64_t>(a.width) * a.channels;
  zk::optical_flow::ForRows(a.height, row, [&](int32_t first, int32_t end) {
    for (int64_t e = first * row; e < end * row; ++e) out.data[e] = a.data[e] - b.data[e];
  });
}

// out[p] = a[p] + b[p] (or a[p] += b[p] when out is a) over one-channel
// images of one shape, row-parallel.
void AddFlow(double *out, const double *a, const double *b, int32_t width, int32_t height) {
  zk::optical_flow::ForRows(height, 2 * static_cast<int64_t>(width),
                            [&](int32_t first, int32_t end) {
                              for (int64_t p = static_cast<int64_t>(first) * width;
                                   p < static_cast<int64_t>(end) * width; ++p)
                                out[p] = a[p] + b[p];
                            });
}

// Sets the listed one-channel images of width x height to +0, row-parallel.
void ClearFlow(std::initializer_list<Image *> images, int32_t width, int32_t height) {
  zk::optical_flow::ForRows(height, 2 * static_cast<int64_t>(width),
                            [&](int32_t first, int32_t end) {
                              for (Image *image : images)
                                std::fill(image->data + static_cast<int64_t>(first) * width,
                                          image->data + static_cast<int64_t>(end) * width, 0.0);
                            });
}

// The gradients of one outer iteration with the fast filters: the smoothed
// reference does not change within a level and is computed once.
struct LevelGradients {
  void Prepare(const Image &reference, const zk::optical_flow::ChannelList &channels) {
    active = channels;
    for (Image *image : {&temporary, &smoothed1, &smoothed2})
      image->Create(reference.width, reference.height, reference.channels);
    zk::optical_flow::SmoothChannels(reference.data, temporary.data, smoothed1.data,
                                     reference.width, reference.height, reference.channels, active);
  }
  void Compute(Image &ix, Image &iy, Image &it, const Image &warped) {
    zk::optical_flow::SmoothChannels(warped.data, temporary.data, smoothed2.data, warped.width,
                                     warped.height, warped.channels, active);
    for (Image *image : {&ix, &iy})
      if (!image->SameShape(warped)) image->Create(warped.width, warped.height, warped.channels);
    zk::optical_flow::DerivativeChannelsX(smoothed2, ix, active);
    zk::optical_flow::DerivativeChannelsY(smoothed2, iy, active);
    Difference(it, smoothed2, smoothed1);
    ix.derivativeFlag = iy.derivativeFlag = it.derivativeFlag = true;
  }
  zk::optical_flow::ChannelList active;
  Image temporary, smoothed1, smoothed2;
};

void Gradients(Image &ix, Image &iy, Image &it, const Image &reference, const Image &warped,
               GradientWork &work) {
  SmoothPair(reference, work.smoothed1, warped, work.smoothed2, work);
  zk::optical_flow::DerivativeFilterX(work.smoothed2, ix);
  zk::optical_flow::DerivativeFilterY(work.smoothed2, iy);
  Subtract(it, work.smoothed2, work.smoothed1);
  ix.derivativeFlag = iy.derivativeFlag = it.derivativeFlag = true;
}

// Data weights psi = 1 / (2 sqrt(t^2 + epsilon^2)) of the linearised
// residuals t = Ix du + It + Iy dv, and the products psi Ix Iy, Ix psi Ix,
// Iy psi Iy, Ix psi It, Iy psi It summed over the listed channels in channel
// order and divided by the channel count, for pixels [begin, end) one at a
// time: the defining form.
void DataTermsPlain(const Image &ix, const Image &iy, const Image &it, const Image &du,
                    const Image &dv, const zk::optical_flow::ChannelList &active,
                    int32_t channelCount, double epsilonSquared, Image &axy, Image &axx, Image &ayy,
                    Image &bx, Image &by, int64_t begin, int64_t end) {
  const int32_t K = ix.channels;
  for (int64_t p = begin; p < end; ++p) {
    const double *gx = ix.data + p * K, *gy = iy.data + p * K, *gt = it.data + p * K;
    double sxy = 0, sxx = 0, syy = 0, sxt = 0, syt = 0;
    for (int32_t c : active.index) {
      double t = gx[c] * du.data[p] + gt[c];
      t += gy[c] * dv.data[p];
      double psi = 1 / (2 * std::sqrt(t * t + epsilonSquared));
      sxy += psi * gx[c] * gy[c];
      sxx += gx[c] * psi * gx[c];
      syy += gy[c] * psi * gy[c];
      sxt += gx[c] * psi * gt[c];
      syt += gy[c] * psi * gt[c];
    }
    axy.data[p] = sxy / channelCount;
    axx.data[p] = sxx / channelCount;
    ayy.data[p] = syy / channelCount;
    bx.data[p] = sxt / channelCount;
    by.data[p] = syt / channelCount;
  }
}

// The same, two pixels at a time in the vector unit: each lane performs the
// scalar operations exactly.
// The images may hold only the listed channels of the features (see
// CompactChannels): `channelCount`, the features' channel count, is then
// the divisor.
void DataTermsRange(const Image &ix, const Image &iy, const Image &it, const Image &du,
                    const Image &dv, const zk::optical_flow::ChannelList &active,
                    int32_t channelCount, double epsilonSquared, Image &axy, Image &axx, Image &ayy,
                    Image &bx, Image &by, int64_t begin, int64_t pixels) {
  int64_t p = begin;
  const int32_t K = ix.channels;
#if defined(__SSE2__)
  const __m128d eps = _mm_set1_pd(epsilonSquared), one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0),
                count = _mm_set1_pd(static_cast<double>(channelCount));
  for (; p + 1 < pixels; p += 2) {
    const double *gx = ix.data + p * K, *gy = iy.data + p * K, *gt = it.data + p * K;
    const __m128d u = _mm_loadu_pd(du.data + p), v = _mm_loadu_pd(dv.data + p);
    __m128d sxy = _mm_setzero_pd(), sxx = sxy, syy = sxy, sxt = sxy, syt = sxy;
    for (int32_t c : active.index) {
      const __m128d x = _mm_set_pd(gx[c + K], gx[c]), y = _mm_set_pd(gy[c + K], gy[c]),
                    t0 = _mm_set_pd(gt[c + K], gt[c]);
      __m128d t = _mm_add_pd(_mm_mul_pd(x, u), t0);
      t = _mm_add_pd(t, _mm_mul_pd(y, v));
      const __m128d psi =
          _mm_div_pd(one, _mm_mul_pd(two, _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(t, t), eps))));
      sxy = _mm_add_pd(sxy, _mm_mul_pd(_mm_mul_pd(psi, x), y));
      sxx = _mm_add_pd(sxx, _mm_mul_pd(_mm_mul_pd(x, psi), x));
      syy = _mm_add_pd(syy, _mm_mul_pd(_mm_mul_pd(y, psi), y));
      sxt = _mm_add_pd(sxt, _mm_mul_pd(_mm_mul_pd(x, psi), t0));
      syt = _mm_add_pd(syt, _mm_mul_pd(_mm_mul_pd(y, psi), t0));
    }
    _mm_storeu_pd(axy.data + p, _mm_div_pd(sxy, count));
    _mm_storeu_pd(axx.data + p, _mm_div_pd(sxx, count));
    _mm_storeu_pd(ayy.data + p, _mm_div_pd(syy, count));
    _mm_storeu_pd(bx.data + p, _mm_div_pd(sxt, count));
    _mm_storeu_pd(by.data + p, _mm_div_pd(syt, count));
  }
#endif
  DataTermsPlain(ix, iy, it, du, dv, active, channelCount, epsilonSquared, axy, axx, ayy, bx, by, p,
                 pixels);
}

void DataTerms(const Image &ix, const Image &iy, const Image &it, const Image &du, const Image &dv,
               const zk::optical_flow::ChannelList &active, int32_t channelCount,
               double epsilonSquared, Image &axy, Image &axx, Image &ayy, Image &bx, Image &by) {
  const int64_t width = ix.width;
  zk::optical_flow::ForRows(ix.height, width * ix.channels, [&](int32_t first, int32_t end) {
    DataTermsRange(ix, iy, it, du, dv, active, channelCount, epsilonSquared, axy, axx, ayy, bx, by,
                   first * width, end * width);
  });
}

// phi = 0.5 / sqrt(ux^2 + uy^2 + vx^2 + vy^2 + epsilon^2) with the forward
// differences (0 on the last column or row) formed in place, in one pass.
void SmoothnessWeights(const Image &uu, const Image &vv, double epsilonSquared, Image &phi) {
  const int32_t width = uu.width, height = uu.height;
  const double *u = uu.data, *v = vv.data;
  zk::optical_flow::ForRows(
      height, 3 * static_cast<int64_t>(width), [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
          for (int32_t x = 0; x < width; ++x) {
            const int64_t o = static_cast<int64_t>(y) * width + x;
            const double ux = x + 1 < width ? u[o + 1] - u[o] : 0.0;
            const double vx = x + 1 < width ? v[o + 1] - v[o] : 0.0;
            const double uy = y + 1 < height ? u[o + width] - u[o] : 0.0;
            const double vy = y + 1 < height ? v[o + width] - v[o] : 0.0;
            double sum = ux * ux + uy * uy + vx * vx + vy * vy + epsilonSquared;
            phi.data[o] = 0.5 / std::sqrt(sum);
          }
        }
      });
}

// bx = -bx - alpha * Lu and by = -by - alpha * Lv with the weighted
// Laplacians of OpticalFlow::Laplacian evaluated per pixel: the fluxes are
// the same products, subtracted and added in the same order (horizontal
// then vertical, outgoing before incoming).
void SubtractWeightedLaplacian(const Image &u, const Image &v, const Image &weight, double alpha,
                               Image &bx, Image &by) {
  const int32_t width = u.width, height = u.height;
  const double *f = u.data, *g = v.data, *w = weight.data;
  zk::optical_flow::ForRows(height, 5 * static_cast<int64_t>(width),
                            [&](int32_t first, int32_t end) {
                              for (int32_t y = first; y < end; ++y) {
                                for (int32_t x = 0; x < width; ++x) {
                                  const int64_t o = static_cast<int64_t>(y) * width + x;
                                  double lu = 0, lv = 0;
                                  if (x < width - 1) {
                                    lu -= (f[o + 1] - f[o]) * w[o];
                                    lv -= (g[o + 1] - g[o]) * w[o];
                                  }
                                  if (x > 0) {
                                    lu += (f[o] - f[o - 1]) * w[o - 1];
                                    lv += (g[o] - g[o - 1]) * w[o - 1];
                                  }
                                  if (y < height - 1) {
                                    lu -= (f[o + width] - f[o]) * w[o];
                                    lv -= (g[o + width] - g[o]) * w[o];
                                  }
                                  if (y > 0) {
                                    lu += (f[o] - f[o - width]) * w[o - width];
                                    lv += (g[o] - g[o - width]) * w[o - width];
                                  }
                                  bx.data[o] = -bx.data[o] - alpha * lu;
                                  by.data[o] = -by.data[o] - alpha * lv;
                                }
                              }
                            });
}

}  // namespace

void OpticalFlow::MakeFeaturePair(Image &feature1, const Image &level1, Image &feature2,
                                  const Image &level2) {
  const int32_t width = level1.width, height = level1.height;
  const Image *levels[2] = {&level1, &level2};
  Image *features[2] = {&feature1, &feature2};
  for (int n = 0; n < 2; ++n) {
    const Image &level = *levels[n];
    Image &feature = *features[n];
    feature.Create(level.width, level.height, 5);
    if (level.channels == 3) {
      zk::optical_flow::ForRows(height, 8 * static_cast<int64_t>(width),
                                [&](int32_t first, int32_t end) {
                                  for (int64_t p = static_cast<int64_t>(first) * width;
                                       p < static_cast<int64_t>(end) * width; ++p) {
                                    const double *c = level.data + p * 3;
                                    double *f = feature.data + p * 5;
                                    f[0] = 0.587 * c[1] + 0.299 * c[0] + 0.114 * c[2];
                                    f[3] = c[1] - c[0];
                                    f[4] = c[1] - c[2];
                                  }
                                });
    } else if (level.channels == 1) {
      // Grey levels have no colour differences: channels 1 to 4 stay zero.
      // The mean of one channel is the channel itself.
      zk::optical_flow::ForRows(height, 6 * static_cast<int64_t>(width),
                                [&](int32_t first, int32_t end) {
                                  for (int64_t p = static_cast<int64_t>(first) * width;
                                       p < static_cast<int64_t>(end) * width; ++p)
                                    feature.data[p * 5] = level.data[p];
                                });
    } else {
      Image grey;
      zk::optical_flow::ChannelMean(level, grey);
      for (int64_t p = 0; p < static_cast<int64_t>(width) * height; ++p)
        feature.data[p * 5] = grey.data[p];
    }
  }
}

void OpticalFlow::ComputeImageGradients(Image &ix, Image &iy, Image &it, const Image &reference,
                                        const Image &warped) {
  GradientWork work;
  Gradients(ix, iy, it, reference, warped, work);
}

void OpticalFlow::Laplacian(Image &outU, const Image &u, Image &outV, const Image &v,
                            const Image &weight, Image &temporaryU, Image &temporaryV) {
  Image *outputs[2] = {&outU, &outV};
  const Image *components[2] = {&u, &v};
  for (int n = 0; n < 2; ++n) {
    Image &out = *outputs[n];
    const Image &f = *components[n];
    if (!out.SameShape(f)) {
      out.Create(f.width, f.height, f.channels);
      out.derivativeFlag = f.derivativeFlag;
      out.colorTag = f.colorTag;
    }
    out.FillZero();
  }
  if (!weight.SameShape(u) || !temporaryU.SameShape(u) || !temporaryV.SameShape(u) ||
      !v.SameShape(u)) {
    std::fputs("Error in image dimension matching OpticalFlow::Laplacian()!\n", stdout);
    return;
  }
  const int32_t width = u.width, height = u.height;
  const double *w = weight.data;
  double *tu = temporaryU.data, *tv = temporaryV.data;
  double *lu = outU.data, *lv = outV.data;
  temporaryU.FillZero();
  temporaryV.FillZero();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x + 1 < width; ++x) {
      int64_t o = static_cast<int64_t>(y) * width + x;
      tu[o] = (u.data[o + 1] - u.data[o]) * w[o];
      tv[o] = (v.data[o + 1] - v.data[o]) * w[o];
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int64_t o = static_cast<int64_t>(y) * width + x;
      if (x < width - 1) {
        lu[o] -= tu[o];
        lv[o] -= tv[o];
      }
      if (x > 0) {
        lu[o] += tu[o - 1];
        lv[o] += tv[o - 1];
      }
    }
  }
  temporaryU.FillZero();
  temporaryV.FillZero();
  for (int32_t y = 0; y + 1 < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int64_t o = static_cast<int64_t>(y) * width + x;
      tu[o] = (u.data[o + width] - u.data[o]) * w[o];
      tv[o] = (v.data[o + width] - v.data[o]) * w[o];
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int64_t o = static_cast<int64_t>(y) * width + x;
      if (y < height - 1) {
        lu[o] -= tu[o];
        lv[o] -= tv[o];
      }
      if (y > 0) {
        lu[o] += tu[o - width];
        lv[o] += tv[o - width];
      }
    }
  }
}

namespace {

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
  if (!warped.SameShape(feature2)) {
    Shape(warped, feature2.width, feature2.height, feature2.channels);
    zk::optical_flow::WarpByFlow(warped.data, feature1.data, feature2.data, u.data, v.data,
                                 feature2.width, feature2.height, feature2.channels);
  }

  PassClock clock(observer);
  Image du, dv, uu, vv, ux, uy, vx, vy, phi, ix, iy, it;
  Image axy, axx, ayy, bx, by, lu, lv, temporaryU, temporaryV;
  // Every channel when epsilon is 0, so that the data weights' infinities
  // reach the sums as they would.
  const bool plain = observer != nullptr && observer->UsePlainPasses();
  for (Image *one : {&du, &dv, &phi, &axy, &axx, &ayy, &bx, &by}) one->Create(width, height, 1);
  // The Laplacian's temporaries serve only the plain passes.
  if (plain)
    for (Image *one : {&temporaryU, &temporaryV}) one->Create(width, height, 1);
  const zk::optical_flow::ChannelList active =
      ActiveChannels(feature1, feature2, warped, epsilonSquared > 0 && !plain);
  LevelGradients gradients;
  GradientWork plainWork;
  CompactLevel compact;
  if (!plain) {
    compact.Prepare(feature1, feature2, warped, active);
    gradients.Prepare(compact.used ? compact.first : feature1, compact.list);
  }
  Image &fastWarped = compact.used ? compact.warpedCompact : warped;
  clock.Lap(FlowPass::kSetup);

  for (int32_t iteration = 0; iteration < outer; ++iteration) {
    if (plain)
      Gradients(ix, iy, it, feature1, warped, plainWork);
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
        Shape(uu, width, height, 1);
        Shape(vv, width, height, 1);
        AddFlow(uu.data, u.data, du.data, width, height);
        AddFlow(vv.data, v.data, dv.data, width, height);
      }
      if (plain) {
        zk::optical_flow::ForwardDifferenceX(uu, ux);
        zk::optical_flow::ForwardDifferenceY(uu, uy);
        zk::optical_flow::ForwardDifferenceX(vv, vx);
        zk::optical_flow::ForwardDifferenceY(vv, vy);
        for (int64_t p = 0; p < pixels; ++p) {
          double sum = ux.data[p] * ux.data[p] + uy.data[p] * uy.data[p] + vx.data[p] * vx.data[p] +
                       vy.data[p] * vy.data[p] + epsilonSquared;
          phi.data[p] = 0.5 / std::sqrt(sum);
        }
      } else {
        SmoothnessWeights(h == 0 ? u : uu, h == 0 ? v : vv, epsilonSquared, phi);
      }
      clock.Lap(FlowPass::kSmoothness);
      if (plain)
        DataTermsPlain(ix, iy, it, du, dv, active, feature1.channels, epsilonSquared, axy, axx, ayy,
                       bx, by, 0, pixels);
      else
        DataTerms(ix, iy, it, du, dv, compact.list, feature1.channels, epsilonSquared, axy, axx,
                  ayy, bx, by);
      clock.Lap(FlowPass::kDataTerms);
      if (plain) {
        OpticalFlow::Laplacian(lu, u, lv, v, phi, temporaryU, temporaryV);
        for (int64_t p = 0; p < pixels; ++p) {
          bx.data[p] = -bx.data[p] - alpha * lu.data[p];
          by.data[p] = -by.data[p] - alpha * lv.data[p];
        }
      } else {
        SubtractWeightedLaplacian(u, v, phi, alpha, bx, by);
      }
      clock.Lap(FlowPass::kLaplacian);
      ClearFlow({&du, &dv}, width, height);
      const zk::optical_flow::SorSystem system{du.data,  dv.data, axy.data, axx.data,
                                               ayy.data, bx.data, by.data,  phi.data,
                                               width,    height,  alpha,    sorScratch};
      if (plain)
        zk::optical_flow::SorSweepsPlain(system, sor);
      else
        zk::optical_flow::SorSweeps(system, sor);
      clock.Lap(FlowPass::kSor);
    }
    AddFlow(u.data, u.data, du.data, width, height);
    AddFlow(v.data, v.data, dv.data, width, height);
    Shape(warped, feature2.width, feature2.height, feature2.channels);
    if (plain)
      zk::optical_flow::WarpByFlow(warped.data, feature1.data, feature2.data, u.data, v.data,
                                   feature2.width, feature2.height, feature2.channels);
    else
      zk::optical_flow::WarpChannels(
          fastWarped.data, compact.used ? compact.first.data : feature1.data,
          compact.used ? compact.second.data : feature2.data, u.data, v.data, fastWarped.width,
          fastWarped.height, fastWarped.channels, compact.list);
    clock.Lap(FlowPass::kWarp);
  }
  compact.Finish(warped);
}

}  // namespace

void OpticalFlow::SolveFlowLevel(const Image &feature1, const Image &feature2, Image &warped,
                                 Image &u, Image &v, double alpha, int32_t outer, int32_t inner,
                                 int32_t sor, float epsilon, FlowLevelObserver *observer) {
  std::unique_ptr<double[]> sorScratch(
      new double[zk::optical_flow::SorScratchDoubles(feature1.width, feature1.height)]);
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
  std::unique_ptr<double[]> sorScratch(new double[zk::optical_flow::SorScratchDoubles(
      pyramid1.levels[0].width, pyramid1.levels[0].height)]);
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
      zk::optical_flow::ResamplePairToSize(fromU.data, resampledU.data, fromV.data, resampledV.data,
                                           fromU.width, fromU.height, 1, width, height);
      u.CopyFrom(resampledU);
      v.CopyFrom(resampledV);
      zk::optical_flow::ForRows(height, 2 * static_cast<int64_t>(width),
                                [&](int32_t first, int32_t end) {
                                  for (int64_t p = static_cast<int64_t>(first) * width;
                                       p < static_cast<int64_t>(end) * width; ++p) {
                                    u.data[p] *= scale;
                                    v.data[p] *= scale;
                                  }
                                });
      clock.Lap(FlowPass::kResample);
      if (observer != nullptr && observer->UsePlainPasses()) {
        Shape(warped, feature2.width, feature2.height, feature2.channels);
        zk::optical_flow::WarpByFlow(warped.data, feature1.data, feature2.data, u.data, v.data,
                                     feature2.width, feature2.height, feature2.channels);
      } else {
        // Channels that are +0 in both features warp to +0 (every sample
        // adds non-negative weights times +0, and every copy copies +0):
        // only the others are warped, into a cleared image.
        if (warped.SameShape(feature2))
          warped.FillZero();
        else
          warped.Create(feature2.width, feature2.height, feature2.channels);
        zk::optical_flow::WarpChannels(warped.data, feature1.data, feature2.data, u.data, v.data,
                                       feature2.width, feature2.height, feature2.channels,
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
