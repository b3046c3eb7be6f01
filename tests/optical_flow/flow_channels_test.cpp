/*
 * Follows five-channel feature images through the tests in the order a level uses them:
 * MakeFeaturePair builds the features, ActiveChannels lists the channels that hold more than
 * positive zeros, and CompactChannels copies the listed ones into smaller images and puts the
 * warped ones back. Values are interleaved, so channel k of pixel p is element 5 * p + k, or 3 * p
 * + k once three channels are left. Comparisons are exact, with no tolerance.
 */
#include "optical_flow/flow_channels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "optical_flow/flow_solver.h"
#include "support/optical_flow_fixtures.h"

namespace {

using namespace zk::optical_flow;
using Image = OFImage<double>;

TEST(MakeFeaturePairTest, GreyAndColourDifferencesWithTwoZeroChannels) {
  Image level;
  level.Create(2, 1, 3);
  // Pixel 0 is (0.2, 0.6, 0.1): its grey is 0.3522 + 0.0598 + 0.0114 = 0.4234, and its differences
  // are 0.4 and 0.5.
  const double values[6] = {0.2, 0.6, 0.1, 1.0, 0.5, 0.25};
  for (int i = 0; i < 6; ++i) level.data[i] = values[i];
  Image feature1, feature2;
  OpticalFlow::MakeFeaturePair(feature1, level, feature2, level);
  ASSERT_TRUE(feature1.SameShape(2, 1, 5));
  for (int p = 0; p < 2; ++p) {
    const double *c = values + 3 * p;
    const double *f = feature1.data + 5 * p;
    // The terms are summed in this order because another order can round to a different last bit.
    EXPECT_EQ(f[0], 0.587 * c[1] + 0.299 * c[0] + 0.114 * c[2]);
    EXPECT_EQ(f[1], 0.0);
    EXPECT_EQ(f[2], 0.0);
    EXPECT_EQ(f[3], c[1] - c[0]);
    EXPECT_EQ(f[4], c[1] - c[2]);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(feature2.data[5 * p + k], f[k]);
  }
  Image grey;
  grey.Create(2, 1, 1);
  grey.data[1] = 0.75;
  // feature1 still holds the colour result, with -0.5 and 0.25 in the second pixel's last two
  // channels, so the zeros below also prove that reuse overwrites old values.
  OpticalFlow::MakeFeaturePair(feature1, grey, feature2, grey);
  EXPECT_EQ(feature1.data[5], 0.75);
  for (int k = 1; k < 5; ++k) EXPECT_EQ(feature1.data[5 + k], 0.0);
}

std::vector<int32_t> Listed(const ChannelList &list) { return list.index; }

TEST(ActiveChannelsTest, ListsTheChannelsHoldingAnythingButPositiveZero) {
  const zk::test::KnownFlow motion{24, 16, 1.5, -0.5};
  for (bool colour : {true, false}) {
    Image feature1, feature2;
    OpticalFlow::MakeFeaturePair(feature1, zk::test::FlowInputFrame(24, 16, nullptr, colour),
                                 feature2, zk::test::FlowInputFrame(24, 16, &motion, colour));
    const std::vector<int32_t> expected =
        colour ? std::vector<int32_t>{0, 3, 4} : std::vector<int32_t>{0};
    EXPECT_EQ(Listed(ActiveChannels(feature1, feature2, feature2, true)), expected) << colour;
    EXPECT_EQ(Listed(ActiveChannels(feature1, feature2, feature2, false)),
              (std::vector<int32_t>{0, 1, 2, 3, 4}))
        << colour;
    // A -0 or a value in any one of the three images makes a channel count.
    Image third;
    third.CopyFrom(feature2);
    // -0.0 == 0.0 is true, so a plain comparison with zero would overlook this value.
    third.data[5 * 17 + 1] = -0.0;
    EXPECT_EQ(Listed(ActiveChannels(feature1, feature2, third, true))[1], 1) << colour;
    // Back to positive zero, so that channel 2 is the only addition; 1e-300 shows that no
    // threshold is applied.
    third.data[5 * 17 + 1] = 0.0;
    feature1.data[5 * 200 + 2] = 1e-300;
    EXPECT_EQ(Listed(ActiveChannels(feature1, feature2, third, true)).size(), expected.size() + 1)
        << colour;
  }
}

TEST(CompactChannelsTest, CopiesTheListedChannelsAndWritesTheWarpedOnesBack) {
  const int w = 7, h = 5;
  Image feature1, feature2, warped;
  for (Image *image : {&feature1, &feature2, &warped}) image->Create(w, h, 5);
  // With 175 elements per image the three value ranges cannot overlap, so each value tells its
  // image and element.
  for (int e = 0; e < w * h * 5; ++e) {
    feature1.data[e] = e;
    feature2.data[e] = 1000 + e;
    warped.data[e] = 2000 + e;
  }
  CompactChannels compact;
  ChannelList active;
  active.index = {0, 3, 4};
  compact.Prepare(feature1, feature2, warped, active);
  ASSERT_TRUE(compact.used);
  // The list is renumbered to positions in the compact images.
  EXPECT_EQ(Listed(compact.list), (std::vector<int32_t>{0, 1, 2}));
  for (const Image *image : {&compact.first, &compact.second, &compact.warpedCompact})
    ASSERT_TRUE(image->SameShape(w, h, 3));
  for (int p = 0; p < w * h; ++p)
    for (int c = 0; c < 3; ++c) {
      const int from = 5 * p + active.index[c];
      EXPECT_EQ(compact.first.data[3 * p + c], feature1.data[from]);
      EXPECT_EQ(compact.second.data[3 * p + c], feature2.data[from]);
      EXPECT_EQ(compact.warpedCompact.data[3 * p + c], warped.data[from]);
    }
  // The warped channels go back to their places; the others stay as they are.
  for (int e = 0; e < w * h * 3; ++e) compact.warpedCompact.data[e] = -1 - e;
  compact.Finish(warped);
  for (int p = 0; p < w * h; ++p)
    for (int c = 0; c < 5; ++c) {
      // The slot is the compact channel: pixel 2, channel 4 has slot 2 and expects -1 - 8 = -9,
      // while unlisted channel 1 keeps 2011.
      const auto slot = std::find(active.index.begin(), active.index.end(), c);
      const double expected = slot == active.index.end()
                                  ? 2000.0 + 5 * p + c
                                  : -1.0 - (3 * p + (slot - active.index.begin()));
      EXPECT_EQ(warped.data[5 * p + c], expected) << "pixel " << p << " channel " << c;
    }
  // Every channel listed: nothing is copied, the originals are worked on.
  active.index = {0, 1, 2, 3, 4};
  CompactChannels whole;
  whole.Prepare(feature1, feature2, warped, active);
  EXPECT_FALSE(whole.used);
  EXPECT_EQ(Listed(whole.list), active.index);
  EXPECT_EQ(whole.first.data, nullptr);
}

}  // namespace
