// Plane-to-plane motions of the region tracker as 3x3 homographies: the
// matrix of every motion model, its application to a point, normalisation
// and the tests that make a matrix usable for a tracked region.
#pragma once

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

}  // namespace zk::tracking
