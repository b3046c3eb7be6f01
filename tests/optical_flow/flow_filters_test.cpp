/*
 * Checks the flow filters against answers that can be worked out by hand. Most inputs are built by
 * FromFunction from a formula in column, row and channel, so the expected output is another
 * formula evaluated at the same place. The smoothing pair works on raw buffers, where the
 * horizontal pass fills temporaries that the vertical pass reads; the other filters take images
 * and give the result its shape. The tests share no state and can run in any order.
 */
#include "optical_flow/flow_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace zk::optical_flow;
using Image = OFImage<double>;

// Tolerance for values that pass through a handful of double operations.
constexpr double kRoundoff = 1e-12;

// Samples f at each pixel and channel into the interleaved layout, where channel k of pixel (x, y)
// is at (y * w + x) * c + k. f is a plain function pointer, so only lambdas without captures can
// be passed.
Image FromFunction(int w, int h, int c, double (*f)(int x, int y, int c)) {
  Image image;
  image.Create(w, h, c);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < c; ++k) image.data[(y * w + x) * c + k] = f(x, y, k);
  return image;
}

TEST(SmoothingKernelTest, IsTheNormalisedUnitGaussian) {
  const double *kernel = zk::optical_flow::SmoothingKernel();
  // Rounded to seven decimals, which is why the tolerance below is 5e-8, half a unit of the last
  // digit.
  const double expected[7] = {0.0044330, 0.0540056, 0.2420362, 0.3990503,
                              0.2420362, 0.0540056, 0.0044330};
  double sum = 0;
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(kernel[i], expected[i], 5e-8) << i;
    sum += kernel[i];
  }
  EXPECT_NEAR(sum, 1.0, kRoundoff);
  // Mirrored taps must be equal to the bit, not just close.
  EXPECT_EQ(kernel[0], kernel[6]);
  EXPECT_EQ(kernel[2], kernel[4]);
}

TEST(GaussianSmoothPairTest, KeepsConstantsAndSpreadsAnImpulseByTheKernel) {
  const int w = 9, h = 8, c = 2;
  Image impulse;
  impulse.Create(w, h, c);
  impulse.data[(4 * w + 4) * c + 1] = 1;  // channel 1 of pixel (4, 4)
  Image constant = FromFunction(w, h, c, [](int, int, int k) { return 3.0 + k; });
  // Filled with 99 so that an element a pass fails to write shows up in the comparisons.
  std::vector<double> tA(w * h * c, 99), tB(w * h * c, 99), oA(w * h * c, 99), oB(w * h * c, 99);
  zk::optical_flow::GaussianSmoothPairHorizontal(impulse.data, tA.data(), constant.data, tB.data(),
                                                 w, h, c);
  zk::optical_flow::GaussianSmoothPairVertical(tA.data(), oA.data(), tB.data(), oB.data(), w, h, c);
  const double *kernel = zk::optical_flow::SmoothingKernel();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int o = (y * w + x) * c;
      double expected = 0;
      // The tap for offset x - 4 is at index (x - 4) + 3 = x - 1, so columns 1 to 7 use taps 0 to
      // 6. Row 7 is the last one, so the whole 7 x 7 response fits in the image.
      if (std::abs(x - 4) <= 3 && std::abs(y - 4) <= 3) expected = kernel[x - 1] * kernel[y - 1];
      EXPECT_NEAR(oA[o + 1], expected, kRoundoff) << x << "," << y;
      EXPECT_EQ(oA[o], 0.0);
      // Checked at the borders too, where the kernel reaches past the image and its weights must
      // still sum to one.
      EXPECT_NEAR(oB[o], 3.0, kRoundoff);
      EXPECT_NEAR(oB[o + 1], 4.0, kRoundoff);
    }
}

