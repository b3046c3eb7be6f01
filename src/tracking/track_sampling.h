// Bilinear reading, mask points, the pattern samplers of the three motion
// models and the two correlation measures of the region tracker.
#pragma once

#include "tracking/region_blur.h"
#include "tracking/track_image.h"

namespace zk::tracking {

// Bilinear value of `channel` at row position y and column position x. Each
// axis takes i = trunc(p): below 0 it clamps to the first pixel, above n - 2
// to the last (full weight), otherwise it blends i and i + 1 with the lower
// weight (i + 1) - p. Formed in double, returned as a float.
float InterpolateBilinear(const TrackImage &image, float y, float x, int32_t channel);

// Replaces `points` with the pixels whose channel-0 value exceeds 0.5, in
// row-major order.
void CollectMaskPoints(const TrackImage &mask, PatternPoints *points);

// Each sampler replaces `samples` with one sample per point of the 3-channel
// `image` at the point's moved position, or (0, 0, 0) where that position is
// not inside [0, cols) x [0, rows).
//
// Translation: (c + dx, r + dy).
void SamplePatternShifted(const TrackImage &image, const PatternPoints &points, double dx,
                          double dy, PatternSamples *samples);
// Rotation by params[2] radians about (cx, cy), then shift (params[0], params[1]).
void SamplePatternRigid(const TrackImage &image, const PatternPoints &points, float cx, float cy,
                        const double *params, PatternSamples *samples);
// Linear part [[1 + a, -b], [b, 1 + a]] about (cx, cy), then shift (tx, ty);
// params = (tx, ty, a, b), taken in single precision.
void SamplePatternSimilarity(const TrackImage &image, const PatternPoints &points, float cx,
                             float cy, const double *params, PatternSamples *samples);

// The same samplers on a RegionBlur: first the rectangle of pixels the
// sampler reads is covered (with `margin` pixels around it, room for the
// next steps of a minimisation) unless it already is, then the samples are
// those of the sampler above on the full blurred image.
void SamplePatternShifted(RegionBlur *image, const PatternPoints &points, double dx, double dy,
                          PatternSamples *samples, int32_t margin);
void SamplePatternRigid(RegionBlur *image, const PatternPoints &points, float cx, float cy,
                        const double *params, PatternSamples *samples, int32_t margin);
void SamplePatternSimilarity(RegionBlur *image, const PatternPoints &points, float cx, float cy,
                             const double *params, PatternSamples *samples, int32_t margin);

// The bounding box of the mask pixels above 0.5 (empty without any).
TrackRect MaskBounds(const TrackImage &mask);

// Pearson correlation of the value components over the shorter list's length;
// not a number for a constant list or an empty one.
double PatternCorrelation(const PatternSamples &a, const PatternSamples &b);

// Normalised cross-correlation of the (2 half_rows + 1) x (2 half_cols + 1)
// windows centred on (c1x, c1y) of image1 and (c2x, c2y) of image2, channel 0.
// Pairs with a pixel outside either image are skipped; the count normalising
// the sums is the whole window's.
double WindowCorrelation(const TrackImage &image1, const TrackImage &image2, int32_t c1x,
                         int32_t c1y, int32_t c2x, int32_t c2y, int32_t half_rows,
                         int32_t half_cols);

}  // namespace zk::tracking
