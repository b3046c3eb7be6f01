// Passes of the fast flow solvers over whole planes, each split by rows over
// the worker pool (every output value depends only on the inputs, so the
// result is the same for any worker count): grey pictures at the flow's
// size, the halving pyramid, derivatives, the backward warp, the checkerboard
// split, and the flow scaled up between levels and into the result's
// column-major layout.
#pragma once

#include <cstdint>

#include "optical_flow/flow_planes.h"

namespace zk::optical_flow {

// Runs body(first, end) over [0, height) in chunks of whole rows of `width`
// pixels, about kPassPixels pixels a chunk: the split the fast passes share
// (a plane of fewer pixels is one chunk, run on the calling thread, where
// the pool's hand-over would cost more than the work).
constexpr int64_t kPassPixels = 4096;
void ForPlaneRows(int32_t height, int32_t width, void (*body)(void *, int32_t, int32_t),
                  void *context);
template <typename F>
void ForPlaneRows(int32_t height, int32_t width, F &&body) {
  ForPlaneRows(
      height, width,
      [](void *context, int32_t first, int32_t end) { (*static_cast<F *>(context))(first, end); },
      &body);
}

// The grey pictures of two frames of packed RGB bytes of src_width x
// src_height, (r + g + b) / 3 in [0, 255], at the size of `out` (both the
// same): resampled with a tent filter whose sample of output pixel j lies at
// (j + 1) / r - 1 in the source (r = out width / source width; the positions
// of zk_compute_of's resampling) and whose reach is max(1, 1 / r) source
// pixels, so that a smaller picture averages the pixels it stands for
// instead of skipping them. The same size converts pixel by pixel. Each
// scratch plane holds out's width x src_height.
void GreyPictures(const uint8_t *const rgb[2], int32_t src_width, int32_t src_height,
                  const Plane out[2], const Plane scratch[2]);

// The size of the next level of the halving pyramid: half of each side,
// rounded down, at least 1.
inline int32_t HalfExtent(int32_t extent) { return extent > 1 ? extent / 2 : 1; }

// Each out (HalfExtent of in's sides) = its `in` filtered by (1, 3, 3, 1) / 8
// along each axis about the centre of each 2 x 2 block (clamped at the
// borders) and decimated, both pairs in one pass. `scratch` holds in's width
// x out's height.
void HalvePlanes(const Plane in[2], const Plane out[2], const Plane &scratch);

// Each out = its in blurred by (1, 2, 1) / 4 along each axis (the scratch
// planes of their size hold the first pass).
void SoftenPlanes(const Plane in[2], const Plane out[2], const Plane scratch[2]);

// The derivatives of `in` with the fourth-order taps (clamped borders): dx,
// dy, and the second derivatives dxx = d/dx dx, dxy = d/dy dx, dyy = d/dy dy.
// Any output may be null (with those derived from it).
struct Derivatives {
  Plane dx, dy, dxx, dxy, dyy;
};
void Differentiate(const Plane &in, const Derivatives &out);
// Row y of dx and dy of `in` (reading its rows y - 2 to y + 2), and row y of
// dxx, dxy, dyy from dx and dy (their rows y - 2 to y + 2).
void DifferentiateRow(const Plane &in, const Derivatives &out, int32_t y);
void DifferentiateAgainRow(const Derivatives &d, int32_t y);

// out(x, y) = moving sampled bilinearly at (x + u, y + v) where that lies in
// the plane (borders included), reference(x, y) elsewhere; the whole plane
// or row y.
void WarpPlane(const Plane &moving, const Plane &reference, const Plane &u, const Plane &v,
               const Plane &out);
void WarpRow(const Plane &moving, const Plane &reference, const Plane &u, const Plane &v,
             const Plane &out, int32_t y);

// Natural layout to checkerboard and back; Merge adds the checkerboard
// `increment` to `plane` (and to its checkerboard copy when given).
void SplitPlane(const Plane &in, const CheckerPlane &out);
void AddChecker(const CheckerPlane &increment, const Plane &plane, const CheckerPlane *copy);
// The same for row y.
void SplitRow(const Plane &in, const CheckerPlane &out, int32_t y);
void AddCheckerRow(const CheckerPlane &increment, const Plane &plane, const CheckerPlane *copy,
                   int32_t y);
// Sets every pixel of the checkerboard plane to `value` (the spares stay 0).
void FillChecker(const CheckerPlane &plane, float value);

// (u, v) of a level brought to the next finer one (of fine's size, twice
// the pixels up to rounding): fine pixel x stands at (x + 0.5) / 2 - 0.5 in
// the coarse field, sampled bilinearly (the edge beyond it), and the values
// are doubled.
void DoubleFlow(const Plane &u, const Plane &v, const Plane &fine_u, const Plane &fine_v);

// Writes (u, v) in the result's layout: (u, v) pairs in column-major pixel
// order, of u's size, or of (u, v) doubled as DoubleFlow does to width x
// height.
void WriteColumnMajor(const Plane &u, const Plane &v, float *out);
void WriteDoubledColumnMajor(const Plane &u, const Plane &v, int32_t width, int32_t height,
                             float *out);

// The reverse for a starting field: a width x height column-major buffer
// (values that are not finite count as 0) averaged down to the planes' size
// (whole factors of the buffer's) and divided by the factor.
void ReadColumnMajor(const float *buffer, int32_t width, int32_t height, int32_t factor,
                     const Plane &u, const Plane &v);

}  // namespace zk::optical_flow
