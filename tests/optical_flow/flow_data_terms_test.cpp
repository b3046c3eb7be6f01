/*
 * Computes the data terms of one feature pair by two routes and compares the results bit for bit.
 * Both routes share the features, the flow increments and one warped image; they part at the
 * gradients, where one works on all five channels and the other on compact copies of the active
 * ones.
 */
#include "optical_flow/flow_data_terms.h"

#include <gtest/gtest.h>

#include <random>

#include "optical_flow/flow_channels.h"
#include "optical_flow/flow_solver.h"
#include "support/optical_flow_fixtures.h"

namespace {

using namespace zk::optical_flow;
using zk::test::SameBits;
using Image = OFImage<double>;

// The features of a moved pair, the second warped by a field near the true
// one, and random increments: the fast gradients and data terms on the
// compact channels are the bits of the plain steps on all five, in colour
// and grey, on odd shapes and on ones narrower than the filters.
TEST(DataTermsTest, FastPassesOnTheActiveChannelsGiveThePlainBits) {
  struct Case {
    int w, h;
    bool colour;
    double epsilonSquared;
  } cases[] = {{37, 29, true, 1e-6}, {37, 29, false, 1e-6}, {37, 29, true, 0.0025},
               {3, 2, true, 1e-6},   {1, 9, false, 1e-6},   {64, 5, true, 1e-6}};
  // One generator runs through all cases, so adding or reordering a case changes the random fields
  // of those after it.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(-0.5, 0.5);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " colour " << c.colour << " epsilon^2 "
                                    << c.epsilonSquared);
    const zk::test::KnownFlow motion{c.w, c.h, 1.2, -0.7, 0.4, 0.3};
    Image feature1, feature2;
    OpticalFlow::MakeFeaturePair(feature1, zk::test::FlowInputFrame(c.w, c.h, nullptr, c.colour),
                                 feature2, zk::test::FlowInputFrame(c.w, c.h, &motion, c.colour));
    Image u, v, du, dv, warped;
    for (Image *image : {&u, &v, &du, &dv}) image->Create(c.w, c.h, 1);
    for (int p = 0; p < c.w * c.h; ++p) {
      // u falls in [0.5, 1.5) and v in [-1, 0), around the motion's 1.2 and -0.7; the increments
      // stay within 0.05 of zero.
      u.data[p] = 1.0 + unit(random);
      v.data[p] = -0.5 + unit(random);
      du.data[p] = 0.1 * unit(random);
      dv.data[p] = 0.1 * unit(random);
    }
    // WarpByFlow gets bare pointers, so the target needs its full size beforehand.
    warped.Create(c.w, c.h, 5);
    zk::optical_flow::WarpByFlow(warped.data, feature1.data, feature2.data, u.data, v.data, c.w,
                                 c.h, 5);

    Image ix, iy, it;
    zk::optical_flow::GradientWork work;
    zk::optical_flow::Gradients(ix, iy, it, feature1, warped, work);
    DataTermImages plain, fast;
    for (DataTermImages *terms : {&plain, &fast})
      for (Image *image : {&terms->axy, &terms->axx, &terms->ayy, &terms->bx, &terms->by})
        image->Create(c.w, c.h, 1);
    const ChannelList all = zk::optical_flow::ActiveChannels(feature1, feature2, warped, false);
    zk::optical_flow::DataTermsPlain(ix, iy, it, du, dv, all, 5, c.epsilonSquared, plain);

    zk::optical_flow::CompactChannels compact;
    // The warped image must be filled by now, as its values help decide which channels count.
    compact.Prepare(feature1, feature2, warped,
                    zk::optical_flow::ActiveChannels(feature1, feature2, warped, true));
    ASSERT_TRUE(compact.used);
    zk::optical_flow::LevelGradients gradients;
    // Prepare sees only the first image and has to precede Compute, which adds the warped one.
    gradients.Prepare(compact.first, compact.list);
    Image fx, fy, ft;
    gradients.Compute(fx, fy, ft, compact.warpedCompact);
    // The 5 is the same as in the plain call, although the compact images hold fewer channels.
    zk::optical_flow::DataTerms(fx, fy, ft, du, dv, compact.list, 5, c.epsilonSquared, fast);
    EXPECT_TRUE(SameBits(plain.axy, fast.axy));
    EXPECT_TRUE(SameBits(plain.axx, fast.axx));
    EXPECT_TRUE(SameBits(plain.ayy, fast.ayy));
    EXPECT_TRUE(SameBits(plain.bx, fast.bx));
    EXPECT_TRUE(SameBits(plain.by, fast.by));
    // Two all-zero results would match as well, so a middle pixel, element 4 in the 1x9 case, must
    // have a nonzero sum.
    EXPECT_NE(plain.axx.data[c.w * c.h / 2] + plain.ayy.data[c.w * c.h / 2], 0.0);
  }
}

}  // namespace
