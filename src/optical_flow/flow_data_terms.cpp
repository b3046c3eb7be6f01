/*
 * Turns a reference and a warped feature image into spatial and temporal gradients, then folds
 * those gradients and the current du and dv into five products per pixel. There are two gradient
 * routes: a plain one that smooths both images on each call, and a fast one that smooths the
 * reference once in Prepare and reuses it in each Compute. Both take the spatial derivatives from
 * the smoothed warped image, and the temporal one as warped minus reference. The products come
 * from one scalar kernel, which also finishes what the vector loop leaves over.
 */
#include "optical_flow/flow_data_terms.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "optical_flow/flow_filters.h"
#include "optical_flow/flow_rows.h"
#include "optical_flow/flow_solver.h"

namespace zk::optical_flow {

namespace {

using Image = OFImage<double>;

// The shape comes from a alone, so b must match it: the filters read b with a's dimensions. The
// horizontal results go to temporaries because the vertical pass reads up to three rows on either
// side and could not work in place.
void SmoothPair(const Image &a, Image &outA, const Image &b, Image &outB, GradientWork &work) {
  EnsureShape(work.temporaryA, a.width, a.height, a.channels);
  EnsureShape(work.temporaryB, a.width, a.height, a.channels);
  EnsureShape(outA, a.width, a.height, a.channels);
  EnsureShape(outB, a.width, a.height, a.channels);
  GaussianSmoothPairHorizontal(a.data, work.temporaryA.data, b.data, work.temporaryB.data, a.width,
                               a.height, a.channels);
  GaussianSmoothPairVertical(work.temporaryA.data, outA.data, work.temporaryB.data, outB.data,
                             a.width, a.height, a.channels);
}

// Subtract(out, a, b) for operands of one shape, row-parallel.
void Difference(Image &out, const Image &a, const Image &b) {
  // Flags are copied only on a reshape, which is why Compute sets derivativeFlag itself
  // afterwards.
  CloneShape(out, a);
  const int64_t row = static_cast<int64_t>(a.width) * a.channels;
  ForRows(a.height, row, [&](int32_t first, int32_t end) {
    for (int64_t e = first * row; e < end * row; ++e) out.data[e] = a.data[e] - b.data[e];
  });
}

// Data weights psi = 1 / (2 sqrt(t^2 + epsilon^2)) of the linearised
// residuals t = Ix du + It + Iy dv, and the products psi Ix Iy, Ix psi Ix,
// Iy psi Iy, Ix psi It, Iy psi It summed over the listed channels in channel
// order and divided by the channel count, for pixels [begin, end) one at a
// time (see DataTermsPlain).
void DataTermsOfPixels(const Image &ix, const Image &iy, const Image &it, const Image &du,
                       const Image &dv, const ChannelList &active, int32_t channelCount,
                       double epsilonSquared, DataTermImages &terms, int64_t begin, int64_t end) {
  // The stride is the gradients' own channel count, which may be smaller than channelCount when
  // they hold only the listed channels; channelCount serves only as the divisor.
  const int32_t K = ix.channels;
  for (int64_t p = begin; p < end; ++p) {
    const double *gx = ix.data + p * K, *gy = iy.data + p * K, *gt = it.data + p * K;
    double sxy = 0, sxx = 0, syy = 0, sxt = 0, syt = 0;
    for (int32_t c : active.index) {
      // Grouped as (Ix du + It) + Iy dv. The vector loop keeps the same grouping, since
      // floating-point sums depend on it.
      double t = gx[c] * du.data[p] + gt[c];
      t += gy[c] * dv.data[p];
      // With epsilonSquared = 0.01, t = 0 gives psi = 1 / 0.2 = 5 and t = 1 gives about 0.4975, so
      // large residuals weigh less. A positive epsilonSquared keeps the divisor above zero when t
      // is 0.
      double psi = 1 / (2 * std::sqrt(t * t + epsilonSquared));
      sxy += psi * gx[c] * gy[c];
      sxx += gx[c] * psi * gx[c];
      syy += gy[c] * psi * gy[c];
      sxt += gx[c] * psi * gt[c];
      syt += gy[c] * psi * gt[c];
    }
    terms.axy.data[p] = sxy / channelCount;
    terms.axx.data[p] = sxx / channelCount;
    terms.ayy.data[p] = syy / channelCount;
    terms.bx.data[p] = sxt / channelCount;
    terms.by.data[p] = syt / channelCount;
  }
}

// The same, two pixels at a time in the vector unit: each lane performs the
// scalar operations exactly.
void DataTermsRange(const Image &ix, const Image &iy, const Image &it, const Image &du,
                    const Image &dv, const ChannelList &active, int32_t channelCount,
                    double epsilonSquared, DataTermImages &terms, int64_t begin, int64_t pixels) {
  int64_t p = begin;
  const int32_t K = ix.channels;
#if defined(__SSE2__)
  const __m128d eps = _mm_set1_pd(epsilonSquared), one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0),
                count = _mm_set1_pd(static_cast<double>(channelCount));
  // Here pixels is an end index, not a count. For the range 0 to 5 the loop handles pairs 0-1 and
  // 2-3, and pixel 4 goes to the scalar call below.
  for (; p + 1 < pixels; p += 2) {
    const double *gx = ix.data + p * K, *gy = iy.data + p * K, *gt = it.data + p * K;
    const __m128d u = _mm_loadu_pd(du.data + p), v = _mm_loadu_pd(dv.data + p);
    __m128d sxy = _mm_setzero_pd(), sxx = sxy, syy = sxy, sxt = sxy, syt = sxy;
    for (int32_t c : active.index) {
      // _mm_set_pd takes the high lane first, so pixel p sits in the low lane, as it does in the
      // loads of du and dv.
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
    _mm_storeu_pd(terms.axy.data + p, _mm_div_pd(sxy, count));
    _mm_storeu_pd(terms.axx.data + p, _mm_div_pd(sxx, count));
    _mm_storeu_pd(terms.ayy.data + p, _mm_div_pd(syy, count));
    _mm_storeu_pd(terms.bx.data + p, _mm_div_pd(sxt, count));
    _mm_storeu_pd(terms.by.data + p, _mm_div_pd(syt, count));
  }
#endif
  // Continues from wherever p stopped: at most one pixel after the vector loop, or the whole range
  // in a build without SSE2.
  DataTermsOfPixels(ix, iy, it, du, dv, active, channelCount, epsilonSquared, terms, p, pixels);
}

}  // namespace

void Gradients(Image &ix, Image &iy, Image &it, const Image &reference, const Image &warped,
               GradientWork &work) {
  SmoothPair(reference, work.smoothed1, warped, work.smoothed2, work);
  DerivativeFilterX(work.smoothed2, ix);
  DerivativeFilterY(work.smoothed2, iy);
  Subtract(it, work.smoothed2, work.smoothed1);
  // Subtract gives it a flag only when it reshapes, and then that of smoothed2, so the mark is set
  // here explicitly.
  ix.derivativeFlag = iy.derivativeFlag = it.derivativeFlag = true;
}

void OpticalFlow::ComputeImageGradients(Image &ix, Image &iy, Image &it, const Image &reference,
                                        const Image &warped) {
  GradientWork work;
  Gradients(ix, iy, it, reference, warped, work);
}

// Must run before Compute, and again whenever the reference or the channel list changes, because
// Compute takes both from the stored state.
void LevelGradients::Prepare(const Image &reference, const ChannelList &channels) {
  active = channels;
  // SmoothChannels writes through raw pointers and allocates nothing. Create also zeroes the
  // buffers, which matters for unlisted channels of border pixels: the horizontal pass skips them,
  // yet the vertical pass reads them.
  for (Image *image : {&temporary, &smoothed1, &smoothed2})
    image->Create(reference.width, reference.height, reference.channels);
  SmoothChannels(reference.data, temporary.data, smoothed1.data, reference.width, reference.height,
                 reference.channels, active);
}

// Overwrites temporary and smoothed2 but leaves smoothed1 intact, so it can run repeatedly after
// one Prepare. The warped image needs the shape given to Prepare, as these buffers are not resized
// here.
void LevelGradients::Compute(Image &ix, Image &iy, Image &it, const Image &warped) {
  SmoothChannels(warped.data, temporary.data, smoothed2.data, warped.width, warped.height,
                 warped.channels, active);
  for (Image *image : {&ix, &iy}) EnsureShape(*image, warped.width, warped.height, warped.channels);
  DerivativeChannelsX(smoothed2, ix, active);
  DerivativeChannelsY(smoothed2, iy, active);
  Difference(it, smoothed2, smoothed1);
  ix.derivativeFlag = iy.derivativeFlag = it.derivativeFlag = true;
}

void DataTerms(const Image &ix, const Image &iy, const Image &it, const Image &du, const Image &dv,
               const ChannelList &active, int32_t channelCount, double epsilonSquared,
               DataTermImages &terms) {
  const int64_t width = ix.width;
  // Rows become pixel ranges through the width: rows [2, 4) of a 10-wide image are pixels [20,
  // 40). A pixel writes only its own outputs, so separate bands do not interfere.
  ForRows(ix.height, width * ix.channels, [&](int32_t first, int32_t end) {
    DataTermsRange(ix, iy, it, du, dv, active, channelCount, epsilonSquared, terms, first * width,
                   end * width);
  });
}

void DataTermsPlain(const Image &ix, const Image &iy, const Image &it, const Image &du,
                    const Image &dv, const ChannelList &active, int32_t channelCount,
                    double epsilonSquared, DataTermImages &terms) {
  DataTermsOfPixels(ix, iy, it, du, dv, active, channelCount, epsilonSquared, terms, 0,
                    static_cast<int64_t>(ix.width) * ix.height);
}

}  // namespace zk::optical_flow
