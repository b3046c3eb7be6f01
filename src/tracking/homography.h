// Plane-to-plane motions of the region tracker as 3x3 homographies: the
// matrix of every motion model, its application to a point, normalisation,
// the tests that make a matrix usable for a tracked region, the change to a
// pyramid level's pixels, and the exponential map that turns a step of the
// perspective minimisation into a matrix.
#pragma once

#include <Eigen/Core>
#include <cstdint>

#include "zk.hpp"

namespace zk::tracking {

// The pure 3x3 helpers are the public ones of zk.hpp, shared with the tool:
// the row-major Homography, IdentityHomography, MapPoint, Compose (b applied
// first), Invert, NormaliseHomography and ModeHomography.
using zk::Compose;
using zk::Homography;
using zk::IdentityHomography;
using zk::Invert;
using zk::MapPoint;
using zk::ModeHomography;
using zk::NormaliseHomography;

// True when `h` is finite, can be normalised, and maps each corner of the
// box [x0, x1] x [y0, y1] in front of the line at infinity with the
// orientation kept (a positive Jacobian determinant there): a view of the
// region that tracking can start from or end on.
bool UsableForBox(const Homography &h, double x0, double y0, double x1, double y1);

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
