#include "optical_flow/frame_interpolation.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "frame/worker_pool.h"
#include "optical_flow/flow_consistency.h"

namespace zk::optical_flow {
namespace {

// Fixed-point iterations per search; with smooth motion each one shrinks the
// residual by t times the flow's gradient, so a handful is plenty.
constexpr int kIterations = 4;
// A source pixel counts as found when it lands within this many pixels of
// the output pixel; the search stops once it is this close.
constexpr double kFoundWithin = 0.5;
constexpr double kConverged = 1e-3;
// Forward-backward error (pixels) at which a source pixel's visibility
// weight has fallen to one half.
constexpr double kVisibilityScale = 1.0;
// A found pixel with less forward-backward error than this needs no second
// search.
constexpr double kWellSeen = 0.25;
// The least visibility weight of a found pixel: where both sides' pixels
// are hidden on the other side, closeness in time decides.
constexpr double kLeastVisibility = 1e-3;
// Stands for an infinite error in the maps, so that bilinear lookups stay
// finite.
constexpr float kLargeError = 1e4f;

// A field of kChannels floats per pixel in row-major order (the flows and
// their errors are turned round from the exports' column-major layout once
// per call, so that neighbours along a row, which the output rows visit in
// turn, lie side by side).
template <int32_t kChannels>
struct RowField {
  const float *values;
  int32_t width, height;

