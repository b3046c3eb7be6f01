/*
 * Checks the tracking filters one stage at a time, from the Gaussian kernels through the row and
 * column convolutions and the blur with its two derivatives to halving and the pyramid. Expected
 * values come either from arithmetic done by hand or from a second route through the library, such
 * as the plain loops, a two-channel copy or a single worker. Hand-made comparisons allow a
 * tolerance where rounding enters, while two routes must agree exactly, since the fast paths may
 * not change a result. Random inputs use fixed seeds, so a failure repeats.
 */
#include "tracking/track_filters.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "support/worker_scope.h"

namespace {

using zk::test::WorkerCountScope;
using zk::tracking::TrackImage;
using zk::tracking::TrackKernel;

// Sizes the image, then sets every element from f(row, column, channel). `f` is a plain function
// pointer, so only lambdas without captures fit; tests that draw from a generator run their own
// loops instead.
void Fill(TrackImage *image, int rows, int cols, int channels, float (*f)(int, int, int)) {
  zk::tracking::Resize(image, rows, cols, channels);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      for (int k = 0; k < channels; ++k) (*image)(r, c, k) = f(r, c, k);
}

TEST(TrackFilters, GaussianKernelWidthsAndTaps) {
  const double kTapTolerance = 1e-6;  // the published taps have six decimals
  struct Case {
    double sigma;
    int taps;
  } cases[] = {{0.5, 3}, {0.9, 7}, {1.0, 7}, {1.5, 9}, {2.0, 11}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sigma);
    TrackKernel k, d;
    zk::tracking::MakeGaussianKernels(c.sigma, &k, &d);
    ASSERT_EQ(k.size(), c.taps);
    ASSERT_EQ(d.size(), c.taps);
    EXPECT_NEAR(k.sum(), 1.0, 1e-12);
    const int h = c.taps / 2;
    double ramp = 0;
    // The response of the derivative kernel to the ramp in(x) = x. Convolution pairs the sample at
    // offset i with tap h - i, hence the minus sign when summing over tap h + i. For sigma 0.9
    // this is 2 * (1 * 0.295458 + 2 * 0.092742 + 3 * 0.006353), which is 1 to the six decimals
    // given below.
    for (int i = -h; i <= h; ++i) ramp -= i * d(i + h);
    EXPECT_NEAR(ramp, 1.0, 1e-12);
  }
  TrackKernel k, d;
  zk::tracking::MakeGaussianKernels(0.9, &k, &d);
  const double kernel[] = {0.001714, 0.037528, 0.239114, 0.443289, 0.239114, 0.037528, 0.001714};
  // The positive taps come first because convolution reverses the kernel: they meet the samples to
  // the right, so rising values give a positive derivative.
  const double derivative[] = {0.006353, 0.092742, 0.295458, 0, -0.295458, -0.092742, -0.006353};
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(k(i), kernel[i], kTapTolerance) << i;
    EXPECT_NEAR(d(i), derivative[i], kTapTolerance) << i;
  }
}

TEST(TrackFilters, DerivativeOfARampIsOneAwayFromTheBorders) {
  const double kSlopeTolerance = 1e-5;  // float storage of values up to ~40
  TrackKernel k, d;
  zk::tracking::MakeGaussianKernels(0.9, &k, &d);
  TrackImage along_cols, along_rows, out;
  Fill(&along_cols, 5, 40, 1, [](int, int c, int) { return float(c); });
  Fill(&along_rows, 40, 5, 1, [](int r, int, int) { return float(r); });
  zk::tracking::ConvolveRows(along_cols, d, &out);
  for (int c = 0; c < 40; ++c) {
    // Seven taps reach 3 columns each way, so only columns 3 to 36 see them all. At column 2 the
    // sample at -1 is skipped, which loses -1 * -0.006353 and leaves about 0.9936; even this
    // smallest border error clears the 1e-3 bound.
    if (c >= 3 && c < 37)
      EXPECT_NEAR(out(2, c), 1.0, kSlopeTolerance) << c;
    else
      EXPECT_GT(std::fabs(out(2, c) - 1.0), 1e-3) << c;
  }
  zk::tracking::ConvolveColumns(along_rows, d, &out);
  for (int r = 3; r < 37; ++r) EXPECT_NEAR(out(r, 2), 1.0, kSlopeTolerance) << r;
}

