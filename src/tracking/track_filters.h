// Gaussian kernels, separable convolution, blur with derivatives, halving and
// the three-level pyramid of the region tracker.
#pragma once

#include <Eigen/Core>
#include <array>

#include "tracking/track_image.h"

namespace zk::tracking {

// Odd-length kernel; element h of a kernel of length 2h + 1 is the centre tap.
using TrackKernel = Eigen::VectorXd;

// The normalised Gaussian of `sigma` and its derivative, scaled so that a ramp
// of slope 1 answers 1.
void MakeGaussianKernels(double sigma, TrackKernel *kernel, TrackKernel *derivative);

// out(r, c) = sum over k = -h..h, 0 <= c + k < cols, of in(r, c + k) * K[h - k],
// read from channel 0 of `in`, summed in double in increasing k, stored as a
// float. plane -1 resizes `out` to in's rows x cols x 1 and writes channel 0;
// plane >= 0 writes that channel of an `out` already of in's rows and columns.
// Kernels of half width 1 to 7 run on unrolled loops with identical results.
void ConvolveRows(const TrackImage &in, const TrackKernel &kernel, TrackImage *out,
                  int32_t plane = -1);
// The same along columns: taps in(r + k, c).
void ConvolveColumns(const TrackImage &in, const TrackKernel &kernel, TrackImage *out,
                     int32_t plane = -1);

// The plain loops that the variants above must match exactly.
void ConvolveRowsGeneric(const TrackImage &in, const TrackKernel &kernel, TrackImage *out,
                         int32_t plane = -1);
void ConvolveColumnsGeneric(const TrackImage &in, const TrackKernel &kernel, TrackImage *out,
                            int32_t plane = -1);

// `out` becomes rows x cols x 3: blurred value, x-derivative, y-derivative of
// the one-channel `in`.
// Kernels of half width 1 to 7 take a fused pass with identical results.
void BlurAndDifferentiate(const TrackImage &in, double sigma, TrackImage *out);
// The same blur step by step on the plain loops.
void BlurAndDifferentiatePlain(const TrackImage &in, double sigma, TrackImage *out);

// 2x2 box average into an image of (rows / 2) x (cols / 2).
void HalveImage(const TrackImage &in, TrackImage *out);

using TrackPyramid = std::array<TrackImage, 3>;

// Level 0 a copy of `image`, levels 1 and 2 each the halving of the one before.
void BuildTrackPyramid(const TrackImage &image, TrackPyramid *pyramid);

}  // namespace zk::tracking
