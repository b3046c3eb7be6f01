#include "tracking/track_sampling.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "frame/worker_pool.h"

namespace zk::tracking {

namespace {

// One axis of the bilinear read: the two neighbours and the lower one's weight.
struct AxisTaps {
  int32_t lower;
  int32_t upper;
  float weight;
};

void AtomicMin(std::atomic<int32_t> &target, int32_t value) {
  int32_t seen = target.load(std::memory_order_relaxed);
  while (value < seen && !target.compare_exchange_weak(seen, value)) {
  }
}

void AtomicMax(std::atomic<int32_t> &target, int32_t value) {
  int32_t seen = target.load(std::memory_order_relaxed);
  while (value > seen && !target.compare_exchange_weak(seen, value)) {
  }
}

// The first and the last column of a row whose value is above 0.5, values
// `step` apart (Step when it is not 0); first > last when there is none. The
// row is scanned from the left to the first such column and from the right
// to the last, eight values at a time with one branch for the eight.
template <int64_t Step>
void RowExtentAbove(const float *row, int32_t cols, int64_t step, int32_t *first, int32_t *last) {
  if (Step != 0) step = Step;
  auto above = [&](int32_t c) { return row[c * step] > 0.5f; };
  auto any_above = [&](int32_t from) {
    bool any = false;
    for (int32_t k = 0; k < 8; ++k) any |= above(from + k);
    return any;
  };
  int32_t lo = 0;
  while (lo + 8 <= cols && !any_above(lo)) lo += 8;
  while (lo < cols && !above(lo)) ++lo;
  int32_t hi = cols - 1;
  while (hi - 8 >= lo && !any_above(hi - 7)) hi -= 8;
  while (hi > lo && !above(hi)) --hi;
  *first = lo;
  *last = lo < cols ? hi : -1;
}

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

TrackRect MaskBounds(const TrackImage &mask) {
  std::atomic<int32_t> r0{INT_MAX}, r1{INT_MIN}, c0{INT_MAX}, c1{INT_MIN};
  zk::ParallelFor(mask.rows, RowGrain(mask.cols), [&](int64_t begin, int64_t end) {
    int32_t lr0 = INT_MAX, lr1 = INT_MIN, lc0 = INT_MAX, lc1 = INT_MIN;
    for (int32_t r = static_cast<int32_t>(begin); r < end; ++r) {
      const float *row = mask.data + static_cast<int64_t>(r) * mask.row_stride;
      int32_t first, last;
      if (mask.col_stride == 1)
        RowExtentAbove<1>(row, mask.cols, 1, &first, &last);
      else
        RowExtentAbove<0>(row, mask.cols, mask.col_stride, &first, &last);
      if (first > last) continue;
      lr0 = std::min(lr0, r);
      lr1 = std::max(lr1, r);
      lc0 = std::min(lc0, first);
      lc1 = std::max(lc1, last);
    }
    AtomicMin(r0, lr0);
    AtomicMax(r1, lr1);
    AtomicMin(c0, lc0);
    AtomicMax(c1, lc1);
  });
  if (r1.load() < r0.load()) return {};
  return {r0.load(), r1.load() + 1, c0.load(), c1.load() + 1};
}

void CollectMaskPoints(const TrackImage &mask, PatternPoints *points) {
  points->clear();
  // Only the bounding box holds points; it is scanned in the same order.
  const TrackRect box = MaskBounds(mask);
  for (int32_t r = box.r0; r < box.r1; ++r)
    for (int32_t c = box.c0; c < box.c1; ++c)
      if (mask(r, c, 0) > 0.5f) points->push_back({r, c});
}

namespace {

// The moved positions (X, Y) of the three motion models, in the samplers'
// arithmetic.
struct ShiftedPosition {
  double dx, dy;
  void operator()(const PatternPoint &p, double *x, double *y) const {
    *x = p.col + dx;
    *y = p.row + dy;
  }
  // A bound on the terms that form a position (for its rounding).
  double Magnitude(const PatternPoint &p) const {
    return std::fabs(p.col) + std::fabs(p.row) + std::fabs(dx) + std::fabs(dy);
  }
};

struct RigidPosition {
  float cx, cy;
  double tx, ty, cos_t, sin_t;
  RigidPosition(float cx_in, float cy_in, const double *params)
      : cx(cx_in),
        cy(cy_in),
        tx(params[0]),
        ty(params[1]),
        cos_t(std::cos(params[2])),
        sin_t(std::sin(params[2])) {}
  void operator()(const PatternPoint &p, double *x, double *y) const {
    const double u = std::trunc(static_cast<float>(p.col) - cx);
    const double v = std::trunc(static_cast<float>(p.row) - cy);
    *x = cos_t * u - sin_t * v + tx + cx;
    *y = sin_t * u + cos_t * v + ty + cy;
  }
  double Magnitude(const PatternPoint &p) const {
    return std::fabs(p.col - cx) + std::fabs(p.row - cy) + std::fabs(tx) + std::fabs(ty) +
           std::fabs(cx) + std::fabs(cy);
  }
};

struct SimilarityPosition {
  float cx, cy, tx, ty, a, b;
  SimilarityPosition(float cx_in, float cy_in, const double *params)
      : cx(cx_in),
        cy(cy_in),
        tx(static_cast<float>(params[0])),
        ty(static_cast<float>(params[1])),
        a(static_cast<float>(params[2]) + 1.0f),
        b(static_cast<float>(params[3])) {}
  void operator()(const PatternPoint &p, double *x, double *y) const {
    const float u = std::trunc(static_cast<float>(p.col) - cx);
    const float v = std::trunc(static_cast<float>(p.row) - cy);
    const float ua = u * a, vb = v * b, ub = u * b, va = v * a;
    const float x_rel = ua - vb + tx;
    const float y_rel = ub + va + ty;
    *x = static_cast<double>(x_rel) + cx;
    *y = static_cast<double>(y_rel) + cy;
  }
  double Magnitude(const PatternPoint &p) const {
    const double u = std::fabs(p.col - cx), v = std::fabs(p.row - cy);
    return (u + v) * (std::fabs(a) + std::fabs(b)) + std::fabs(tx) + std::fabs(ty) + std::fabs(cx) +
           std::fabs(cy);
  }
};

// Points per chunk of the samplers on the worker pool.
constexpr int64_t kPointGrain = 4096;

// Every sample depends on its own point only, so the points are split over
// the worker pool and each sample is written at its point's index.
template <typename Position>
void SampleAll(const TrackImage &image, const PatternPoints &points, const Position &position,
               PatternSamples *samples) {
  samples->resize(points.size());
  PatternSample *out = samples->data();
  zk::ParallelFor(static_cast<int64_t>(points.size()), kPointGrain,
                  [&](int64_t begin, int64_t end) {
                    for (int64_t i = begin; i < end; ++i) {
                      double x, y;
                      position(points[i], &x, &y);
                      out[i] = SampleAt(image, x, y);
                    }
                  });
}

// A rectangle holding every pixel SampleAll reads for `points`. The moved
// positions are an affine image of the points (computed with rounding), so
// they lie within the moved corners of the points' bounding box, widened by
// `slack` times the size of the terms that form them for the rounding; the
// bilinear read adds the row and column after. Positions outside the image read nothing,
// so the rectangle is clipped to it.
template <typename Position>
TrackRect SampledRect(int32_t rows, int32_t cols, const PatternPoints &points,
                      const Position &position, double slack) {
  if (points.empty()) return {};
  int32_t r0 = INT_MAX, r1 = INT_MIN, c0 = INT_MAX, c1 = INT_MIN;
  for (const PatternPoint &p : points) {
    r0 = std::min(r0, p.row);
    r1 = std::max(r1, p.row);
    c0 = std::min(c0, p.col);
    c1 = std::max(c1, p.col);
  }
  double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL, size = 0;
  const PatternPoint corners[4] = {{r0, c0}, {r0, c1}, {r1, c0}, {r1, c1}};
  for (const PatternPoint &corner : corners) {
    double x, y;
    position(corner, &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y)) return {0, rows, 0, cols};
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
    size = std::max(size, position.Magnitude(corner));
  }
  const double margin = 1 + slack * size;
  if (!std::isfinite(margin)) return {0, rows, 0, cols};
  auto clip = [](double value, int32_t low, int32_t high) {
    return static_cast<int32_t>(std::fmin(std::fmax(value, low), high));
  };
  return {clip(std::floor(y0 - margin), 0, rows), clip(std::floor(y1 + margin) + 2, 0, rows),
          clip(std::floor(x0 - margin), 0, cols), clip(std::floor(x1 + margin) + 2, 0, cols)};
}

// Covers what the sampler reads (and `margin` pixels around it, room for
// the next steps), then samples.
template <typename Position>
void CoverAndSample(RegionBlur *image, const PatternPoints &points, const Position &position,
                    double slack, int32_t margin, PatternSamples *samples) {
  const TrackImage &full = image->image();
  const TrackRect read = SampledRect(full.rows, full.cols, points, position, slack);
  const TrackRect &covered = image->covered();
  const bool inside = read.Empty() || (read.r0 >= covered.r0 && read.r1 <= covered.r1 &&
                                       read.c0 >= covered.c0 && read.c1 <= covered.c1);
  if (!inside)
    image->Cover({read.r0 - margin, read.r1 + margin, read.c0 - margin, read.c1 + margin});
  SampleAll(full, points, position, samples);
}

// Relative rounding allowance of the moved positions: the rigid member
// computes them in double precision, the similarity member in single.
constexpr double kDoubleSlack = 0x1p-40;
constexpr double kSingleSlack = 0x1p-20;

}  // namespace

void SamplePatternShifted(const TrackImage &image, const PatternPoints &points, double dx,
                          double dy, PatternSamples *samples) {
  SampleAll(image, points, ShiftedPosition{dx, dy}, samples);
}

void SamplePatternRigid(const TrackImage &image, const PatternPoints &points, float cx, float cy,
                        const double *params, PatternSamples *samples) {
  SampleAll(image, points, RigidPosition(cx, cy, params), samples);
}

void SamplePatternSimilarity(const TrackImage &image, const PatternPoints &points, float cx,
                             float cy, const double *params, PatternSamples *samples) {
  SampleAll(image, points, SimilarityPosition(cx, cy, params), samples);
}

void SamplePatternShifted(RegionBlur *image, const PatternPoints &points, double dx, double dy,
                          PatternSamples *samples, int32_t margin) {
  CoverAndSample(image, points, ShiftedPosition{dx, dy}, kDoubleSlack, margin, samples);
}

void SamplePatternRigid(RegionBlur *image, const PatternPoints &points, float cx, float cy,
                        const double *params, PatternSamples *samples, int32_t margin) {
  CoverAndSample(image, points, RigidPosition(cx, cy, params), kDoubleSlack, margin, samples);
}

void SamplePatternSimilarity(RegionBlur *image, const PatternPoints &points, float cx, float cy,
                             const double *params, PatternSamples *samples, int32_t margin) {
  CoverAndSample(image, points, SimilarityPosition(cx, cy, params), kSingleSlack, margin, samples);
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

}  // namespace zk::tracking