TEST(DerivativeFilterTest, IsExactOnCubicsInsideAndClampsAtBorders) {
  // f = x^3 - 2x (X) or y^3 - 2y (Y); the fourth-order difference is exact for
  // cubics wherever no tap is clamped.
  Image cubicX = FromFunction(8, 3, 1, [](int x, int, int) { return x * x * x - 2.0 * x; });
  Image cubicY = FromFunction(3, 8, 1, [](int, int y, int) { return y * y * y - 2.0 * y; });
  Image outX, outY;
  zk::optical_flow::DerivativeFilterX(cubicX, outX);
  zk::optical_flow::DerivativeFilterY(cubicY, outY);
  EXPECT_TRUE(outX.derivativeFlag);
  ASSERT_TRUE(outX.SameShape(cubicX));
  ASSERT_TRUE(outY.SameShape(cubicY));
  // From 2 to 5 the taps t - 2 to t + 2 stay within 0 to 7. At t = 2 the difference is (0 + 8 +
  // 168 - 56) / 12 = 10, which is 3 * 4 - 2.
  for (int t = 2; t < 6; ++t) {
    double exact = 3.0 * t * t - 2;
    EXPECT_NEAR(outX.data[1 * 8 + t], exact, kRoundoff) << t;
    EXPECT_NEAR(outY.data[t * 3 + 1], exact, kRoundoff) << t;
  }
  // At column 0 the taps at -2 and -1 read column 0: (f0 - 8 f0 + 8 f1 - f2) / 12.
  double f0 = 0, f1 = -1, f2 = 4;
  // Clamping gives (-8 - 4) / 12 = -1 here, while the true derivative at 0 is -2.
  EXPECT_NEAR(outX.data[0], (f0 - 8 * f0 + 8 * f1 - f2) / 12, kRoundoff);
  EXPECT_NEAR(outY.data[0], (f0 - 8 * f0 + 8 * f1 - f2) / 12, kRoundoff);
}

TEST(ForwardDifferenceTest, RampsGiveConstantsWithAZeroLastColumnOrRow) {
  Image ramp = FromFunction(5, 4, 2, [](int x, int y, int k) { return 2.5 * x - 3.0 * y + k; });
  Image dx, dy;
  dx.Create(1, 1, 1);  // re-created to the source's shape
  zk::optical_flow::ForwardDifferenceX(ramp, dx);
  zk::optical_flow::ForwardDifferenceY(ramp, dy);
  ASSERT_TRUE(dx.SameShape(ramp));
  ASSERT_TRUE(dy.SameShape(ramp));
  EXPECT_TRUE(dx.derivativeFlag && dy.derivativeFlag);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int k = 0; k < 2; ++k) {
        int o = (y * 5 + x) * 2 + k;
        // Exact comparison works because multiples of 2.5 and 3 this small have no rounding in a
        // double.
        EXPECT_EQ(dx.data[o], x < 4 ? 2.5 : 0.0) << x << "," << y;
        EXPECT_EQ(dy.data[o], y < 3 ? -3.0 : 0.0) << x << "," << y;
      }
}

TEST(ChannelMeanTest, AveragesChannelsOrCopiesAGreyImage) {
  Image colour = FromFunction(3, 2, 3, [](int x, int y, int k) { return x + 10.0 * y + 100 * k; });
  colour.derivativeFlag = true;
  Image grey;
  zk::optical_flow::ChannelMean(colour, grey);
  ASSERT_TRUE(grey.SameShape(3, 2, 1));
  EXPECT_TRUE(grey.derivativeFlag);
  // The channel offsets 0, 100 and 200 average to 100; p % 3 is the column and p / 3 the row.
  for (int p = 0; p < 6; ++p) EXPECT_DOUBLE_EQ(grey.data[p], (p % 3) + 10.0 * (p / 3) + 100);

  Image copy;
  zk::optical_flow::ChannelMean(grey, copy);
  ASSERT_TRUE(copy.SameShape(grey));
  // The single-channel case must still fill a buffer of its own, not share the source's.
  EXPECT_NE(copy.data, grey.data);
  for (int p = 0; p < 6; ++p) EXPECT_EQ(copy.data[p], grey.data[p]);
}

}  // namespace
