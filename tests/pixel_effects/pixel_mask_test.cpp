// Pixel mask: selection, the point list written over the image, the axes of
// a single row or column.
#include "pixel_effects/pixel_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "support/failure_table.h"
#include "zk.h"

namespace {

std::vector<float> Image(int width, int height) {
  std::vector<float> image(static_cast<size_t>(width) * height * 4);
  for (size_t k = 0; k < image.size(); ++k) image[k] = 0.1f + 0.8f * ((k * 37) % 101) / 101.0f;
  return image;
}

// Compares bytes because NaN never equals itself: with ==, an untouched buffer holding NaN would
// count as changed.
bool SameBits(const std::vector<float> &a, const std::vector<float> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(PixelMask, NothingSelectedLeavesTheBufferAlone) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (uint32_t brightness : {0u, 1u}) {
    std::vector<float> image = Image(5, 4);
    // Pixel 7 has a NaN mask when channel 3 decides, and pixel 9 below has one when brightness
    // does, so each mode meets a NaN.
    image[4 * 7 + 3] = nan;  // never selected, even below a threshold of -inf
    image[4 * 9] = nan;
    std::vector<float> before = image;
    EXPECT_EQ(zk_cpu_eft_pixelmask(image.data(), 5, 4, brightness, 2.0f), 0);
    EXPECT_TRUE(SameBits(image, before));
    // Any ordinary number reaches a threshold of -inf, so a count of 0 here can only come from the
    // NaN.
    std::vector<float> nan_only(4, nan);
    EXPECT_EQ(zk_cpu_eft_pixelmask(nan_only.data(), 1, 1, brightness,
                                   -std::numeric_limits<float>::infinity()),
              0);
  }
  // A threshold of -1 would select all nine pixels, so the zeros below come from the bad size or
  // null pointer and not from the mask.
  std::vector<float> image = Image(3, 3), before = image;
  EXPECT_EQ(zk_cpu_eft_pixelmask(image.data(), 0, 3, 1, -1.0f), 0);
  EXPECT_EQ(zk_cpu_eft_pixelmask(image.data(), 3, -1, 1, -1.0f), 0);
  EXPECT_EQ(zk_cpu_eft_pixelmask(nullptr, 3, 3, 1, -1.0f), 0);
  EXPECT_TRUE(SameBits(image, before));
}

TEST(PixelMask, EverySelectedPixelHoldsItsOwnCoordinates) {
  const int width = 5, height = 4;
  std::vector<float> image = Image(width, height);
  std::vector<float> before = image;
  // With every pixel selected, point k lands on pixel k, which is why each pixel can be checked
  // against its own position. Pixel 13 (row 2, column 3) gets x = 3/4 and y = 2/3.
  ASSERT_EQ(zk_cpu_eft_pixelmask(image.data(), width, height, 1, -1.0f), width * height);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const float *pixel = &image[4 * (row * width + column)];
      const float *old = &before[4 * (row * width + column)];
      // Each coordinate is one single-precision division.
      EXPECT_EQ(pixel[0], static_cast<float>(column) / static_cast<float>(width - 1));
      EXPECT_EQ(pixel[1], static_cast<float>(row) / static_cast<float>(height - 1));
      EXPECT_EQ(pixel[2], old[2]);
      EXPECT_EQ(pixel[3], old[3]);
    }
}

