#include "tracking/region_blur.h"

#include <algorithm>
#include <vector>

#include "frame/worker_pool.h"
#include "tracking/convolution_sums.h"

namespace zk::tracking {

namespace {

// Value `at` of a convolution along a line of the full frame, `length`
// long, of which `line` holds elements from `first` on, `step` apart: the
// sum of ConvolveAt (taps outside [0, length) skipped, the rest in
// increasing k), unrolled where every tap is inside.
template <int H>
inline double LineTap(const float *line, int64_t step, int32_t first, int32_t at, int32_t length,
                      const double *taps, int h) {
  if (H > 0 && at >= H && at + H < length)
    return ConvolveInside<H>(line + (at - first) * step, step, taps);
  double sum = 0;
  for (int k = -h; k <= h; ++k) {
    const int32_t i = at + k;
    if (i < 0 || i >= length) continue;
    sum += line[(i - first) * step] * taps[h - k];
  }
  return sum;
}

// The blur of the pixels of `rect` into `out`, with taps unrolled for half
// width H (0: the generic loops for half width h).
template <int H>
void ComputeRegion(const TrackImage &in, const double *k, const double *d, int h,
                   const TrackRect &rect, TrackImage *out) {
  const int32_t rows = in.rows, cols = in.cols;
  const int64_t irs = in.row_stride, ics = in.col_stride;
  // Column blur of the rows of `rect` over its columns and the kernel's reach
  // beside them; row blur of its columns over its rows and the reach above
  // and below.
  const int32_t cb0 = std::max(0, rect.c0 - h), cb1 = std::min(cols, rect.c1 + h);
  const int32_t rb0 = std::max(0, rect.r0 - h), rb1 = std::min(rows, rect.r1 + h);
  const int32_t cbw = cb1 - cb0, rbw = rect.c1 - rect.c0;
  std::vector<float> col_blur(static_cast<size_t>(rect.r1 - rect.r0) * cbw);
  std::vector<float> row_blur(static_cast<size_t>(rb1 - rb0) * rbw);
  zk::ParallelFor(rb1 - rb0, RowGrain(rbw), [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      const int32_t r = rb0 + static_cast<int32_t>(i);
      const float *line = in.data + r * irs;
      float *dst = row_blur.data() + i * rbw;
      for (int32_t c = rect.c0; c < rect.c1; ++c)
        dst[c - rect.c0] = static_cast<float>(LineTap<H>(line, ics, 0, c, cols, k, h));
    }
  });
  zk::ParallelFor(rect.r1 - rect.r0, RowGrain(cbw), [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      const int32_t r = rect.r0 + static_cast<int32_t>(i);
      float *dst = col_blur.data() + i * cbw;
      for (int32_t c = cb0; c < cb1; ++c)
        dst[c - cb0] = static_cast<float>(LineTap<H>(in.data + c * ics, irs, 0, r, rows, k, h));
    }
  });
  // The row pass reads the column blur as lines of the full frame that
  // start at column cb0; the column pass the row blur from row rb0.
  zk::ParallelFor(rect.r1 - rect.r0, RowGrain(3 * rbw), [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      const int32_t r = rect.r0 + static_cast<int32_t>(i);
      const float *line = col_blur.data() + i * cbw;
      float *dst = out->data + static_cast<int64_t>(r) * out->row_stride;
      for (int32_t c = rect.c0; c < rect.c1; ++c) {
        dst[3 * c] = static_cast<float>(LineTap<H>(line, 1, cb0, c, cols, k, h));
        dst[3 * c + 1] = static_cast<float>(LineTap<H>(line, 1, cb0, c, cols, d, h));
        // Column c of the row blur, whose first row is frame row rb0.
        const float *column = row_blur.data() + (c - rect.c0);
        dst[3 * c + 2] = static_cast<float>(LineTap<H>(column, rbw, rb0, r, rows, d, h));
      }
    }
  });
}

}  // namespace

RegionBlur::RegionBlur(const TrackImage &in, double sigma) : in_(in) {
  MakeGaussianKernels(sigma, &kernel_, &derivative_);
  Resize(&out_, in.rows, in.cols, 3);
}

void RegionBlur::Cover(TrackRect rect) {
  rect.r0 = std::max(rect.r0, 0);
  rect.c0 = std::max(rect.c0, 0);
  rect.r1 = std::min(rect.r1, in_.rows);
  rect.c1 = std::min(rect.c1, in_.cols);
  if (rect.Empty()) return;
  if (covered_.Empty()) {
    Compute(rect);
    covered_ = rect;
    return;
  }
  const TrackRect old = covered_;
  TrackRect grown{std::min(old.r0, rect.r0), std::max(old.r1, rect.r1), std::min(old.c0, rect.c0),
                  std::max(old.c1, rect.c1)};
  // The new part: full-width bands above and below, and the sides beside
  // the old rectangle.
  Compute({grown.r0, old.r0, grown.c0, grown.c1});
  Compute({old.r1, grown.r1, grown.c0, grown.c1});
  Compute({old.r0, old.r1, grown.c0, old.c0});
  Compute({old.r0, old.r1, old.c1, grown.c1});
  covered_ = grown;
}

void RegionBlur::Compute(const TrackRect &rect) {
  if (rect.Empty()) return;
  const int h = static_cast<int>(kernel_.size() / 2);
  WithHalfWidth(h, [&](auto H) {
    ComputeRegion<H>(in_, kernel_.data(), derivative_.data(), h, rect, &out_);
  });
}

}  // namespace zk::tracking
