// Plane-to-plane motions of the region tracker as 3x3 homographies: the
// matrix of every motion model, its application to a point, normalisation,
// the tests that make a matrix usable for a tracked region, the change to a
// pyramid level's pixels, and the exponential map that turns a step of the
// perspective minimisation into a matrix.
#pragma once

#include <Eigen/Core>
#include <array>
#include <cstdint>

namespace zk::tracking {

// Row-major 3x3 matrix mapping a reference position (x along columns, y along
// rows) to (h0 x + h1 y + h2, h3 x + h4 y + h5) / (h6 x + h7 y + h8).
using Homography = std::array<double, 9>;

Homography IdentityHomography();

// Where `h` maps (x, y); false (outputs untouched) when the point maps to the
// line at infinity or behind it (denominator not above 0) or to a value that
// is not finite.
bool MapPoint(const Homography &h, double x, double y, double *ox, double *oy);

// a * b: b applied first.
Homography Compose(const Homography &a, const Homography &b);

// The inverse scaled so that element 8 is 1; false when `h` is singular or
// the inverse cannot be scaled that way.
bool Invert(const Homography &h, Homography *inverse);

// Scales `h` so that element 8 is 1; false (h untouched) when an element is
// not finite or element 8 is 0.
bool NormaliseHomography(Homography *h);

// True when `h` is finite, can be normalised, and maps each corner of the
// box [x0, x1] x [y0, y1] in front of the line at infinity with the
// orientation kept (a positive Jacobian determinant there): a view of the
// region that tracking can start from or end on.
bool UsableForBox(const Homography &h, double x0, double y0, double x1, double y1);

// The motion of a zk_track mode as a homography, from its four outputs, about
// the centre (width / 2, height / 2) in integer division: mode 1 rigid (aux_a
// the angle), modes 2 and 3 the linear part [[1 + aux_a, -aux_b], [aux_b,
// 1 + aux_a]], any other mode the translation (dx, dy).
Homography ModeHomography(int32_t mode, int32_t width, int32_t height, float dx, float dy,
                          float aux_a, float aux_b);

// Pixel coordinates of pyramid level `level` (each level halving the one
// before) from full-resolution ones: a level-L pixel covers 2^L
// full-resolution pixels, so x_L = (x + 0.5) / 2^L - 0.5. FromPyramidLevel
// is the way back.
Homography ToPyramidLevel(int level);
Homography FromPyramidLevel(int level);

// outer * h * inner: `h` expressed in other coordinates.
Homography Conjugate(const Homography &outer, const Homography &h, const Homography &inner);

// The sum of d[k] times the k-th generator of the 3x3 matrices with zero
// trace, k = 0 to 7: the translations along x and y, the two shears, the two
// diagonal stretches and the two perspective terms.
Eigen::Matrix3d MotionGenerators(const double *d);

// The matrix exponential by scaling and squaring of a Taylor series.
Eigen::Matrix3d MatrixExponential(const Eigen::Matrix3d &m);

// The elements of `m` in row-major order.
Homography ToHomography(const Eigen::Matrix3d &m);

}  // namespace zk::tracking
