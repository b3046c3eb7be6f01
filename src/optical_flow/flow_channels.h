// The feature channels of the flow solver's levels: the five features of a
// level (OpticalFlow::MakeFeaturePair, defined here), the channels of a
// level's images that hold anything but +0, and compact copies of the
// others for the fast passes.
#pragma once

#include "optical_flow/flow_image.h"
#include "optical_flow/flow_sampling.h"

namespace zk::optical_flow {

// Channels that hold anything other than +0 in any of the images (the two
// features and the warped image); for colour features these are 0, 3 and 4,
// for grey ones only 0. The others stay +0 through smoothing, warping and
// differentiation, so with a positive epsilon (finite data weights) their
// products are +0 and add nothing to the channel sums: the solver may skip
// them and still compute every value exactly. Without `skipZero` every
// channel is listed.
ChannelList ActiveChannels(const OFImage<double> &a, const OFImage<double> &b,
                           const OFImage<double> &c3, bool skipZero);

// The listed channels of the features and the warped image, side by side:
// the fast passes then touch no channel that only holds +0. Every value is
// a copy, so everything computed from them is what the full images give.
struct CompactChannels {
  // Leaves `list` naming the channels of the images to work on: all of the
  // compact ones, or `active` of the originals when nothing is dropped
  // (`used` false).
  void Prepare(const OFImage<double> &feature1, const OFImage<double> &feature2,
               const OFImage<double> &warped, const ChannelList &active);
  // Writes the warped channels back into the full image.
  void Finish(OFImage<double> &warped) const;

  bool used = false;
  ChannelList source, list;
  OFImage<double> first, second, warpedCompact;

 private:
  void Copy(const OFImage<double> &from, OFImage<double> &to) const;
};

}  // namespace zk::optical_flow
