// The data term of the flow solver's level system: the spatial and temporal
// gradients of the features (the plain steps, among them
// OpticalFlow::ComputeImageGradients, defined here, and the fast passes),
// the data weights psi of the linearised residuals and the products they
// weigh, averaged over the channels.
#pragma once

#include <cstdint>

#include "optical_flow/flow_image.h"
#include "optical_flow/flow_sampling.h"

namespace zk::optical_flow {

// Temporaries of the plain gradient computation, kept for a whole level.
struct GradientWork {
  OFImage<double> temporaryA, temporaryB, smoothed1, smoothed2;
};

// OpticalFlow::ComputeImageGradients with its temporaries supplied.
void Gradients(OFImage<double> &ix, OFImage<double> &iy, OFImage<double> &it,
               const OFImage<double> &reference, const OFImage<double> &warped, GradientWork &work);

// The gradients of one outer iteration with the fast filters, on the listed
// channels: the smoothed reference does not change within a level and is
// computed once, by Prepare.
struct LevelGradients {
  void Prepare(const OFImage<double> &reference, const ChannelList &channels);
  void Compute(OFImage<double> &ix, OFImage<double> &iy, OFImage<double> &it,
               const OFImage<double> &warped);

  ChannelList active;
  OFImage<double> temporary, smoothed1, smoothed2;
};

// The products of the data term averaged over the channels: one-channel
// images of the level's size, created by the caller, holding psi Ix Iy,
// Ix psi Ix, Iy psi Iy, Ix psi It and Iy psi It (the last two become the
// right-hand sides of the level system).
struct DataTermImages {
  OFImage<double> axy, axx, ayy, bx, by;
};

// Data weights psi = 1 / (2 sqrt(t^2 + epsilon^2)) of the linearised
// residuals t = Ix du + It + Iy dv, and the products psi Ix Iy, Ix psi Ix,
// Iy psi Iy, Ix psi It, Iy psi It summed over the listed channels in channel
// order and divided by `channelCount`, pixel by pixel: the defining form.
void DataTermsPlain(const OFImage<double> &ix, const OFImage<double> &iy, const OFImage<double> &it,
                    const OFImage<double> &du, const OFImage<double> &dv, const ChannelList &active,
                    int32_t channelCount, double epsilonSquared, DataTermImages &terms);

// The same with identical results, two pixels at a time in the vector unit
// and row-parallel. The gradients may hold only the listed channels of the
// features (see CompactChannels): `channelCount`, the features' channel
// count, is then the divisor.
void DataTerms(const OFImage<double> &ix, const OFImage<double> &iy, const OFImage<double> &it,
               const OFImage<double> &du, const OFImage<double> &dv, const ChannelList &active,
               int32_t channelCount, double epsilonSquared, DataTermImages &terms);

}  // namespace zk::optical_flow
