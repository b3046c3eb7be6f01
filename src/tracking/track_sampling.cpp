#include "tracking/track_sampling.h"

#include <climits>
#include <cmath>

namespace libmv {

namespace {

// One axis of the bilinear read: the two neighbours and the lower one's weight.
struct AxisTaps {
  int32_t lower;
  int32_t upper;
  float weight;
};

inline AxisTaps PrepareAxis(float p, int32_t n) {
  // trunc(p) < 0 (also for a position that is not a number).
  if (!(p > -1.0f)) return {0, 0, 1.0f};
  // trunc(p) beyond anything an image can hold.
  if (p >= static_cast<float>(INT_MAX)) return {n - 1, n - 1, 1.0f};
  const int32_t i = static_cast<int32_t>(p);
  if (i > n - 2) return {n - 1, n - 1, 1.0f};
  return {i, i + 1, static_cast<float>(i + 1) - p};
}

inline float Blend(const TrackImage &image, const AxisTaps &ty, const AxisTaps &tx,
                   int32_t channel) {
  const double wy = ty.weight, wx = tx.weight;
  const double wy1 = 1.0 - wy, wx1 = 1.0 - wx;
  const double top =
      wx * image(ty.lower, tx.lower, channel) + wx1 * image(ty.lower, tx.upper, channel);
  const double bottom =
      wx * image(ty.upper, tx.lower, channel) + wx1 * image(ty.upper, tx.upper, channel);
  return static_cast<float>(wy * top + wy1 * bottom);
}

// The three channels' bilinear values at one position, each in single
// precision.
struct ChannelValues {
  float value;
  float dx;
  float dy;
};

// Kept out of line on purpose: when the three blends are inlined into the
// samplers, GCC 12 (-O2 and above) vectorises them side by side and drops
// the rounding of each blend to float before widening it to double, so the
// samples would carry double-precision values. Handing the values back as
// floats through a call keeps the rounding.
__attribute__((noinline)) ChannelValues BlendChannels(const TrackImage &image, float y, float x) {
  const AxisTaps ty = PrepareAxis(y, image.rows);
  const AxisTaps tx = PrepareAxis(x, image.cols);
  return {Blend(image, ty, tx, 0), Blend(image, ty, tx, 1), Blend(image, ty, tx, 2)};
}

// Samples the three channels at (X, Y), or zeros outside the image.
inline PatternSample SampleAt(const TrackImage &image, double x, double y) {
  if (!(x >= 0 && y >= 0 && x < image.cols && y < image.rows)) return {0, 0, 0};
  const ChannelValues v = BlendChannels(image, static_cast<float>(y), static_cast<float>(x));
  return {v.value, v.dx, v.dy};
}

}  // namespace

float InterpolateBilinear(const TrackImage &image, float y, float x, int32_t channel) {
  return Blend(image, PrepareAxis(y, image.rows), PrepareAxis(x, image.cols), channel);
}

void CollectMaskPoints(const TrackImage &mask, PatternPoints *points) {
  points->clear();
  for (int32_t r = 0; r < mask.rows; ++r)
    for (int32_t c = 0; c < mask.cols; ++c)
      if (mask(r, c, 0) > 0.5f) points->push_back({r, c});
}

void SamplePatternShifted(const TrackImage &image, const PatternPoints &points, double dx,
                          double dy, PatternSamples *samples) {
  samples->clear();
  samples->reserve(points.size());
  for (const PatternPoint &p : points) samples->push_back(SampleAt(image, p.col + dx, p.row + dy));
}

void SamplePatternRigid(const TrackImage &image, const PatternPoints &points, float cx, float cy,
                        const double *params, PatternSamples *samples) {
  const double tx = params[0], ty = params[1];
  const double cos_t = std::cos(params[2]), sin_t = std::sin(params[2]);
  samples->clear();
  samples->reserve(points.size());
  for (const PatternPoint &p : points) {
    const double u = std::trunc(static_cast<float>(p.col) - cx);
    const double v = std::trunc(static_cast<float>(p.row) - cy);
    const double x = cos_t * u - sin_t * v + tx + cx;
    const double y = sin_t * u + cos_t * v + ty + cy;
    samples->push_back(SampleAt(image, x, y));
  }
}

void SamplePatternSimilarity(const TrackImage &image, const PatternPoints &points, float cx,
                             float cy, const double *params, PatternSamples *samples) {
  const float tx = static_cast<float>(params[0]), ty = static_cast<float>(params[1]);
  const float a = static_cast<float>(params[2]) + 1.0f, b = static_cast<float>(params[3]);
  samples->clear();
  samples->reserve(points.size());
  for (const PatternPoint &p : points) {
    const float u = std::trunc(static_cast<float>(p.col) - cx);
    const float v = std::trunc(static_cast<float>(p.row) - cy);
    const float ua = u * a, vb = v * b, ub = u * b, va = v * a;
    const float x_rel = ua - vb + tx;
    const float y_rel = ub + va + ty;
    samples->push_back(
        SampleAt(image, static_cast<double>(x_rel) + cx, static_cast<double>(y_rel) + cy));
  }
}

double PatternCorrelation(const PatternSamples &a, const PatternSamples &b) {
  const size_t count = a.size() < b.size() ? a.size() : b.size();
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (size_t i = 0; i < count; ++i) {
    const double va = a[i].value, vb = b[i].value;
    sa += va;
    sb += vb;
    saa += va * va;
    sbb += vb * vb;
    sab += va * vb;
  }
  const double n = static_cast<double>(count);
  const double ma = sa / n, mb = sb / n;
  return (sab / n - ma * mb) / std::sqrt((sbb / n - mb * mb) * (saa / n - ma * ma));
}

double WindowCorrelation(const TrackImage &image1, const TrackImage &image2, int32_t c1x,
                         int32_t c1y, int32_t c2x, int32_t c2y, int32_t half_rows,
                         int32_t half_cols) {
  float s1 = 0, s2 = 0, s11 = 0, s22 = 0, s12 = 0;
  for (int32_t i = -half_rows; i <= half_rows; ++i) {
    const int32_t r1 = c1y + i, r2 = c2y + i;
    if (r1 < 0 || r1 >= image1.rows || r2 < 0 || r2 >= image2.rows) continue;
    for (int32_t j = -half_cols; j <= half_cols; ++j) {
      const int32_t k1 = c1x + j, k2 = c2x + j;
      if (k1 < 0 || k1 >= image1.cols || k2 < 0 || k2 >= image2.cols) continue;
      const double p = image1(r1, k1, 0), q = image2(r2, k2, 0);
      s1 = static_cast<float>(s1 + p);
      s2 = static_cast<float>(s2 + q);
      s11 = static_cast<float>(s11 + p * p);
      s22 = static_cast<float>(s22 + q * q);
      s12 = static_cast<float>(s12 + p * q);
    }
  }
  const float n = static_cast<float>((2.0 * half_rows + 1) * (2.0 * half_cols + 1));
  const float m1 = s1 / n, m2 = s2 / n;
  return (s12 / n - m2 * m1) / std::sqrt((s22 / n - m2 * m2) * (s11 / n - m1 * m1));
}

}  // namespace libmv