// Random kernels of half widths 0 to 9 on images narrower and wider than the
// kernel, read from channel 0 of a 3-channel input and written into channel 1
// or a fresh one-channel output: the unrolled variants equal the plain loops
// bit for bit.
TEST(TrackFilters, UnrolledConvolutionsEqualThePlainLoops) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(-1, 1);
  const int sizes[][2] = {{1, 1}, {3, 5}, {6, 17}, {31, 9}, {40, 53}};
  for (int h = 0; h <= 9; ++h) {
    // Random taps have no symmetry, so a variant that reads the kernel backwards cannot pass by
    // luck.
    TrackKernel kernel(2 * h + 1);
    for (int i = 0; i <= 2 * h; ++i) kernel(i) = value(rng);
    for (const auto &size : sizes) {
      SCOPED_TRACE(testing::Message() << "h " << h << " size " << size[0] << "x" << size[1]);
      TrackImage in;
      zk::tracking::Resize(&in, size[0], size[1], 3);
      for (int i = 0; i < size[0] * size[1] * 3; ++i) in.data[i] = value(rng);
      // Plane -1 makes the convolution shape a one-channel output itself; plane 1 writes into an
      // image that already has three channels.
      for (int plane : {-1, 1}) {
        for (bool rows : {true, false}) {
          TrackImage fast, plain;
          if (plane >= 0) {
            zk::tracking::Resize(&fast, size[0], size[1], 3);
            zk::tracking::Resize(&plain, size[0], size[1], 3);
            // Both outputs start at zero because the comparison below covers all three channels: a
            // stray write to channel 0 or 2 by one variant then shows up as a difference.
            for (int i = 0; i < size[0] * size[1] * 3; ++i) fast.data[i] = plain.data[i] = 0;
          }
          if (rows) {
            zk::tracking::ConvolveRows(in, kernel, &fast, plane);
            zk::tracking::ConvolveRowsGeneric(in, kernel, &plain, plane);
          } else {
            zk::tracking::ConvolveColumns(in, kernel, &fast, plane);
            zk::tracking::ConvolveColumnsGeneric(in, kernel, &plain, plane);
          }
          ASSERT_EQ(fast.channels, plane < 0 ? 1 : 3);
          for (int i = 0; i < size[0] * size[1] * fast.channels; ++i)
            ASSERT_EQ(fast.data[i], plain.data[i]) << (rows ? "rows " : "columns ") << i;
        }
      }
    }
  }
}

TEST(TrackFilters, ConvolutionSkipsOutsideTapsAndIsATrueConvolution) {
  // An asymmetric kernel (1, 2, 4) on a one-row image (1, 10, 100):
  // out(c) = sum in(c + k) * K[1 - k].
  TrackKernel kernel(3);
  kernel << 1, 2, 4;
  TrackImage in, out;
  Fill(&in, 1, 3, 1, [](int, int c, int) { return c == 0 ? 1.f : (c == 1 ? 10.f : 100.f); });
  zk::tracking::ConvolveRows(in, kernel, &out);
  // The tap 4 falls on column -1 and is dropped, and the remaining taps are not rescaled, giving
  // 12. In the middle the sum is 4 + 20 + 100 = 124; an unreversed kernel would give 1 + 20 + 400
  // = 421.
  EXPECT_EQ(out(0, 0), 1 * 2 + 10 * 1);
  EXPECT_EQ(out(0, 1), 1 * 4 + 10 * 2 + 100 * 1);
  EXPECT_EQ(out(0, 2), 10 * 4 + 100 * 2);
}