TEST(PixelMask, SelectsInScanOrderAndKeepsTheRest) {
  struct Case {
    const char *name;
    int width, height;
    uint32_t brightness;
    float threshold;
    std::vector<int> selected;  // pixel indices given a high mask value
    std::vector<float> points;  // x, y per point
  };
  // Selected indices may come in any order, but the points must be in scan order. For {13, 2, 5}
  // at width 5, pixel 2 gives (2/4, 0/2), pixel 5 gives (0/4, 1/2) and pixel 13 gives (3/4, 2/2).
  // An axis of length one has coordinate 0, where the usual division would be 0/0.
  const Case cases[] = {
      {"3x3 centre by brightness", 3, 3, 1, 0.95f, {4}, {0.5f, 0.5f}},
      {"3x3 centre by channel 3", 3, 3, 0, 0.95f, {4}, {0.5f, 0.5f}},
      {"scan order", 5, 3, 0, 0.95f, {13, 2, 5}, {0.5f, 0.0f, 0.0f, 0.5f, 0.75f, 1.0f}},
      {"one row", 4, 1, 1, 0.95f, {1, 3}, {1.0f / 3, 0.0f, 1.0f, 0.0f}},
      {"one column", 1, 4, 0, 0.95f, {2}, {0.0f, 2.0f / 3}},
      {"one pixel", 1, 1, 0, 0.95f, {0}, {0.0f, 0.0f}},
  };
  for (const Case &c : cases) {
    std::vector<float> image(static_cast<size_t>(c.width) * c.height * 4, 0.25f);
    // All four channels go to 1, so the same pixels pass 0.95 in either mode.
    for (int index : c.selected)
      for (int channel = 0; channel < 4; ++channel) image[4 * index + channel] = 1.0f;
    std::vector<float> expected = image;
    // Points fill the leading pixels, not the selected ones, and replace only channels 0 and 1.
    for (size_t k = 0; k < c.points.size() / 2; ++k) {
      expected[4 * k] = c.points[2 * k];
      expected[4 * k + 1] = c.points[2 * k + 1];
    }
    EXPECT_EQ(zk_cpu_eft_pixelmask(image.data(), c.width, c.height, c.brightness, c.threshold),
              static_cast<int32_t>(c.selected.size()))
        << c.name;
    EXPECT_EQ(image, expected) << c.name;
  }
}

TEST(PixelMask, ChannelThreeAtTheThresholdIsSelectedAndBrightnessIgnored) {
  // Pixel 0: bright but channel 3 below; pixel 1: dark with channel 3 exactly
  // at the threshold; pixel 2: channel 3 just below.
  std::vector<float> image = {1, 1, 1, 0.49f, 0, 0, 0, 0.5f, 1, 1, 1, std::nextafter(0.5f, 0.0f)};
  // Selecting by brightness would return 2 here, for pixels 0 and 2.
  EXPECT_EQ(zk_cpu_eft_pixelmask(image.data(), 3, 1, 0, 0.5f), 1);
  EXPECT_EQ(image[0], 0.5f);  // column 1 of 3
  EXPECT_EQ(image[1], 0.0f);
  // By brightness the mask is ((c0 + c1) + c2) / 3, whatever channel 3 holds.
  std::vector<float> bright = {0.3f, 0.3f, 0.3f, 0.0f, 0.2f, 0.2f, 0.2f, 9.0f};
  float mean = zk::pixel_effects::MaskValue(bright.data(), true);
  // The sum is rounded in single precision before the double division; the exact comparison
  // depends on that order.
  EXPECT_EQ(mean, static_cast<float>(static_cast<double>(0.3f + 0.3f + 0.3f) / 3.0));
  EXPECT_EQ(zk_cpu_eft_pixelmask(bright.data(), 2, 1, 1, mean), 1);
  // The count alone can't tell the modes apart, since channel 3 would also select one pixel. That
  // would be pixel 1, with x = 1, so the 0 proves brightness chose pixel 0.
  EXPECT_EQ(bright[0], 0.0f);
}

// Every refusal, with its reason; a run that selects nothing is no failure.
TEST(PixelMask, EachRefusalSaysWhy) {
  float pixel[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  // A refusal returns 0 just as an empty selection does, so only the reason text separates them.
  // The buffer holds one pixel, so the oversized case must be refused before any pixel is read.
  zk::test::CheckFailures({
      {"zk_cpu_eft_pixelmask",
       {"null pixels"},
       [] { return zk_cpu_eft_pixelmask(nullptr, 1, 1, 0, 0.5f) == 0; }},
      {"zk_cpu_eft_pixelmask",
       {"size 0x1 is not positive"},
       [&] { return zk_cpu_eft_pixelmask(pixel, 0, 1, 0, 0.5f) == 0; }},
      {"zk_cpu_eft_pixelmask",
       {"size 65536x65536 has more than 2^31 - 1 pixels"},
       [&] { return zk_cpu_eft_pixelmask(pixel, 65536, 65536, 0, 0.5f) == 0; }},
  });
  zk::test::CheckSuccessKeepsReason(
      [&] { return zk_cpu_eft_pixelmask(pixel, 1, 1, 0, 2.0f) == 0; });
}

}  // namespace
