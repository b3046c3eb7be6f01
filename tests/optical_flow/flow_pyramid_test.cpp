/*
 * Checks how an image pyramid is built: how many levels it has, which image each level is
 * resampled from and which arguments are refused. The expected levels are recomputed with the same
 * resampling function through Resampled and compared exactly by SameValues, so the tests pin down
 * the choice of source and scale, not the quality of the interpolation.
 */
#include "optical_flow/flow_pyramid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "optical_flow/flow_sampling.h"

namespace {

using namespace zk::optical_flow;
using Image = OFImage<double>;

// A sine plus a slow rise gives values without a short repeat, so levels resampled from different
// sources do not agree by chance.
Image Pattern(int w, int h, int c) {
  Image image;
  image.Create(w, h, c);
  for (int i = 0; i < image.elementCount; ++i) image.data[i] = std::sin(0.37 * i) + 0.01 * i;
  return image;
}

// Equality is exact on purpose: a tolerance could hide a level made from the wrong source.
bool SameValues(const Image &a, const Image &b) {
  if (!a.SameShape(b)) return false;
  for (int i = 0; i < a.elementCount; ++i)
    if (a.data[i] != b.data[i]) return false;
  return true;
}

// Builds the reference for one level, with the extents and the samples both derived from the same
// scale.
Image Resampled(const Image &source, double scale) {
  Image out;
  out.Create(zk::optical_flow::ScaledExtent(source.width, scale),
             zk::optical_flow::ScaledExtent(source.height, scale), source.channels);
  zk::optical_flow::ResampleByRatio(source.data, out.data, source.width, source.height,
                                    source.channels, scale);
  return out;
}

TEST(ImagePyramidTest, LevelsComeFromTheInputThenFromFourTimesLargerLevels) {
  const Image input = Pattern(640, 48, 1);
  ImagePyramid pyramid;
  ASSERT_TRUE(pyramid.Build(input, 0.75, 20));
  // ln(20 / 640) / ln(0.75) is about 12.05, which truncates to 12 levels.
  ASSERT_EQ(pyramid.levelCount, 12);
  EXPECT_TRUE(SameValues(pyramid.levels[0], input));
  for (int i = 1; i <= 4; ++i)
    EXPECT_TRUE(SameValues(pyramid.levels[i], Resampled(input, std::pow(0.75, i)))) << i;
  for (int i = 5; i < 12; ++i) {
    const Image &source = pyramid.levels[i - 4];
    // The scale is the ideal width of level i over the real, whole-number width of its source, so
    // rounding of the source does not build up. Level 5 is 151.875 / 480, about 0.316.
    double scale = 640 * std::pow(0.75, i) / source.width;
    EXPECT_TRUE(SameValues(pyramid.levels[i], Resampled(source, scale))) << i;
    // Proves that the shortcut is visible in the values, so the check above cannot pass for a
    // level made straight from the input.
    EXPECT_FALSE(SameValues(pyramid.levels[i], Resampled(input, std::pow(0.75, i)))) << i;
  }
  EXPECT_EQ(pyramid.levels[11].width, static_cast<int>(640 * std::pow(0.75, 11)));
}

TEST(ImagePyramidTest, RatiosOutsideTheRangeBehaveAsThreeQuarters) {
  const Image input = Pattern(64, 40, 3);
  ImagePyramid reference;
  ASSERT_TRUE(reference.Build(input, 0.75, 10));
  // 0.3 and 0.99 would shrink an image too, yet they are replaced like zero, negative and NaN
  // ratios.
  for (double ratio : {0.3, 0.99, 0.0, -1.0, std::nan("")}) {
    ImagePyramid pyramid;
    ASSERT_TRUE(pyramid.Build(input, ratio, 10)) << ratio;
    ASSERT_EQ(pyramid.levelCount, reference.levelCount) << ratio;
    for (int i = 0; i < pyramid.levelCount; ++i)
      EXPECT_TRUE(SameValues(pyramid.levels[i], reference.levels[i])) << ratio << " level " << i;
  }
}

TEST(ImagePyramidTest, ArgumentsGivingNoLevelAreRejectedAndLevelsNeverLoseAllPixels) {
  const Image input = Pattern(64, 3, 1);
  ImagePyramid pyramid;
  // Minimum widths that are not positive, equal to the input's width or above it; a refused build
  // leaves no levels.
  for (int minWidth : {0, -5, 64, 100}) {
    EXPECT_FALSE(pyramid.Build(input, 0.75, minWidth)) << minWidth;
    EXPECT_EQ(pyramid.levelCount, 0);
  }
  Image empty;
  EXPECT_FALSE(pyramid.Build(empty, 0.75, 1));
  // Above width * ratio the formula truncates to no level: the input alone.
  ASSERT_TRUE(pyramid.Build(input, 0.75, 60));
  EXPECT_EQ(pyramid.levelCount, 1);
  // A 3-row image loses its last row at 0.75^4: the pyramid stops before.
  ASSERT_TRUE(pyramid.Build(input, 0.75, 2));
  // By width alone ln(2 / 64) / ln(0.75) would allow 12 levels, so the height is what ends this
  // pyramid: 3 * 0.75^3 is 1.27, but 3 * 0.75^4 is 0.95.
  ASSERT_GE(pyramid.levelCount, 2);
  EXPECT_LT(pyramid.levelCount, 10);
  for (int i = 0; i < pyramid.levelCount; ++i) {
    EXPECT_GE(pyramid.levels[i].width, 1);
    EXPECT_GE(pyramid.levels[i].height, 1);
  }
  EXPECT_EQ(pyramid.levels[pyramid.levelCount - 1].height, 1);
}

}  // namespace
