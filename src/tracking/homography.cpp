#include "tracking/homography.h"

#include <Eigen/Dense>
#include <cmath>

namespace zk::tracking {

Homography IdentityHomography() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

bool MapPoint(const Homography &h, double x, double y, double *ox, double *oy) {
  const double w = h[6] * x + h[7] * y + h[8];
  if (!(w > 0)) return false;
  const double mx = (h[0] * x + h[1] * y + h[2]) / w;
  const double my = (h[3] * x + h[4] * y + h[5]) / w;
  if (!std::isfinite(mx) || !std::isfinite(my)) return false;
  *ox = mx;
  *oy = my;
  return true;
}

Homography Compose(const Homography &a, const Homography &b) {
  Homography out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
  return out;
}

bool Invert(const Homography &h, Homography *inverse) {
  // The adjugate; the determinant only decides whether there is an inverse,
  // since the result is scaled afterwards.
  Homography adj = {
      h[4] * h[8] - h[5] * h[7], h[2] * h[7] - h[1] * h[8], h[1] * h[5] - h[2] * h[4],
      h[5] * h[6] - h[3] * h[8], h[0] * h[8] - h[2] * h[6], h[2] * h[3] - h[0] * h[5],
      h[3] * h[7] - h[4] * h[6], h[1] * h[6] - h[0] * h[7], h[0] * h[4] - h[1] * h[3]};
  const double det = h[0] * adj[0] + h[1] * adj[3] + h[2] * adj[6];
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return false;
  if (!NormaliseHomography(&adj)) return false;
  *inverse = adj;
  return true;
}

bool NormaliseHomography(Homography *h) {
  for (double v : *h)
    if (!std::isfinite(v)) return false;
  const double last = (*h)[8];
  if (last == 0) return false;
  Homography scaled;
  for (int i = 0; i < 9; ++i) scaled[i] = (*h)[i] / last;
  for (double v : scaled)
    if (!std::isfinite(v)) return false;
  scaled[8] = 1;
  *h = scaled;
  return true;
}

bool UsableForBox(const Homography &h, double x0, double y0, double x1, double y1) {
  Homography n = h;
  if (!NormaliseHomography(&n)) return false;
  const double corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const auto &p : corners) {
    const double x = p[0], y = p[1];
    const double w = n[6] * x + n[7] * y + n[8];
    if (!(w > 0)) return false;
    const double mx = (n[0] * x + n[1] * y + n[2]) / w;
    const double my = (n[3] * x + n[4] * y + n[5]) / w;
    // d(mx, my)/d(x, y) at the corner.
    const double a = (n[0] - mx * n[6]) / w, b = (n[1] - mx * n[7]) / w;
    const double c = (n[3] - my * n[6]) / w, d = (n[4] - my * n[7]) / w;
    const double det = a * d - b * c;
    if (!std::isfinite(mx) || !std::isfinite(my) || !(det > 0) || !std::isfinite(det)) return false;
  }
  return true;
}

Homography ModeHomography(int32_t mode, int32_t width, int32_t height, float dx, float dy,
                          float aux_a, float aux_b) {
  const double cx = width / 2, cy = height / 2;
  double a = 1, b = 0;
  if (mode == 1) {
    a = std::cos(aux_a);
    b = std::sin(aux_a);
  } else if (mode == 2 || mode == 3) {
    a = 1.0 + aux_a;
    b = aux_b;
  }
  // p -> A (p - c) + c + d.
  return {a, -b, cx - a * cx + b * cy + dx, b, a, cy - b * cx - a * cy + dy, 0, 0, 1};
}

Homography ToPyramidLevel(int level) {
  const double f = 1.0 / (1 << level), o = (f - 1) / 2;
  return {f, 0, o, 0, f, o, 0, 0, 1};
}

Homography FromPyramidLevel(int level) {
  const double f = 1 << level, o = (f - 1) / 2;
  return {f, 0, o, 0, f, o, 0, 0, 1};
}

Homography Conjugate(const Homography &outer, const Homography &h, const Homography &inner) {
  return Compose(outer, Compose(h, inner));
}

Eigen::Matrix3d MotionGenerators(const double *d) {
  Eigen::Matrix3d m;
  m << d[4], d[2], d[0], d[3], -d[4] - d[5], d[1], d[6], d[7], d[5];
  return m;
}

Eigen::Matrix3d MatrixExponential(const Eigen::Matrix3d &m) {
  double norm = m.cwiseAbs().rowwise().sum().maxCoeff();
  int squarings = 0;
  while (norm > 0.5 && squarings < 64) {
    norm /= 2;
    ++squarings;
  }
  const Eigen::Matrix3d a = m / std::ldexp(1.0, squarings);
  Eigen::Matrix3d term = Eigen::Matrix3d::Identity(), sum = Eigen::Matrix3d::Identity();
  for (int i = 1; i <= 10; ++i) {
    term = term * a / i;
    sum += term;
  }
  for (int i = 0; i < squarings; ++i) sum = sum * sum;
  return sum;
}

Homography ToHomography(const Eigen::Matrix3d &m) {
  return {m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)};
}

}  // namespace zk::tracking
