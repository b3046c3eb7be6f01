#include "tracking/track_filters.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame/worker_pool.h"

namespace zk::tracking {

void MakeGaussianKernels(double sigma, TrackKernel *kernel, TrackKernel *derivative) {
  const double tail = static_cast<double>(0.004f);
  const float half_extent = static_cast<float>(
      std::sqrt(-2.0 * sigma * sigma * std::log(tail * sigma * std::sqrt(2.0 * M_PI))));
  int width = static_cast<int>(std::lround(2.0f * half_extent));
  if (width % 2 == 0) ++width;
  const int h = width / 2;
  kernel->resize(width);
  derivative->resize(width);
  const double norm = std::sqrt(2.0 * M_PI * sigma * sigma);
  for (int i = -h; i <= h; ++i) {
    const double g = std::exp(-static_cast<double>(i) * i / (2.0 * sigma * sigma)) / norm;
    (*kernel)(i + h) = g;
    (*derivative)(i + h) = -(i / (sigma * sigma)) * g;
  }
  double abs_sum = 0;
  for (int i = 0; i < width; ++i) abs_sum += std::fabs((*kernel)(i));
  for (int i = 0; i < width; ++i) (*kernel)(i) /= abs_sum;
  double ramp = 0;
  for (int i = -h; i <= h; ++i) ramp -= i * (*derivative)(i + h);
  for (int i = 0; i < width; ++i) (*derivative)(i) /= ramp;
}

namespace {

// Prepares `out` for writing channel `plane` (or channel 0 of a fresh
// one-channel image for plane -1); returns the channel to write.
int32_t PrepareOutput(const TrackImage &in, TrackImage *out, int32_t plane) {
  if (plane < 0) {
    Resize(out, in.rows, in.cols, 1);
    return 0;
  }
  return plane;
}

// One output value of a convolution along a line: taps that fall outside
// [0, length) are skipped, the rest added in increasing k.
inline double ConvolveAt(const float *line, int64_t step, int32_t at, int32_t length,
                         const double *taps, int h) {
  double sum = 0;
  for (int k = -h; k <= h; ++k) {
    const int32_t i = at + k;
    if (i < 0 || i >= length) continue;
    sum += line[i * step] * taps[h - k];
  }
  return sum;
}

// Every tap inside: the same sum as ConvolveAt with a fixed count, so the
// compiler unrolls it.
template <int H>
inline double ConvolveInside(const float *centre, int64_t step, const double *taps) {
  double sum = 0;
  for (int k = -H; k <= H; ++k) sum += centre[k * step] * taps[H - k];
  return sum;
}

// Convolves `lines` lines of `length` values. Line j starts at
// in + j * line_step, values within it are value_step apart; results go to the
// same pattern in out.
template <int H>
void ConvolveLines(const float *in, int64_t in_line_step, int64_t in_value_step, float *out,
                   int64_t out_line_step, int64_t out_value_step, int32_t lines, int32_t length,
                   const double *taps, int h) {
  for (int32_t j = 0; j < lines; ++j) {
    const float *line = in + j * in_line_step;
    float *dst = out + j * out_line_step;
    if (H == 0 || length <= 2 * H) {
      for (int32_t i = 0; i < length; ++i)
        dst[i * out_value_step] =
            static_cast<float>(ConvolveAt(line, in_value_step, i, length, taps, h));
      continue;
    }
    for (int32_t i = 0; i < H; ++i)
      dst[i * out_value_step] =
          static_cast<float>(ConvolveAt(line, in_value_step, i, length, taps, h));
    if (in_value_step == 1 && out_value_step == 1) {
      // Packed in and out: a loop the compiler vectorises.
      for (int32_t i = H; i < length - H; ++i)
        dst[i] = static_cast<float>(ConvolveInside<H>(line + i, 1, taps));
    } else {
      for (int32_t i = H; i < length - H; ++i)
        dst[i * out_value_step] =
            static_cast<float>(ConvolveInside<H>(line + i * in_value_step, in_value_step, taps));
    }
    for (int32_t i = length - H; i < length; ++i)
      dst[i * out_value_step] =
          static_cast<float>(ConvolveAt(line, in_value_step, i, length, taps, h));
  }
}

// Column convolution by rows: each output row accumulates its valid input
// rows in increasing k, so every value is the same sum as the plain loop,
// while the inner loop walks along memory.
template <int H>
void ConvolveColumnsByRows(const TrackImage &in, const double *taps, TrackImage *out,
                           int32_t channel) {
  const int32_t rows = in.rows, cols = in.cols;
  const int64_t irs = in.row_stride, ics = in.col_stride;
  const int64_t ors = out->row_stride, ocs = out->col_stride;
  for (int32_t r = 0; r < rows; ++r) {
    float *dst = out->data + r * ors + channel;
    if (r >= H && r < rows - H) {
      const float *centre = in.data + r * irs;
      if (ics == 1 && ocs == 1) {
        for (int32_t c = 0; c < cols; ++c)
          dst[c] = static_cast<float>(ConvolveInside<H>(centre + c, irs, taps));
      } else {
        for (int32_t c = 0; c < cols; ++c)
          dst[c * ocs] = static_cast<float>(ConvolveInside<H>(centre + c * ics, irs, taps));
      }
    } else {
      for (int32_t c = 0; c < cols; ++c)
        dst[c * ocs] = static_cast<float>(ConvolveAt(in.data + c * ics, irs, r, rows, taps, H));
    }
  }
}

using RowsFn = void (*)(const float *, int64_t, int64_t, float *, int64_t, int64_t, int32_t,
                        int32_t, const double *, int);

RowsFn RowsVariant(int h) {
  switch (h) {
    case 1:
      return ConvolveLines<1>;
    case 2:
      return ConvolveLines<2>;
    case 3:
      return ConvolveLines<3>;
    case 4:
      return ConvolveLines<4>;
    case 5:
      return ConvolveLines<5>;
    case 6:
      return ConvolveLines<6>;
    case 7:
      return ConvolveLines<7>;
    default:
      return ConvolveLines<0>;
  }
}

using ColumnsFn = void (*)(const TrackImage &, const double *, TrackImage *, int32_t);

ColumnsFn ColumnsVariant(int h) {
  switch (h) {
    case 1:
      return ConvolveColumnsByRows<1>;
    case 2:
      return ConvolveColumnsByRows<2>;
    case 3:
      return ConvolveColumnsByRows<3>;
    case 4:
      return ConvolveColumnsByRows<4>;
    case 5:
      return ConvolveColumnsByRows<5>;
    case 6:
      return ConvolveColumnsByRows<6>;
    case 7:
      return ConvolveColumnsByRows<7>;
    default:
      return nullptr;
  }
}

}  // namespace

void ConvolveRowsGeneric(const TrackImage &in, const TrackKernel &kernel, TrackImage *out,
                         int32_t plane) {
  const int32_t channel = PrepareOutput(in, out, plane);
  const int h = static_cast<int>(kernel.size() / 2);
  for (int32_t r = 0; r < in.rows; ++r)
    for (int32_t c = 0; c < in.cols; ++c)
      (*out)(r, c, channel) =
          static_cast<float>(ConvolveAt(in.data + static_cast<int64_t>(r) * in.row_stride,
                                        in.col_stride, c, in.cols, kernel.data(), h));
}

void ConvolveColumnsGeneric(const TrackImage &in, const TrackKernel &kernel, TrackImage *out,
                            int32_t plane) {
  const int32_t channel = PrepareOutput(in, out, plane);
  const int h = static_cast<int>(kernel.size() / 2);
  for (int32_t r = 0; r < in.rows; ++r)
    for (int32_t c = 0; c < in.cols; ++c)
      (*out)(r, c, channel) =
          static_cast<float>(ConvolveAt(in.data + static_cast<int64_t>(c) * in.col_stride,
                                        in.row_stride, r, in.rows, kernel.data(), h));
}

void ConvolveRows(const TrackImage &in, const TrackKernel &kernel, TrackImage *out, int32_t plane) {
  const int32_t channel = PrepareOutput(in, out, plane);
  if (in.rows <= 0 || in.cols <= 0) return;
  const int h = static_cast<int>(kernel.size() / 2);
  RowsVariant(h)(in.data, in.row_stride, in.col_stride, out->data + channel, out->row_stride,
                 out->col_stride, in.rows, in.cols, kernel.data(), h);
}

void ConvolveColumns(const TrackImage &in, const TrackKernel &kernel, TrackImage *out,
                     int32_t plane) {
  const int32_t channel = PrepareOutput(in, out, plane);
  if (in.rows <= 0 || in.cols <= 0) return;
  const int h = static_cast<int>(kernel.size() / 2);
  if (ColumnsFn variant = ColumnsVariant(h)) {
    variant(in, kernel.data(), out, channel);
    return;
  }
  // Generic width: each column is a line whose values are a row apart.
  ConvolveLines<0>(in.data, in.col_stride, in.row_stride, out->data + channel, out->col_stride,
                   out->row_stride, in.cols, in.rows, kernel.data(), h);
}

namespace {

// The last three steps of the blur in one pass over the output: channel 0 and
// 1 are the rows of `col_blur` convolved with K and D, channel 2 the columns
// of `row_blur` convolved with D. Each value is the same sum, in the same
// order, as ConvolveRows / ConvolveColumns form it, so the result is
// identical; the output is written once, pixel after pixel.
// Interior of one line: every tap inside, values `step` apart, results packed.
template <int H>
void ConvolveInsideLine(const float *line, int64_t step, int32_t begin, int32_t end,
                        const double *taps, float *dst) {
  for (int32_t i = begin; i < end; ++i)
    dst[i] = static_cast<float>(ConvolveInside<H>(line + i * step, step, taps));
}

// The last three steps of the blur in one pass over the output: channel 0 and
// 1 are the rows of `col_blur` convolved with K and D, channel 2 the columns
// of `row_blur` convolved with D. Each value is the same sum, in the same
// order, as ConvolveRows / ConvolveColumns form it, so the result is
// identical; each output row is formed in three packed lines (loops the
// compiler vectorises) and then interleaved.
template <int H>
void FusedBlurPass(const TrackImage &col_blur, const TrackImage &row_blur, const double *k,
                   const double *d, TrackImage *out) {
  const int32_t rows = col_blur.rows, cols = col_blur.cols;
  std::vector<float> lines(3 * static_cast<size_t>(cols));
  float *blurred = lines.data(), *along_x = blurred + cols, *along_y = along_x + cols;
  const int32_t inner_begin = cols > 2 * H ? H : cols, inner_end = cols > 2 * H ? cols - H : cols;
  for (int32_t r = 0; r < rows; ++r) {
    const float *a = col_blur.data + static_cast<int64_t>(r) * cols;
    float *dst = out->data + static_cast<int64_t>(r) * out->row_stride;
    for (int32_t c = 0; c < cols; ++c) {
      if (c == inner_begin) c = inner_end;
      if (c >= cols) break;
      blurred[c] = static_cast<float>(ConvolveAt(a, 1, c, cols, k, H));
      along_x[c] = static_cast<float>(ConvolveAt(a, 1, c, cols, d, H));
    }
    ConvolveInsideLine<H>(a, 1, inner_begin, inner_end, k, blurred);
    ConvolveInsideLine<H>(a, 1, inner_begin, inner_end, d, along_x);
    if (r >= H && r < rows - H) {
      const float *centre = row_blur.data + static_cast<int64_t>(r) * cols;
      for (int32_t c = 0; c < cols; ++c)
        along_y[c] = static_cast<float>(ConvolveInside<H>(centre + c, cols, d));
    } else {
      for (int32_t c = 0; c < cols; ++c)
        along_y[c] = static_cast<float>(ConvolveAt(row_blur.data + c, cols, r, rows, d, H));
    }
    for (int32_t c = 0; c < cols; ++c) {
      dst[3 * c] = blurred[c];
      dst[3 * c + 1] = along_x[c];
      dst[3 * c + 2] = along_y[c];
    }
  }
}

using FusedFn = void (*)(const TrackImage &, const TrackImage &, const double *, const double *,
                         TrackImage *);

FusedFn FusedVariant(int h) {
  switch (h) {
    case 1:
      return FusedBlurPass<1>;
    case 2:
      return FusedBlurPass<2>;
    case 3:
      return FusedBlurPass<3>;
    case 4:
      return FusedBlurPass<4>;
    case 5:
      return FusedBlurPass<5>;
    case 6:
      return FusedBlurPass<6>;
    case 7:
      return FusedBlurPass<7>;
    default:
      return nullptr;
  }
}

}  // namespace

void BlurAndDifferentiatePlain(const TrackImage &in, double sigma, TrackImage *out) {
  TrackKernel kernel, derivative;
  MakeGaussianKernels(sigma, &kernel, &derivative);
  TrackImage tmp;
  ConvolveColumnsGeneric(in, kernel, &tmp);
  Resize(out, in.rows, in.cols, 3);
  ConvolveRowsGeneric(tmp, kernel, out, 0);
  ConvolveRowsGeneric(tmp, derivative, out, 1);
  ConvolveRowsGeneric(in, kernel, &tmp);
  ConvolveColumnsGeneric(tmp, derivative, out, 2);
}

void BlurAndDifferentiate(const TrackImage &in, double sigma, TrackImage *out) {
  TrackKernel kernel, derivative;
  MakeGaussianKernels(sigma, &kernel, &derivative);
  const int h = static_cast<int>(kernel.size() / 2);
  TrackImage col_blur, row_blur;
  ConvolveColumns(in, kernel, &col_blur);
  ConvolveRows(in, kernel, &row_blur);
  Resize(out, in.rows, in.cols, 3);
  if (FusedFn fused = FusedVariant(h)) {
    if (in.rows > 0 && in.cols > 0)
      fused(col_blur, row_blur, kernel.data(), derivative.data(), out);
    return;
  }
  ConvolveRows(col_blur, kernel, out, 0);
  ConvolveRows(col_blur, derivative, out, 1);
  ConvolveColumns(row_blur, derivative, out, 2);
}

namespace {

// Rows of work per chunk of a row-parallel pass over `cols` values a row:
// about 16384 values, so that small images stay on the calling thread.
int64_t RowGrain(int64_t values_per_row) {
  return std::max<int64_t>(1, 16384 / std::max<int64_t>(1, values_per_row));
}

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

using RegionFn = void (*)(const TrackImage &, const double *, const double *, int,
                          const TrackRect &, TrackImage *);

RegionFn RegionVariant(int h) {
  switch (h) {
    case 1:
      return ComputeRegion<1>;
    case 2:
      return ComputeRegion<2>;
    case 3:
      return ComputeRegion<3>;
    case 4:
      return ComputeRegion<4>;
    case 5:
      return ComputeRegion<5>;
    case 6:
      return ComputeRegion<6>;
    case 7:
      return ComputeRegion<7>;
    default:
      return ComputeRegion<0>;
  }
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
  RegionVariant(h)(in_, kernel_.data(), derivative_.data(), h, rect, &out_);
}

void HalveImage(const TrackImage &in, TrackImage *out) {
  Resize(out, in.rows / 2, in.cols / 2, in.channels);
  const int32_t cols = out->cols, channels = in.channels;
  zk::ParallelFor(out->rows, RowGrain(static_cast<int64_t>(cols) * channels * 4),
                  [&](int64_t begin, int64_t end) {
                    for (int32_t r = static_cast<int32_t>(begin); r < end; ++r)
                      for (int32_t c = 0; c < cols; ++c)
                        for (int32_t k = 0; k < channels; ++k)
                          (*out)(r, c, k) =
                              (in(2 * r, 2 * c, k) + in(2 * r + 1, 2 * c, k) +
                               in(2 * r, 2 * c + 1, k) + in(2 * r + 1, 2 * c + 1, k)) *
                              0.25f;
                  });
}

void BuildTrackPyramid(const TrackImage &image, TrackPyramid *pyramid) {
  TrackImage &level0 = (*pyramid)[0];
  Resize(&level0, image.rows, image.cols, image.channels);
  for (int32_t r = 0; r < image.rows; ++r)
    for (int32_t c = 0; c < image.cols; ++c)
      for (int32_t k = 0; k < image.channels; ++k) level0(r, c, k) = image(r, c, k);
  HalveImage(level0, &(*pyramid)[1]);
  HalveImage((*pyramid)[1], &(*pyramid)[2]);
}

}  // namespace zk::tracking
