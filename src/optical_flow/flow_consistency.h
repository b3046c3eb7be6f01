// Forward-backward consistency of a pair of flow fields: how far a pixel
// ends up from where it started when it follows the forward flow and then the
// backward flow from where it landed. Small where both frames see the pixel;
// large where it is hidden in the second frame (the backward flow there
// belongs to whatever covers it) or the flow is wrong.
#pragma once

#include <cstdint>

namespace zk::optical_flow {

// A flow buffer in the exports' layout: (u, v) float pairs in column-major
// pixel order, pair 2 * (x * height + y) for column x, row y.
struct FlowView {
  const float *uv;
  int32_t width, height;

  // Bilinear sample at (x, y) in the field's own pixels. Positions off the
  // field give its nearest edge, as the solver's sampling rule (corners
  // clamped to the field, fractions to [0, 1]) does; the position is clamped
  // first, so any value (NaN counts as 0) is safe.
  void Sample(double x, double y, double *u, double *v) const {
    x = x >= 0 ? (x <= width - 1 ? x : width - 1) : 0;
    y = y >= 0 ? (y <= height - 1 ? y : height - 1) : 0;
    int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    double fx = x - ix, fy = y - iy;
    fx = fx < 0 ? 0 : (fx > 1 ? 1 : fx);
    fy = fy < 0 ? 0 : (fy > 1 ? 1 : fy);
    const int32_t x0 = Clamp(ix, width), x1 = Clamp(ix + 1, width);
    const int32_t y0 = Clamp(iy, height), y1 = Clamp(iy + 1, height);
    const float *a = uv + 2 * (static_cast<int64_t>(x0) * height + y0);
    const float *b = uv + 2 * (static_cast<int64_t>(x1) * height + y0);
    const float *c = uv + 2 * (static_cast<int64_t>(x0) * height + y1);
    const float *d = uv + 2 * (static_cast<int64_t>(x1) * height + y1);
    const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    *u = w00 * a[0] + w10 * b[0] + w01 * c[0] + w11 * d[0];
    *v = w00 * a[1] + w10 * b[1] + w01 * c[1] + w11 * d[1];
  }
  // Whether (x, y) lies on the field, borders included (false for NaN).
  bool Contains(double x, double y) const {
    return x >= 0 && x <= width - 1 && y >= 0 && y <= height - 1;
  }
  static int32_t Clamp(int32_t i, int32_t extent) {
    return i < 0 ? 0 : (i >= extent ? extent - 1 : i);
  }
};

// errors[x * height + y] = |f(p) + b(p + f(p))| for every pixel p = (x, y)
// of the forward field f (b, the backward field, sampled bilinearly), with
// both components multiplied by (scaleX, scaleY) first, so that the error is
// measured in pixels of a grid that many times finer; +infinity where
// p + f(p) leaves the field or a value is not finite. Both fields have the
// same size. Columns run over the library's worker pool; every value depends
// only on the inputs, so the result is the same for any worker count.
void ForwardBackwardErrors(const FlowView &forward, const FlowView &backward, double scaleX,
                           double scaleY, float *errors);

}  // namespace zk::optical_flow
