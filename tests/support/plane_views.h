// A textured plane seen by a camera: the homographies of known views (tilts,
// rotation, scale and shift about a centre) and frames rendered through them,
// with a brightness ramp and noise. Like the other synthetic pictures, a frame
// samples the texture at the exact position the inverse view gives, so no
// rendered frame is resampled.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/textures.h"

namespace zk::test {

// Row-major 3x3 matrix: (x, y) -> (h0 x + h1 y + h2, h3 x + h4 y + h5) /
// (h6 x + h7 y + h8).
using Matrix3 = std::array<double, 9>;

// One view of the plane, relative to the reference view (which looks at it
// square on): the plane turned by `tilt_x` degrees about the horizontal axis
// through the centre (the top edge moving away for positive values) and by
// `tilt_y` degrees about the vertical one (the right edge moving away),
// seen by a camera of focal length `focal` pixels; then the picture rotated by
// `rotation` degrees (clockwise on screen, since y points down), scaled by
// `scale` about the centre and shifted by (dx, dy).
struct PlaneView {
  double tilt_x = 0, tilt_y = 0, rotation = 0, scale = 1, dx = 0, dy = 0;
};

// The homography of `view` about the centre (cx, cy), scaled so that element
// 8 is 1.
Matrix3 ViewHomography(const PlaneView &view, double cx, double cy, double focal);

// A view blended between two: every field linearly, t from 0 (`a`) to 1 (`b`).
PlaneView Between(const PlaneView &a, const PlaneView &b, double t);

// Where `h` maps (x, y).
void MapThrough(const Matrix3 &h, double x, double y, double *ox, double *oy);
Matrix3 Multiply(const Matrix3 &a, const Matrix3 &b);  // b applied first
Matrix3 Inverse(const Matrix3 &h);                     // element 8 scaled to 1

// Mean distance between where `estimate` and `truth` put the four corners
// (x0, y0), (x1, y0), (x1, y1), (x0, y1).
double CornerError(const Matrix3 &estimate, const Matrix3 &truth, double x0, double y0, double x1,
                   double y1);

// What a rendered frame adds to the texture: the brightness b of the texture
// becomes gain(x) * b + offset with the gain ramping linearly from
// `gain_left` at the first column to `gain_right` at the last, then Gaussian
// noise of `noise` (in units of full brightness, 1/255 being one level) is
// added to every byte, drawn from a generator seeded with `seed`.
struct Lighting {
  double gain_left = 1, gain_right = 1, offset = 0, noise = 0;
  uint32_t seed = 1;
};

// Packed RGB frame of width x height showing `texture` on the plane through
// `view` (reference pixel -> frame pixel): pixel (x, y) takes the texture at
// the reference position the inverse of `view` gives.
std::vector<uint8_t> RenderPlane(const WaveTexture &texture, int width, int height,
                                 const Matrix3 &view, const Lighting &lighting = {});

// The multi-scale grey texture of the perspective tests: plane waves whose
// wavelengths spread evenly in log from 12 to 64 pixels, longer ones stronger,
// so that the texture holds detail at every scale a view can show.
WaveTexture PlaneTexture(uint32_t seed = 5);

}  // namespace zk::test
