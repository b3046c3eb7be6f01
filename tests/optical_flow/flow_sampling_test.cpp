#include "optical_flow/flow_sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using zk::optical_flow::ResampleByRatio;
using zk::optical_flow::ResamplePairToSize;
using zk::optical_flow::SampleBilinear;
using zk::optical_flow::WarpByFlow;

// 4 x 3 image with two channels: channel 0 = 10 * y + x, channel 1 = -x.
std::vector<double> Grid() {
  std::vector<double> grid(4 * 3 * 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      grid[(y * 4 + x) * 2] = 10 * y + x;
      grid[(y * 4 + x) * 2 + 1] = -x;
    }
  return grid;
}

TEST(SampleBilinearTest, InterpolatesClampsAndAccumulates) {
  const std::vector<double> grid = Grid();
  struct Case {
    double x, y, expected0, expected1;
  } cases[] = {
      {1, 1, 11, -1},            // on a pixel
      {1.25, 0.5, 6.25, -1.25},  // between pixels: bilinear in both directions
      {3, 2, 23, -3},            // last column and row: the far corners clamp, weight 0
      {3, 0.5, 8, -3},           // last column, between rows
      {-0.7, -2.5, 0, 0},        // negative positions give the edge pixel
      {-0.5, 1, 10, 0},         {2.5, -0.25, 2.5, -2.5},
  };
  for (const Case &c : cases) {
    double pixel[2] = {100, 200};  // samples add to what is there
    SampleBilinear(grid.data(), 4, 3, 2, c.x, c.y, pixel);
    EXPECT_DOUBLE_EQ(pixel[0], 100 + c.expected0) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(pixel[1], 200 + c.expected1) << c.x << "," << c.y;
  }
}

TEST(ResampleTest, RatioHalfOnFiveByFiveSamplesOddPositions) {
  std::vector<double> source(25);
  for (int i = 0; i < 25; ++i) source[i] = i;
  std::vector<double> destination(4, -1);
  ResampleByRatio(source.data(), destination.data(), 5, 5, 1, 0.5);
  // (j + 1) / 0.5 - 1: positions 1 and 3 in each direction.
  EXPECT_EQ(destination, (std::vector<double>{6, 8, 16, 18}));
}

TEST(ResampleTest, PairToItsOwnSizeIsAnExactCopyAndUpsamplingInterpolates) {
  std::vector<double> a = Grid(), b(a.size());
  for (size_t i = 0; i < b.size(); ++i) b[i] = 0.1 * i * i;
  std::vector<double> outA(a.size(), 0), outB(b.size(), 0);
  ResamplePairToSize(a.data(), outA.data(), b.data(), outB.data(), 4, 3, 2, 4, 3);
  EXPECT_EQ(outA, a);
  EXPECT_EQ(outB, b);

  // 2 x 1 -> 4 x 1: rx = 2, positions -0.5, 0, 0.5, 1.
  std::vector<double> small = {2, 6}, big(4, 0), small2 = {1, 1}, big2(4, 0);
  ResamplePairToSize(small.data(), big.data(), small2.data(), big2.data(), 2, 1, 1, 4, 1);
  EXPECT_EQ(big, (std::vector<double>{2, 2, 4, 6}));
  EXPECT_EQ(big2, (std::vector<double>{1, 1, 1, 1}));
}

TEST(WarpByFlowTest, SamplesInsideIncludingBordersAndCopiesReferenceOutside) {
  const std::vector<double> moving = Grid();
  std::vector<double> reference(moving.size());
  for (size_t i = 0; i < reference.size(); ++i) reference[i] = 1000 + i;
  struct Case {
    int x, y;
    double u, v;
    bool inside;
    double expected0;  // channel 0 when sampled
  } cases[] = {
      {0, 0, 3, 2, true, 23},        // lands exactly on the far corner
      {1, 1, 0.5, 0.5, true, 16.5},  // sub-pixel
      {2, 1, -2, -1, true, 0},       // lands exactly on the origin
      {3, 2, 0.001, 0, false, 0},    // just beyond the last column
      {0, 1, -0.0001, 0, false, 0},  // just left of the first column
      {1, 0, 0, 100, false, 0},      // far below
      {2, 2, -50, -50, false, 0},    // far away in both directions
  };
  for (const Case &c : cases) {
    std::vector<double> u(12, 0), v(12, 0), output(moving.size(), -7);
    int o = c.y * 4 + c.x;
    u[o] = c.u;
    v[o] = c.v;
    WarpByFlow(output.data(), reference.data(), moving.data(), u.data(), v.data(), 4, 3, 2);
    if (c.inside) {
      EXPECT_DOUBLE_EQ(output[o * 2], c.expected0) << c.x << "," << c.y;
    } else {
      EXPECT_EQ(output[o * 2], reference[o * 2]) << c.x << "," << c.y;
      EXPECT_EQ(output[o * 2 + 1], reference[o * 2 + 1]) << c.x << "," << c.y;
    }
    // Zero flow elsewhere reproduces the moving image.
    for (int p = 0; p < 12; ++p) {
      if (p != o) {
        EXPECT_EQ(output[p * 2], moving[p * 2]);
      }
    }
  }
}

// A random field that sends some pixels outside, onto the borders and
// between pixels: the listed channels (all of one or three, or a subset)
// are WarpByFlow's bits and the others keep what the output held.
TEST(WarpChannelsTest, ListedChannelsAreTheFullWarpsBitsAndTheOthersStay) {
  struct Case {
    int channels;
    std::vector<int32_t> listed;
  } cases[] = {{1, {0}}, {3, {0, 1, 2}}, {5, {0, 3, 4}}, {5, {0, 1, 2, 3, 4}}, {3, {1}}};
  const int w = 23, h = 17;
  std::mt19937 random(4);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const Case &c : cases) {
    std::vector<double> moving(w * h * c.channels), reference(moving.size()), u(w * h), v(w * h);
    for (double &value : moving) value = unit(random);
    for (double &value : reference) value = 2 + unit(random);
    for (int p = 0; p < w * h; ++p) {
      // Whole pixels now and then, so that some land exactly on a border.
      u[p] = p % 7 == 0 ? std::floor(8 * unit(random) - 4) : 6 * unit(random) - 3;
      v[p] = p % 5 == 0 ? std::floor(8 * unit(random) - 4) : 6 * unit(random) - 3;
    }
    std::vector<double> full(moving.size()), listed(moving.size(), -9.0);
    WarpByFlow(full.data(), reference.data(), moving.data(), u.data(), v.data(), w, h, c.channels);
    zk::optical_flow::ChannelList list;
    list.index = c.listed;
    zk::optical_flow::WarpChannels(listed.data(), reference.data(), moving.data(), u.data(),
                                   v.data(), w, h, c.channels, list);
    int differing = 0, untouched = 0;
    for (int p = 0; p < w * h; ++p)
      for (int k = 0; k < c.channels; ++k) {
        const double got = listed[p * c.channels + k];
        if (std::find(c.listed.begin(), c.listed.end(), k) == c.listed.end())
          untouched += got == -9.0;
        else
          differing += std::memcmp(&got, &full[p * c.channels + k], sizeof got) != 0;
      }
    EXPECT_EQ(differing, 0) << c.channels << " channels";
    EXPECT_EQ(untouched, w * h * (c.channels - static_cast<int>(c.listed.size())))
        << c.channels << " channels";
  }
}

}  // namespace
