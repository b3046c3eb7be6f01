#include "tracking/track_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "frame/worker_pool.h"

namespace {

using zk::tracking::TrackImage;
using zk::tracking::TrackKernel;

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
    for (int i = -h; i <= h; ++i) ramp -= i * d(i + h);
    EXPECT_NEAR(ramp, 1.0, 1e-12);
  }
  TrackKernel k, d;
  zk::tracking::MakeGaussianKernels(0.9, &k, &d);
  const double kernel[] = {0.001714, 0.037528, 0.239114, 0.443289, 0.239114, 0.037528, 0.001714};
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
    TrackKernel kernel(2 * h + 1);
    for (int i = 0; i <= 2 * h; ++i) kernel(i) = value(rng);
    for (const auto &size : sizes) {
      SCOPED_TRACE(testing::Message() << "h " << h << " size " << size[0] << "x" << size[1]);
      TrackImage in;
      zk::tracking::Resize(&in, size[0], size[1], 3);
      for (int i = 0; i < size[0] * size[1] * 3; ++i) in.data[i] = value(rng);
      for (int plane : {-1, 1}) {
        for (bool rows : {true, false}) {
          TrackImage fast, plain;
          if (plane >= 0) {
            zk::tracking::Resize(&fast, size[0], size[1], 3);
            zk::tracking::Resize(&plain, size[0], size[1], 3);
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
      const bool inside_rows = r >= 3 && r < 17, inside_cols = c >= 3 && c < 21;
      if (inside_rows && inside_cols) {
        EXPECT_NEAR(out(r, c, 0), 0.6, kBlurTolerance);
      } else {
        EXPECT_LT(out(r, c, 0), 0.6 - 1e-4);
      }
      if (inside_cols) {
        EXPECT_NEAR(out(r, c, 1), 0, kBlurTolerance);
      }
      if (inside_rows) {
        EXPECT_NEAR(out(r, c, 2), 0, kBlurTolerance);
      }
    }
  // Values fall towards the left and top border: positive derivatives there.
  EXPECT_GT(out(10, 0, 1), 0.01);
  EXPECT_LT(out(10, 23, 1), -0.01);
  EXPECT_GT(out(0, 10, 2), 0.01);
  EXPECT_LT(out(19, 10, 2), -0.01);
}

TEST(TrackFilters, HalvingAndPyramidSizes) {
  struct Case {
    int rows, cols, half_rows, half_cols;
  } cases[] = {{5, 7, 2, 3}, {1, 9, 0, 4}, {481, 641, 240, 320}, {2, 2, 1, 1}};
  for (const Case &c : cases) {
    TrackImage in, out;
    Fill(&in, c.rows, c.cols, 2, [](int r, int c, int k) { return float(r * 100 + c + k * 0.5); });
    zk::tracking::HalveImage(in, &out);
    EXPECT_EQ(out.rows, c.half_rows);
    EXPECT_EQ(out.cols, c.half_cols);
    EXPECT_EQ(out.channels, 2);
    for (int r = 0; r < out.rows; ++r)
      for (int col = 0; col < out.cols; ++col)
        for (int k = 0; k < 2; ++k)  // the mean of the 2x2 block beneath
          ASSERT_EQ(out(r, col, k), (2 * r + 0.5f) * 100 + 2 * col + 0.5f + k * 0.5f);
  }
  TrackImage frame;
  Fill(&frame, 481, 641, 1, [](int r, int c, int) { return float((r * 7 + c * 3) % 11); });
  zk::tracking::TrackPyramid pyramid;
  zk::tracking::BuildTrackPyramid(frame, &pyramid);
  const int expected[3][2] = {{481, 641}, {240, 320}, {120, 160}};
  for (int level = 0; level < 3; ++level) {
    EXPECT_EQ(pyramid[level].rows, expected[level][0]) << level;
    EXPECT_EQ(pyramid[level].cols, expected[level][1]) << level;
  }
  for (int r = 0; r < 481; ++r)
    for (int c = 0; c < 641; ++c) ASSERT_EQ(pyramid[0](r, c), frame(r, c));
}

TEST(TrackImages, ResizeKeepsTheBufferOfAnUnchangedShape) {
  TrackImage image;
  EXPECT_EQ(image.data, nullptr);
  EXPECT_EQ(image.channel_stride, 1);
  zk::tracking::Resize(&image, 4, 5, 3);
  EXPECT_EQ(image.row_stride, 15);
  EXPECT_EQ(image.col_stride, 3);
  float *buffer = image.data;
  image(3, 4, 2) = 7;
  zk::tracking::Resize(&image, 4, 5, 3);
  EXPECT_EQ(image.data, buffer);
  EXPECT_EQ(image(3, 4, 2), 7);
  zk::tracking::Resize(&image, 0, 5, 3);
  EXPECT_EQ(image.data, nullptr);

  // A non-owning image only takes the shape.
  float outside[6] = {};
  TrackImage borrowed;
  borrowed.owns_data = false;
  borrowed.data = outside;
  zk::tracking::Resize(&borrowed, 2, 1, 3);
  EXPECT_EQ(borrowed.data, outside);
  EXPECT_EQ(borrowed.row_stride, 3);

  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  zk::tracking::ByteImageView view(bytes, 2, 2, 2);
  EXPECT_EQ(view(1, 0, 1), 6);
  EXPECT_FALSE(view.owns_data);
}

bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The region blur gives, on every pixel it covers, exactly the full blur's
// three values, however the rectangle grows and on any worker count; the
// frame border is the image's, not the rectangle's.
TEST(TrackFiltersThreads, RegionBlurMatchesTheFullBlurWhereverItCovers) {
  struct Case {
    int rows, cols;
    double sigma;  // 0.9: 7 taps, 2.0: 11, 3.5: beyond the unrolled widths
  } cases[] = {{1, 1, 0.9}, {3, 2, 0.9}, {7, 5, 2.0}, {40, 31, 0.9}, {33, 57, 3.5}, {90, 200, 0.9}};
  std::mt19937 rng(13);
  for (int32_t workers : {1, 2, 3, 8}) {
    zk::SetWorkerLimit(workers);
    for (const Case &c : cases) {
      TrackImage in, full;
      zk::tracking::Resize(&in, c.rows, c.cols, 1);
      std::uniform_real_distribution<float> value(0, 1);
      for (int r = 0; r < c.rows; ++r)
        for (int k = 0; k < c.cols; ++k) in(r, k) = value(rng);
      zk::tracking::BlurAndDifferentiatePlain(in, c.sigma, &full);
      // A sequence of rectangles: inside, past the border, growing each way.
      const zk::tracking::TrackRect steps[] = {
          {c.rows / 2, c.rows / 2 + 1, c.cols / 2, c.cols / 2 + 1},
          {c.rows / 3, c.rows / 2 + 2, 1, c.cols / 2},
          {-5, 2, c.cols - 3, c.cols + 9},
          {c.rows - 1, c.rows + 4, -2, 1},
          {0, c.rows, 0, c.cols}};
      zk::tracking::RegionBlur region(in, c.sigma);
      for (const zk::tracking::TrackRect &step : steps) {
        region.Cover(step);
        const zk::tracking::TrackRect &covered = region.covered();
        ASSERT_FALSE(covered.Empty());
        int differing = 0;
        for (int r = covered.r0; r < covered.r1; ++r)
          for (int k = covered.c0; k < covered.c1; ++k)
            for (int ch = 0; ch < 3; ++ch)
              if (!SameFloat(region.image()(r, k, ch), full(r, k, ch))) ++differing;
        EXPECT_EQ(differing, 0) << c.rows << "x" << c.cols << " sigma " << c.sigma << ", "
                                << workers << " workers";
      }
      const zk::tracking::TrackRect &all = region.covered();
      EXPECT_TRUE(all.r0 == 0 && all.r1 == c.rows && all.c0 == 0 && all.c1 == c.cols);
    }
  }
  zk::SetWorkerLimit(0);
}

TEST(TrackFiltersThreads, HalvingIsTheSameOnEveryWorkerCount) {
  TrackImage in, one, many;
  zk::tracking::Resize(&in, 301, 117, 3);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> value(0, 1);
  for (int r = 0; r < 301; ++r)
    for (int c = 0; c < 117; ++c)
      for (int k = 0; k < 3; ++k) in(r, c, k) = value(rng);
  zk::SetWorkerLimit(1);
  zk::tracking::HalveImage(in, &one);
  for (int32_t workers : {2, 3, 8}) {
    zk::SetWorkerLimit(workers);
    zk::tracking::HalveImage(in, &many);
    ASSERT_EQ(many.rows, 150);
    ASSERT_EQ(many.cols, 58);
    EXPECT_EQ(std::memcmp(one.data, many.data, sizeof(float) * 150 * 58 * 3), 0) << workers;
  }
  zk::SetWorkerLimit(0);
}

}  // namespace
