// Fixed filters of the flow solver: the 7-tap Gaussian, the fourth-order
// derivative, forward differences and grey conversion.
#pragma once

#include <cstdint>

#include "optical_flow/of_image.h"

namespace optical_flow {

// The smoothing kernel: exp(-i^2 / 2) for i = -3..3, normalised to sum 1.
// Computed once; shared read-only by every call.
const double *SmoothingKernel();

// Horizontal pass of the pair smoothing: every output is cleared, then
// receives sum_i kernel[i + 3] * source(clamp(x + i), y).
void GaussianSmoothPairHorizontal(const double *sourceA, double *temporaryA, const double *sourceB,
                                  double *temporaryB, int32_t width, int32_t height,
                                  int32_t channels);
// Vertical pass of the pair smoothing, the same along columns.
void GaussianSmoothPairVertical(const double *temporaryA, double *destinationA,
                                const double *temporaryB, double *destinationB, int32_t width,
                                int32_t height, int32_t channels);

// Fourth-order central differences (1, -8, 0, 8, -1) / 12 with clamped
// borders, along rows (X) or columns (Y). `out` takes the source's shape.
void DerivativeFilterX(const OFImage<double> &source, OFImage<double> &out);
void DerivativeFilterY(const OFImage<double> &source, OFImage<double> &out);

// out(x, y) = source(x + 1, y) - source(x, y); the last column is 0 (X), and
// the same along columns with the last row 0 (Y).
void ForwardDifferenceX(const OFImage<double> &source, OFImage<double> &out);
void ForwardDifferenceY(const OFImage<double> &source, OFImage<double> &out);

// One-channel image holding the mean of each pixel's channels (a deep copy
// for a one-channel source).
void ChannelMean(const OFImage<double> &source, OFImage<double> &out);

}  // namespace optical_flow
