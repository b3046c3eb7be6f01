// Fixed filters of the flow solver: the 7-tap Gaussian, the fourth-order
// derivative, forward differences and grey conversion.
#pragma once

#include <cstdint>

#include "optical_flow/flow_image.h"
#include "optical_flow/flow_sampling.h"

namespace zk::optical_flow {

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

// The fourth-order central difference, taps at offsets -2 to 2; the fast
// solvers differentiate their single-precision planes with the same taps.
inline constexpr double kDerivativeTaps[5] = {1.0 / 12, -8.0 / 12, 0.0, 8.0 / 12, -1.0 / 12};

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

}  // namespace zk::optical_flow

namespace zk::optical_flow {

// The solver's fast forms of the filters above. Each output value is
// computed with exactly the operations, in the same order, as the plain
// filters; the border clamping moves out of the interior loops, which run
// over whole rows. They fill the listed channels; the others receive the
// filtered values too wherever a whole row is processed, so the caller
// keeps the unlisted channels at +0 in the source (they then stay +0).
// Smoothing: horizontal pass into `temporary`, vertical pass into `out`,
// all three arrays of the same shape.
void SmoothChannels(const double *source, double *temporary, double *out, int32_t width,
                    int32_t height, int32_t channels, const ChannelList &list);
// Derivative filters into images already shaped like the source.
void DerivativeChannelsX(const OFImage<double> &source, OFImage<double> &out,
                         const ChannelList &list);
void DerivativeChannelsY(const OFImage<double> &source, OFImage<double> &out,
                         const ChannelList &list);

}  // namespace zk::optical_flow
