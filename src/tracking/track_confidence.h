// How far a tracking result can be trusted: the zero-mean normalised
// cross-correlation between the region of the reference and the current
// frame read at the tracked positions.
#pragma once

#include "tracking/homography.h"
#include "tracking/track_image.h"

namespace libmv {

// Over the pixels of `mask` above 0.5, pairs the value of `reference` at the
// pixel with the bilinear value of `current` (InterpolateBilinear) where
// `motion` maps the pixel; a pixel mapped outside [0, cols) x [0, rows), or
// not mapped at all, pairs with 0, as the pattern samplers do. All three
// images are one-channel and of the same size. Returns the correlation of the
// pairs in [-1, 1]; not a number when the reference values are all equal
// (this includes fewer than two pixels); 0 when the reference values vary but
// the current ones are all equal (nothing there resembles the pattern).
double RegionConfidence(const TrackImage &reference, const TrackImage &current,
                        const TrackImage &mask, const Homography &motion);

}  // namespace libmv
