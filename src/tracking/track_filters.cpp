#include "tracking/track_filters.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame/worker_pool.h"
#include "tracking/convolution_sums.h"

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

}  // namespace

namespace {

// The plain loops: along rows (taps in(r, c + k)) or along columns (taps
// in(r + k, c)), one ConvolveAt per output value.
void ConvolvePlain(const TrackImage &in, const TrackKernel &kernel, TrackImage *out, int32_t plane,
                   bool along_rows) {
  const int32_t channel = PrepareOutput(in, out, plane);
  const int h = static_cast<int>(kernel.size() / 2);
  for (int32_t r = 0; r < in.rows; ++r)
    for (int32_t c = 0; c < in.cols; ++c)
      (*out)(r, c, channel) = static_cast<float>(
          along_rows ? ConvolveAt(in.data + static_cast<int64_t>(r) * in.row_stride, in.col_stride,
                                  c, in.cols, kernel.data(), h)
                     : ConvolveAt(in.data + static_cast<int64_t>(c) * in.col_stride, in.row_stride,
                                  r, in.rows, kernel.data(), h));
}

}  // namespace

void ConvolveRowsGeneric(const TrackImage &in, const TrackKernel &kernel, TrackImage *out,
                         int32_t plane) {
  ConvolvePlain(in, kernel, out, plane, true);
}

void ConvolveColumnsGeneric(const TrackImage &in, const TrackKernel &kernel, TrackImage *out,
                            int32_t plane) {
  ConvolvePlain(in, kernel, out, plane, false);
}

void ConvolveRows(const TrackImage &in, const TrackKernel &kernel, TrackImage *out, int32_t plane) {
  const int32_t channel = PrepareOutput(in, out, plane);
  if (in.rows <= 0 || in.cols <= 0) return;
  const int h = static_cast<int>(kernel.size() / 2);
  WithHalfWidth(h, [&](auto H) {
    ConvolveLines<H>(in.data, in.row_stride, in.col_stride, out->data + channel, out->row_stride,
                     out->col_stride, in.rows, in.cols, kernel.data(), h);
  });
}

void ConvolveColumns(const TrackImage &in, const TrackKernel &kernel, TrackImage *out,
                     int32_t plane) {
  const int32_t channel = PrepareOutput(in, out, plane);
  if (in.rows <= 0 || in.cols <= 0) return;
  const int h = static_cast<int>(kernel.size() / 2);
  WithHalfWidth(h, [&](auto H) {
    if constexpr (H > 0) {
      ConvolveColumnsByRows<H>(in, kernel.data(), out, channel);
    } else {
      // Generic width: each column is a line whose values are a row apart.
      ConvolveLines<0>(in.data, in.col_stride, in.row_stride, out->data + channel, out->col_stride,
                       out->row_stride, in.cols, in.rows, kernel.data(), h);
    }
  });
}

namespace {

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
  WithHalfWidth(h, [&](auto H) {
    if constexpr (H > 0) {
      if (in.rows > 0 && in.cols > 0)
        FusedBlurPass<H>(col_blur, row_blur, kernel.data(), derivative.data(), out);
    } else {
      ConvolveRows(col_blur, kernel, out, 0);
      ConvolveRows(col_blur, derivative, out, 1);
      ConvolveColumns(row_blur, derivative, out, 2);
    }
  });
}

void HalveImage(const TrackImage &in, TrackImage *out) {
  Resize(out, in.rows / 2, in.cols / 2, in.channels);
  const int32_t cols = out->cols, channels = in.channels;
  // One packed channel (the trackers' grey images and masks): a loop over
  // plain rows that the compiler vectorises, the same sums in the same order.
  const bool packed = channels == 1 && in.col_stride == 1 && out->col_stride == 1;
  zk::ParallelFor(
      out->rows, RowGrain(static_cast<int64_t>(cols) * channels * 4),
      [&](int64_t begin, int64_t end) {
        for (int32_t r = static_cast<int32_t>(begin); r < end; ++r) {
          if (packed) {
            const float *top = in.data + static_cast<int64_t>(2 * r) * in.row_stride;
            const float *bottom = top + in.row_stride;
            float *dst = out->data + static_cast<int64_t>(r) * out->row_stride;
            for (int32_t c = 0; c < cols; ++c)
              dst[c] = (top[2 * c] + bottom[2 * c] + top[2 * c + 1] + bottom[2 * c + 1]) * 0.25f;
            continue;
          }
          for (int32_t c = 0; c < cols; ++c)
            for (int32_t k = 0; k < channels; ++k)
              (*out)(r, c, k) = (in(2 * r, 2 * c, k) + in(2 * r + 1, 2 * c, k) +
                                 in(2 * r, 2 * c + 1, k) + in(2 * r + 1, 2 * c + 1, k)) *
                                0.25f;
        }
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