// The fused blur equals the step-by-step blur on the plain loops, for sigmas
// on fused widths (half widths 1 to 7) and beyond, and on images narrower than
// the kernel.
TEST(TrackFilters, FusedBlurEqualsTheStepByStepBlur) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(0, 1);
  const int sizes[][2] = {{2, 3}, {9, 4}, {23, 31}, {64, 48}};
  for (double sigma : {0.5, 0.9, 1.5, 2.5, 3.0, 4.5}) {
    for (const auto &size : sizes) {
      SCOPED_TRACE(testing::Message()
                   << "sigma " << sigma << " size " << size[0] << "x" << size[1]);
      TrackImage in, fused, plain;
      zk::tracking::Resize(&in, size[0], size[1], 1);
      for (int i = 0; i < size[0] * size[1]; ++i) in.data[i] = value(rng);
      zk::tracking::BlurAndDifferentiate(in, sigma, &fused);
      zk::tracking::BlurAndDifferentiatePlain(in, sigma, &plain);
      ASSERT_EQ(fused.channels, 3);
      for (int i = 0; i < size[0] * size[1] * 3; ++i) ASSERT_EQ(fused.data[i], plain.data[i]) << i;
    }
  }
}

TEST(TrackFilters, BlurOfAConstantKeepsTheInteriorAndFallsOffAtTheBorders) {
  const double kBlurTolerance = 1e-6;
  TrackImage in, out;
  Fill(&in, 20, 24, 1, [](int, int, int) { return 0.6f; });
  zk::tracking::BlurAndDifferentiate(in, 0.9, &out);
  ASSERT_EQ(out.rows, 20);
  ASSERT_EQ(out.cols, 24);
  ASSERT_EQ(out.channels, 3);
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 24; ++c) {
      // Sigma 0.9 has half width 3, so all taps lie inside the image on rows 3 to 16 and columns 3
      // to 20. One row or column further out loses at least the outermost tap, about 0.0017 * 0.6
      // = 0.001, well over the 1e-4 margin below.
      const bool inside_rows = r >= 3 && r < 17, inside_cols = c >= 3 && c < 21;
      if (inside_rows && inside_cols) {
        EXPECT_NEAR(out(r, c, 0), 0.6, kBlurTolerance);
      } else {
        EXPECT_LT(out(r, c, 0), 0.6 - 1e-4);
      }
      // Channel 1 differentiates along columns, so its taps cancel on a constant wherever the
      // columns are inside, even on border rows. Channel 2 does the same along rows.
      if (inside_cols) {
        EXPECT_NEAR(out(r, c, 1), 0, kBlurTolerance);
      }
      if (inside_rows) {
        EXPECT_NEAR(out(r, c, 2), 0, kBlurTolerance);
      }
    }
  // Values fall towards the left and top border: positive derivatives there.
  EXPECT_GT(out(10, 0, 1), 0.01);
  // At the far borders only the negative taps still meet samples, so the sign turns: about -0.3946
  // * 0.6 = -0.237 in the last column.
  EXPECT_LT(out(10, 23, 1), -0.01);
  EXPECT_GT(out(0, 10, 2), 0.01);
  EXPECT_LT(out(19, 10, 2), -0.01);
}

