#include "support/plane_views.h"

#include <cmath>
#include <random>

namespace zk::test {

namespace {

using Matrix3x3 = std::array<std::array<double, 3>, 3>;

Matrix3x3 Product(const Matrix3x3 &a, const Matrix3x3 &b) {
  Matrix3x3 out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) out[r][c] += a[r][k] * b[k][c];
  return out;
}

Matrix3 Normalised(const Matrix3 &h) {
  Matrix3 out;
  for (int i = 0; i < 9; ++i) out[i] = h[i] / h[8];
  return out;
}

}  // namespace

Matrix3 ViewHomography(const PlaneView &view, double cx, double cy, double focal) {
  const double ax = view.tilt_x * M_PI / 180, ay = view.tilt_y * M_PI / 180;
  // Camera coordinates: X right, Y down, Z forward; the reference view puts
  // the plane at depth `focal`, so reference pixel (x, y) is the plane point
  // (x - cx, y - cy, focal). Turning the top edge away (larger Z for smaller
  // Y) is a rotation about X by -ax; turning the right edge away is one
  // about Y by -ay.
  const Matrix3x3 rx = {
      {{1, 0, 0}, {0, std::cos(ax), std::sin(ax)}, {0, -std::sin(ax), std::cos(ax)}}};
  const Matrix3x3 ry = {
      {{std::cos(ay), 0, -std::sin(ay)}, {0, 1, 0}, {std::sin(ay), 0, std::cos(ay)}}};
  const Matrix3x3 rot = Product(ry, rx);
  // Plane point P(q) = M q for the homogeneous reference pixel q; turned
  // about the plane centre C = (0, 0, focal): P' = R P + (I - R) C q3.
  const Matrix3x3 m = {{{1, 0, -cx}, {0, 1, -cy}, {0, 0, focal}}};
  Matrix3x3 turned = Product(rot, m);
  for (int r = 0; r < 3; ++r) turned[r][2] += ((r == 2 ? 1.0 : 0.0) - rot[r][2]) * focal;
  // Projection to pixels about the centre, then rotation, scale and shift.
  const double c = std::cos(view.rotation * M_PI / 180), s = std::sin(view.rotation * M_PI / 180);
  const double k = view.scale * focal;
  const Matrix3x3 screen = {
      {{k * c, -k * s, cx + view.dx}, {k * s, k * c, cy + view.dy}, {0, 0, 1}}};
  // Pixel = screen * (P'x / P'z, P'y / P'z, 1) = screen * diag(1, 1, ...) P'.
  const Matrix3x3 h = Product(screen, turned);
  return Normalised(
      {h[0][0], h[0][1], h[0][2], h[1][0], h[1][1], h[1][2], h[2][0], h[2][1], h[2][2]});
}

PlaneView Between(const PlaneView &a, const PlaneView &b, double t) {
  auto mix = [t](double p, double q) { return p + (q - p) * t; };
  return {mix(a.tilt_x, b.tilt_x), mix(a.tilt_y, b.tilt_y), mix(a.rotation, b.rotation),
          mix(a.scale, b.scale),   mix(a.dx, b.dx),         mix(a.dy, b.dy)};
}

void MapThrough(const Matrix3 &h, double x, double y, double *ox, double *oy) {
  const double w = h[6] * x + h[7] * y + h[8];
  *ox = (h[0] * x + h[1] * y + h[2]) / w;
  *oy = (h[3] * x + h[4] * y + h[5]) / w;
}

Matrix3 Multiply(const Matrix3 &a, const Matrix3 &b) {
  Matrix3 out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) out[3 * r + c] += a[3 * r + k] * b[3 * k + c];
  return out;
}

Matrix3 Inverse(const Matrix3 &h) {
  const Matrix3 adj = {
      h[4] * h[8] - h[5] * h[7], h[2] * h[7] - h[1] * h[8], h[1] * h[5] - h[2] * h[4],
      h[5] * h[6] - h[3] * h[8], h[0] * h[8] - h[2] * h[6], h[2] * h[3] - h[0] * h[5],
      h[3] * h[7] - h[4] * h[6], h[1] * h[6] - h[0] * h[7], h[0] * h[4] - h[1] * h[3]};
  return Normalised(adj);
}

double CornerError(const Matrix3 &estimate, const Matrix3 &truth, double x0, double y0, double x1,
                   double y1) {
  const double corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  double total = 0;
  for (const auto &p : corners) {
    double ex, ey, tx, ty;
    MapThrough(estimate, p[0], p[1], &ex, &ey);
    MapThrough(truth, p[0], p[1], &tx, &ty);
    total += std::hypot(ex - tx, ey - ty);
  }
  return total / 4;
}

std::vector<uint8_t> RenderPlane(const WaveTexture &texture, int width, int height,
                                 const Matrix3 &view, const Lighting &lighting) {
  const Matrix3 back = Inverse(view);
  std::mt19937 rng(lighting.seed);
  std::normal_distribution<double> noise(0, lighting.noise > 0 ? lighting.noise : 1);
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double sx, sy;
      MapThrough(back, x, y, &sx, &sy);
      const double t = width > 1 ? static_cast<double>(x) / (width - 1) : 0;
      const double gain = lighting.gain_left + (lighting.gain_right - lighting.gain_left) * t;
      uint8_t *pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      const double grey = texture.Grey() ? texture.At(sx, sy) : 0;
      for (int c = 0; c < 3; ++c) {
        double b = gain * (texture.Grey() ? grey : texture.At(sx, sy, c)) + lighting.offset;
        if (lighting.noise > 0) b += noise(rng);
        pixel[c] = ToByte(b);
      }
    }
  return rgb;
}

WaveTexture PlaneTexture(uint32_t seed) {
  WaveDraw draw;
  draw.seed = seed;
  draw.count = 16;
  draw.shortest = 12;
  draw.longest = 64;
  draw.log_spaced = true;
  draw.amplitude = WaveDraw::Amplitude::kRootOfWavelength;
  draw.channel_phase = 0;
  return WaveTexture(RandomWaves(draw), 0.45);
}

}  // namespace zk::test
