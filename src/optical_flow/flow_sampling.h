// Sampling operations of the flow solver on raw element arrays (row-major,
// channels interleaved; see OFImage). All arithmetic is in doubles.
#pragma once

#include <cstdint>
#include <vector>

namespace zk::optical_flow {

// Width (or height) of an array resampled by `ratio`: truncated toward zero.
inline int32_t ScaledExtent(int32_t extent, double ratio) {
  return static_cast<int32_t>(extent * ratio);
}

// Adds the bilinear sample of `array` at (x, y) to the `channels` values of
// `pixel` (which is not cleared). Corners are clamped to the array and the
// fractions to [0, 1], so positions left of or above the array give the edge.
void SampleBilinear(const double *array, int32_t width, int32_t height, int32_t channels, double x,
                    double y, double *pixel);

// Fills `destination` (ScaledExtent(width) x ScaledExtent(height) x channels)
// with samples of `source` at ((j + 1) / ratio - 1, (i + 1) / ratio - 1).
void ResampleByRatio(const double *source, double *destination, int32_t width, int32_t height,
                     int32_t channels, double ratio);

// Resamples two equally shaped arrays to newWidth x newHeight in one pass.
// The destinations must be zero-filled by the caller.
void ResamplePairToSize(const double *sourceA, double *destinationA, const double *sourceB,
                        double *destinationB, int32_t width, int32_t height, int32_t channels,
                        int32_t newWidth, int32_t newHeight);

// Backward warp: output(x, y) = moving sampled at (x + u, y + v) where that
// lies inside the array (borders included), otherwise reference(x, y).
// u and v are one-channel arrays of the same width and height.
void WarpByFlow(double *output, const double *reference, const double *moving, const double *u,
                const double *v, int32_t width, int32_t height, int32_t channels);

// A subset of an image's channels, in increasing order.
struct ChannelList {
  std::vector<int32_t> index;
};

// WarpByFlow for the listed channels only, with the same arithmetic; the
// other channels of `output` are left as they are (the solver keeps them
// zero, which is what the full warp gives for channels that are zero in both
// images).
void WarpChannels(double *output, const double *reference, const double *moving, const double *u,
                  const double *v, int32_t width, int32_t height, int32_t channels,
                  const ChannelList &list);

}  // namespace zk::optical_flow