TEST(TrackFilters, HalvingAndPyramidSizes) {
  struct Case {
    int rows, cols, half_rows, half_cols;
  } cases[] = {{5, 7, 2, 3}, {1, 9, 0, 4}, {481, 641, 240, 320}, {2, 2, 1, 1}};
  for (const Case &c : cases)
    for (int channels : {1, 2}) {
      SCOPED_TRACE(channels);
      TrackImage in, out;
      Fill(&in, c.rows, c.cols, channels,
           [](int r, int c, int k) { return float(r * 100 + c + k * 0.5); });
      zk::tracking::HalveImage(in, &out);
      EXPECT_EQ(out.rows, c.half_rows);
      EXPECT_EQ(out.cols, c.half_cols);
      EXPECT_EQ(out.channels, channels);
      // The input is linear, so a block's mean equals its value at the block's centre. For output
      // (1, 2) in channel 0, the samples 204, 205, 304 and 305 average 254.5 = 2.5 * 100 + 4.5.
      // These numbers are exact in a float, which allows the equality test.
      for (int r = 0; r < out.rows; ++r)
        for (int col = 0; col < out.cols; ++col)
          for (int k = 0; k < channels; ++k)  // the mean of the 2x2 block beneath
            ASSERT_EQ(out(r, col, k), (2 * r + 0.5f) * 100 + 2 * col + 0.5f + k * 0.5f);
    }
  TrackImage frame;
  Fill(&frame, 481, 641, 1, [](int r, int c, int) { return float((r * 7 + c * 3) % 11); });
  zk::tracking::TrackPyramid pyramid;
  zk::tracking::BuildTrackPyramid(frame, &pyramid);
  // Each level halves the rounded size of the one before: 481 to 240 to 120, and 641 to 320 to
  // 160.
  const int expected[3][2] = {{481, 641}, {240, 320}, {120, 160}};
  for (int level = 0; level < 3; ++level) {
    EXPECT_EQ(pyramid[level].rows, expected[level][0]) << level;
    EXPECT_EQ(pyramid[level].cols, expected[level][1]) << level;
  }
  // Level 0 must carry the frame's own values, neither smoothed nor resampled.
  for (int r = 0; r < 481; ++r)
    for (int c = 0; c < 641; ++c) ASSERT_EQ(pyramid[0](r, c), frame(r, c));
}

// A one-channel image (the trackers' frames and masks, halved on a packed
// loop) halves to the very floats of channel 0 of a two-channel copy.
TEST(TrackFilters, HalvingOfOneChannelIsTheGenericHalvingsBits) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> value(-1, 1);
  for (const auto &size : {std::array<int, 2>{2, 2}, {7, 9}, {64, 131}, {301, 117}}) {
    TrackImage one, two, half_one, half_two;
    zk::tracking::Resize(&one, size[0], size[1], 1);
    zk::tracking::Resize(&two, size[0], size[1], 2);
    for (int r = 0; r < size[0]; ++r)
      for (int c = 0; c < size[1]; ++c) {
        two(r, c, 0) = one(r, c) = value(rng);
        // Channel 1 gets unrelated values, so any mixing of channels in the two-channel halving
        // would disturb channel 0.
        two(r, c, 1) = value(rng);
      }
    zk::tracking::HalveImage(one, &half_one);
    zk::tracking::HalveImage(two, &half_two);
    ASSERT_EQ(half_one.rows, size[0] / 2);
    ASSERT_EQ(half_one.cols, size[1] / 2);
    int differing = 0;
    for (int r = 0; r < half_one.rows; ++r)
      for (int c = 0; c < half_one.cols; ++c) {
        const float a = half_one(r, c), b = half_two(r, c, 0);
        // Comparing bytes is stricter than ==, which treats 0 and -0 as equal.
        differing += std::memcmp(&a, &b, sizeof a) != 0;
      }
    EXPECT_EQ(differing, 0) << size[0] << "x" << size[1];
  }
}

TEST(TrackFiltersThreads, HalvingIsTheSameOnEveryWorkerCount) {
  TrackImage in, one, many;
  zk::tracking::Resize(&in, 301, 117, 3);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> value(0, 1);
  for (int r = 0; r < 301; ++r)
    for (int c = 0; c < 117; ++c)
      for (int k = 0; k < 3; ++k) in(r, c, k) = value(rng);
  {
    // The braces end this scope before the loop opens its own, so two worker counts are never in
    // force together.
    WorkerCountScope scope(1);
    zk::tracking::HalveImage(in, &one);
  }
  for (int32_t workers : {2, 3, 8}) {
    WorkerCountScope scope(workers);
    zk::tracking::HalveImage(in, &many);
    ASSERT_EQ(many.rows, 150);
    ASSERT_EQ(many.cols, 58);
    // The size checks come first because this compares raw memory of a fixed 150 x 58 x 3 floats
    // and would read past a smaller result.
    EXPECT_EQ(std::memcmp(one.data, many.data, sizeof(float) * 150 * 58 * 3), 0) << workers;
  }
}

}  // namespace
