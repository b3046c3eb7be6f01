// How far a tracking result can be trusted: the zero-mean normalised
// cross-correlation between the region of the reference and the current
// frame read at the tracked positions.
#pragma once

#include <cstdint>

#include "tracking/homography.h"
#include "tracking/track_image.h"

namespace zk::tracking {

// The box [x0, x1) x [y0, y1) that holds every mask pixel above 0.5; empty
// (x1 <= x0) when there is none.
struct MaskBox {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Widens the box by the pixels [first, last) of row r.
  void AddRow(int32_t r, int32_t first, int32_t last);
};

// The first and one past the last column of a packed row of mask values
// (never negative) above 0.5; first == last when there is none. Vectorised.
void MaskRowExtent(const float *row, int32_t cols, int32_t *first, int32_t *last);

// Running sums of (reference, current) pairs, shifted by the first pair,
// which keeps the variances exact enough in double precision for any region
// a frame holds.
struct PairSums {
  int64_t n = 0;
  double shift_a = 0, shift_b = 0;
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  float a_min = 0, a_max = 0, b_min = 0, b_max = 0;
};

// Over the pixels of `mask` above 0.5, pairs the value of `reference` at the
// pixel with the bilinear value of `current` (at or beyond the last row or
// column, that row or column with full weight) where
// `motion` maps the pixel; a pixel mapped outside [0, cols) x [0, rows), or
// not mapped at all, pairs with 0, as the pattern samplers do. All three
// images are one-channel and of the same size. Returns the correlation of the
// pairs in [-1, 1]; not a number when the reference values are all equal
// (this includes fewer than two pixels); 0 when the reference values vary but
// the current ones are all equal (nothing there resembles the pattern).
// `box`, when given, must hold every mask pixel above 0.5; only it is read.
double RegionConfidence(const TrackImage &reference, const TrackImage &current,
                        const TrackImage &mask, const Homography &motion,
                        const MaskBox *box = nullptr);

}  // namespace zk::tracking