  // Bilinear sample with the position clamped to the field, as
  // FlowView::Sample.
  void Sample(double x, double y, double *out) const {
    x = x >= 0 ? (x <= width - 1 ? x : width - 1) : 0;
    y = y >= 0 ? (y <= height - 1 ? y : height - 1) : 0;
    const int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    const double fx = x - ix, fy = y - iy;
    const int32_t dx = ix + 1 < width ? kChannels : 0;
    const int64_t dy = iy + 1 < height ? static_cast<int64_t>(width) * kChannels : 0;
    const float *a = values + (static_cast<int64_t>(iy) * width + ix) * kChannels;
    const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    for (int32_t c = 0; c < kChannels; ++c)
      out[c] = w00 * a[c] + w10 * a[dx + c] + w01 * a[dy + c] + w11 * a[dy + dx + c];
  }
};

// Row-major copies of column-major fields of `channels` floats per pixel.
void ToRows(const float *columnMajor, int32_t width, int32_t height, int32_t channels,
            float *rows) {
  zk::ParallelFor(height, std::max<int64_t>(1, 16384 / width), [&](int64_t begin, int64_t end) {
    for (int64_t y = begin; y < end; ++y)
      for (int64_t x = 0; x < width; ++x)
        for (int32_t c = 0; c < channels; ++c)
          rows[(y * width + x) * channels + c] = columnMajor[(x * height + y) * channels + c];
  });
}

// One side of the interpolation: a frame, the flow that carries its pixels
// to the other frame (scaled up to the frame's pixels on lookup) and the
// forward-backward errors of that flow, at the flow's size.
struct Side {
  const uint8_t *frame;
  RowField<2> flow;    // (u, v)
  RowField<1> errors;  // one value
  double travel;       // the fraction of the flow travelled by time t
};

// The frame's grid against the flow's: frame pixel X sits at flow position
// (X + 1) / scale - 1, the rule by which the library resamples pictures to a
// flow size, and one flow pixel of displacement is `scale` frame pixels.
struct Grid {
  int32_t width, height;
  double scaleX, scaleY;
  double inverseX, inverseY;  // 1 / scale, multiplied rather than divided by
  double FlowX(double x) const { return (x + 1) * inverseX - 1; }
  double FlowY(double y) const { return (y + 1) * inverseY - 1; }
  bool Contains(double x, double y) const {
    return x >= 0 && x <= width - 1 && y >= 0 && y <= height - 1;
  }
};

struct Found {
  double x, y;
  double residual;  // |p + travel * flow(p) - target| in frame pixels
};

// Looks for p with p + travel * flow(p) = (tx, ty) by fixed-point iteration
// from (sx, sy); returns the iterate that came closest.
Found Search(const Side &side, const Grid &grid, double tx, double ty, double sx, double sy) {
  Found best{sx, sy, HUGE_VAL};  // the squared residual until the end
  double px = sx, py = sy;
  for (int i = 0; i < kIterations; ++i) {
    double uv[2];
    side.flow.Sample(grid.FlowX(px), grid.FlowY(py), uv);
    const double qx = tx - side.travel * uv[0] * grid.scaleX;
    const double qy = ty - side.travel * uv[1] * grid.scaleY;
    const double dx = px - qx, dy = py - qy;
    const double squared = dx * dx + dy * dy;
    if (squared < best.residual) best = {px, py, squared};
    if (!(squared > kConverged * kConverged)) break;  // converged (or not a number)
    px = qx;
    py = qy;
  }
  best.residual = std::sqrt(best.residual);
  return best;
}

double ErrorAt(const Side &side, const Grid &grid, double x, double y) {
  double error;
  side.errors.Sample(grid.FlowX(x), grid.FlowY(y), &error);
  return error;
}

// The pixel of a side for output pixel (x, y): searched from the zero-motion
// start and, unless that finds a pixel the other frame sees well, also from
// where the previous pixel of the row found its own (shifted by one); of the
// starts that find a source, the one whose pixel the other frame sees best
// wins. (Near the edge of a moving object the two can land on different
// sides of it.)
struct Pick {
  Found at;
  bool found;
  double error;  // forward-backward error at the pixel
};

Pick PickSource(const Side &side, const Grid &grid, double x, double y, const Pick *previous) {
  Pick best{Search(side, grid, x, y, x, y), false, 0};
  best.found = best.at.residual < kFoundWithin && grid.Contains(best.at.x, best.at.y);
  if (best.found) best.error = ErrorAt(side, grid, best.at.x, best.at.y);
  if (previous != nullptr && !(best.found && best.error < kWellSeen)) {
    Pick other{Search(side, grid, x, y, previous->at.x + 1, previous->at.y), false, 0};
    other.found = other.at.residual < kFoundWithin && grid.Contains(other.at.x, other.at.y);
    if (other.found) {
      other.error = ErrorAt(side, grid, other.at.x, other.at.y);
      if (!best.found || other.error < best.error) best = other;
    } else if (!best.found && other.at.residual < best.at.residual) {
      best = other;
    }
  }
  return best;
}

void SampleRgb(const uint8_t *frame, const Grid &grid, double x, double y, double *rgb) {
  x = x >= 0 ? (x <= grid.width - 1 ? x : grid.width - 1) : 0;
  y = y >= 0 ? (y <= grid.height - 1 ? y : grid.height - 1) : 0;
  const int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
  const double ax = x - ix, ay = y - iy;
  const int32_t x1 = std::min(ix + 1, grid.width - 1), y1 = std::min(iy + 1, grid.height - 1);
  const int64_t w = grid.width;
  const uint8_t *a = frame + 3 * (iy * w + ix), *b = frame + 3 * (iy * w + x1);
  const uint8_t *c = frame + 3 * (y1 * w + ix), *d = frame + 3 * (y1 * w + x1);
  const double w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay, w11 = ax * ay;
  for (int k = 0; k < 3; ++k) rgb[k] = w00 * a[k] + w10 * b[k] + w01 * c[k] + w11 * d[k];
}

double Visibility(double error) {
  const double r = error / kVisibilityScale;
  return std::max(kLeastVisibility, 1 / (1 + r * r));
}

// Rounded to the nearest byte (halves up), clamped; NaN gives 0.
uint8_t ToByte(double value) {
  if (!(value >= 0)) return 0;
  if (value >= 255) return 255;
  return static_cast<uint8_t>(value + 0.5);
}

}  // namespace

void InterpolateFrame(const InterpolationInput &input, uint8_t *out) {
  const int32_t fw = input.flowWidth, fh = input.flowHeight;
  const double scaleX = static_cast<double>(input.width / fw),
               scaleY = static_cast<double>(input.height / fh);
  const Grid grid{input.width, input.height, scaleX, scaleY, 1 / scaleX, 1 / scaleY};
  const int64_t flowPixels = static_cast<int64_t>(fw) * fh;
  // Column-major errors of both flows, then row-major copies of the flows
  // (four floats a pixel) and of the errors (two).
  std::unique_ptr<float[]> work(new float[8 * flowPixels]);
  float *errors = work.get(), *rows = work.get() + 2 * flowPixels;
  const FlowView f01{input.flow01, fw, fh}, f10{input.flow10, fw, fh};
  ForwardBackwardErrors(f01, f10, grid.scaleX, grid.scaleY, errors);
  ForwardBackwardErrors(f10, f01, grid.scaleX, grid.scaleY, errors + flowPixels);
  for (int64_t i = 0; i < 2 * flowPixels; ++i) errors[i] = std::min(errors[i], kLargeError);
  float *rows01 = rows, *rows10 = rows + 2 * flowPixels, *rowErrors = rows + 4 * flowPixels;
  ToRows(input.flow01, fw, fh, 2, rows01);
  ToRows(input.flow10, fw, fh, 2, rows10);
  ToRows(errors, fw, fh, 1, rowErrors);
  ToRows(errors + flowPixels, fw, fh, 1, rowErrors + flowPixels);

  const double t = input.t;
  const Side side0{input.frame0, {rows01, fw, fh}, {rowErrors, fw, fh}, t};
  const Side side1{input.frame1, {rows10, fw, fh}, {rowErrors + flowPixels, fw, fh}, 1 - t};
  const int64_t width = input.width;
  zk::ParallelFor(input.height, 1, [&](int64_t begin, int64_t end) {
    for (int64_t row = begin; row < end; ++row) {
      const double y = static_cast<double>(row);
      Pick last0{}, last1{};
      for (int64_t column = 0; column < width; ++column) {
        const double x = static_cast<double>(column);
        const Pick p0 = PickSource(side0, grid, x, y, column > 0 ? &last0 : nullptr);
        const Pick p1 = PickSource(side1, grid, x, y, column > 0 ? &last1 : nullptr);
        last0 = p0;
        last1 = p1;
        double w0 = p0.found ? (1 - t) * Visibility(p0.error) : 0;
        double w1 = p1.found ? t * Visibility(p1.error) : 0;
        if (!(w0 + w1 > 0)) {
          // No side finds a source: the nearest misses, by closeness in time.
          w0 = (1 - t) / (1 + p0.at.residual * p0.at.residual);
          w1 = t / (1 + p1.at.residual * p1.at.residual);
        }
        double c0[3] = {0, 0, 0}, c1[3] = {0, 0, 0};
        if (w0 > 0) SampleRgb(side0.frame, grid, p0.at.x, p0.at.y, c0);
        if (w1 > 0) SampleRgb(side1.frame, grid, p1.at.x, p1.at.y, c1);
        uint8_t *pixel = out + 3 * (row * width + column);
        const double sum = w0 + w1;
        if (!(sum > 0) || !std::isfinite(sum)) {
          // Not a number anywhere (the flows held some): the frames blended.
          SampleRgb(side0.frame, grid, x, y, c0);
          SampleRgb(side1.frame, grid, x, y, c1);
          for (int k = 0; k < 3; ++k) pixel[k] = ToByte((1 - t) * c0[k] + t * c1[k]);
          continue;
        }
        for (int k = 0; k < 3; ++k) pixel[k] = ToByte((w0 * c0[k] + w1 * c1[k]) / sum);
      }
    }
  });
}

}  // namespace zk::optical_flow
