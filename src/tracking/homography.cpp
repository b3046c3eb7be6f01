/*
 * Carries a homography between the tracker's coordinate systems and builds its updates. Track
 * checks the start and the result against the region's box and conjugates the estimate into each
 * level and back; Minimise composes exponentials of zero-trace matrices onto it. The functions
 * share no state.
 */
#include "tracking/homography.h"

#include <Eigen/Dense>
#include <cmath>

namespace zk::tracking {

bool UsableForBox(const Homography &h, double x0, double y0, double x1, double y1) {
  Homography n = h;
  if (!NormaliseHomography(&n)) return false;
  const double corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const auto &p : corners) {
    const double x = p[0], y = p[1];
    const double w = n[6] * x + n[7] * y + n[8];
    // Negated so that NaN fails too.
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

// At level 2, f = 0.25 and o = -0.375, so x = 1.5, the centre of pixels 0 to 3, maps to 0.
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
  // The diagonal sums to zero, so the exponential has determinant 1 and a step stays invertible.
  m << d[4], d[2], d[0], d[3], -d[4] - d[5], d[1], d[6], d[7], d[5];
  return m;
}

Eigen::Matrix3d MatrixExponential(const Eigen::Matrix3d &m) {
  double norm = m.cwiseAbs().rowwise().sum().maxCoeff();
  int squarings = 0;
  // The cap ends the loop for an infinite norm.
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
  // Undoes the scaling: norm 3 is halved three times to 0.375, so the sum is squared three times.
  for (int i = 0; i < squarings; ++i) sum = sum * sum;
  return sum;
}

Homography ToHomography(const Eigen::Matrix3d &m) {
  return {m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)};
}

}  // namespace zk::tracking
