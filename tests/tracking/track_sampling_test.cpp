/*
 * Checks the sampling chain from mask to correlation: mask pixels above one half become points,
 * the points are moved by a shift, a rigid motion or a similarity, and the image read there gives
 * samples that are then correlated. InterpolateBilinear is the base: the three samplers must match
 * it exactly, and their RegionBlur overloads must match the same samplers on a full blur. Image
 * channels 0, 1 and 2 feed a sample's value, dx and dy. The mask scans must also agree with a
 * brute-force box and keep the point order on different worker counts.
 */
#include "tracking/track_sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>

#include "support/worker_scope.h"

namespace {

using zk::tracking::PatternPoints;
using zk::tracking::PatternSample;
using zk::tracking::PatternSamples;
using zk::tracking::TrackImage;

// Positions past the last row or column clamp to it, as at y = 7.5, x = 0.5, where row 1 alone
// gives (2 + 3) / 2 = 2.5. Those below -1 clamp to 0, so y = 0.5, x = -1.5 reads column 0: (0 + 2)
// / 2 = 1.
TEST(TrackSampling, BilinearExampleAndBorderRules) {
  TrackImage image;
  zk::tracking::Resize(&image, 2, 2, 1);
  image(0, 0) = 0;
  image(0, 1) = 1;
  image(1, 0) = 2;
  image(1, 1) = 3;
  struct Case {
    float y, x, expected;
  } cases[] = {
      {0.25f, 0.5f, 1.0f},  // 0.75 * (0.5 * 0 + 0.5 * 1) + 0.25 * (0.5 * 2 + 0.5 * 3)
      {0, 0, 0},
      {1, 1, 3},
      {1, 0, 2},
      {7.5f, 0.5f, 2.5f},
      {0.5f, 9, 2},
      {40, 40, 3},
      {-3, 0.5f, 0.5f},
      {0.5f, -1.5f, 1},
      // Between -1 and 0 the position truncates to 0 and extrapolates.
      {0, -0.5f, -0.5f},
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(zk::tracking::InterpolateBilinear(image, c.y, c.x, 0), c.expected)
        << c.y << ", " << c.x;
}

TEST(TrackSampling, MaskPointsAreStrictlyAboveOneHalfInRowMajorOrder) {
  TrackImage mask;
  zk::tracking::Resize(&mask, 2, 3, 1);
  // In bytes the threshold lies between 127 (0.498) and 128 (0.502). Entries 1, 3 and 5 exceed one
  // half, giving (0, 1), (1, 0) and (1, 2); the exact 0.5 at entry 0 does not.
  const float values[] = {0.5f, 128 / 255.0f, 127 / 255.0f, 1, 0, 0.5000001f};
  for (int i = 0; i < 6; ++i) mask.data[i] = values[i];
  // The stale point must be gone afterwards: the call replaces the contents instead of appending.
  PatternPoints points = {{9, 9}};
  zk::tracking::CollectMaskPoints(mask, &points);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].row, 0);
  EXPECT_EQ(points[0].col, 1);
  EXPECT_EQ(points[1].row, 1);
  EXPECT_EQ(points[1].col, 0);
  EXPECT_EQ(points[2].col, 2);

  for (int i = 0; i < 6; ++i) mask.data[i] = 0.5f;
  zk::tracking::CollectMaskPoints(mask, &points);
  EXPECT_TRUE(points.empty());
}

// A 3-channel image whose channels are distinct ramps, sampled through the
// three members.
class Samplers : public ::testing::Test {
 protected:
  // Bilinear interpolation reproduces these linear ramps, so away from the borders the sample at
  // (x, y) is {10 * y + x, x, -y}. The point at row 2, column 3 moved by (1.5, 0.5) lands on x =
  // 4.5, y = 2.5 and gives 25 + 4.5 = 29.5.
  void SetUp() override {
    zk::tracking::Resize(&image_, 6, 8, 3);
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 8; ++c) {
        image_(r, c, 0) = 10 * r + c;
        image_(r, c, 1) = c;
        image_(r, c, 2) = -r;
      }
  }
  TrackImage image_;
};

TEST_F(Samplers, InsideTestAndBorderColumn) {
  const PatternPoints points = {{2, 3}};
  // The inside test accepts 0 <= x < 8 and 0 <= y < 6, which is wider than the pixel positions 0
  // to 7 and 0 to 5. At x = 7.5 the point still reads column 7 undimmed, while x = 8 gives zeros.
  // NaN fails these comparisons and so counts as outside.
  struct Case {
    double dx, dy;
    PatternSample expected;
  } cases[] = {
      // clang-format off
      {0, 0, {23, 3, -2}},
      {1.5, 0.5, {29.5, 4.5, -2.5}},
      {4, 0, {27, 7, -2}},      // X = 7: the last column
      {4.5, 0, {27, 7, -2}},    // X = cols - 0.5: the last column, full weight
      {5, 0, {0, 0, 0}},        // X = cols
      {-3.5, 0, {0, 0, 0}},     // X < 0
      {0, -2.25, {0, 0, 0}},    // Y < 0
      {0, 3.5, {53, 3, -5}},    // Y = rows - 0.5: the last row, full weight
      {0, 4, {0, 0, 0}},        // Y = rows
      {NAN, 0, {0, 0, 0}},
      // clang-format on
  };
  PatternSamples samples;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    zk::tracking::SamplePatternShifted(image_, points, c.dx, c.dy, &samples);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_FLOAT_EQ(samples[0].value, c.expected.value);
    EXPECT_FLOAT_EQ(samples[0].dx, c.expected.dx);
    EXPECT_FLOAT_EQ(samples[0].dy, c.expected.dy);
  }
}

TEST_F(Samplers, RigidAndSimilarityMoveAboutTheCentre) {
  const PatternPoints points = {{1, 2}, {3, 4}, {4, 6}, {2, 5}};
  PatternSamples shifted, rigid, similarity;
  zk::tracking::SamplePatternShifted(image_, points, 0.25, 0.5, &shifted);
  // Rigid parameters are dx, dy and an angle in radians, turned about column 4, row 3. A zero
  // angle makes the cosine 1 and the sine 0, so the result must equal the plain shift exactly.
  const double rigid_params[] = {0.25, 0.5, 0};
  zk::tracking::SamplePatternRigid(image_, points, 4, 3, rigid_params, &rigid);
  // The last two similarity parameters are scale * cos(angle) - 1 and scale * sin(angle), so all
  // zeros is the identity.
  const double similarity_params[] = {0.25, 0.5, 0, 0};
  zk::tracking::SamplePatternSimilarity(image_, points, 4, 3, similarity_params, &similarity);
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(rigid[i].value, shifted[i].value) << i;
    EXPECT_EQ(similarity[i].value, shifted[i].value) << i;
  }
  // A quarter turn about (4, 3): (u, v) -> (-v, u), so the point (row 2,
  // col 5), u = 1, v = -1, lands on column 5, row 4; scale 2 (a = 1) doubles
  // (u, v) -> column 6, row 1.
  const double quarter[] = {0, 0, M_PI / 2};
  zk::tracking::SamplePatternRigid(image_, {{2, 5}}, 4, 3, quarter, &rigid);
  // cos(M_PI / 2) in floating point is a tiny non-zero number, so this check needs a tolerance;
  // the similarity calls below take whole-number coefficients and are compared exactly.
  EXPECT_NEAR(rigid[0].value, 10 * 4 + 5, 1e-5);
  const double doubled[] = {0, 0, 1, 0};
  zk::tracking::SamplePatternSimilarity(image_, {{2, 5}}, 4, 3, doubled, &similarity);
  EXPECT_EQ(similarity[0].value, 10 * 1 + 6);
  const double turned[] = {0, 0, -1, 1};  // [[0, -1], [1, 0]]: the quarter turn
  zk::tracking::SamplePatternSimilarity(image_, {{2, 5}}, 4, 3, turned, &similarity);
  EXPECT_EQ(similarity[0].value, 10 * 4 + 5);
}

// Every sample is the single-precision bilinear value of each channel at the
// moved position, widened to double (zeros outside the image): the samplers must give exactly what
// InterpolateBilinear gives there, never a value carried in double.
TEST(TrackSampling, SamplesAreTheSinglePrecisionBilinearValues) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> value(-2, 2);
  std::uniform_real_distribution<double> offset(-0.9, 0.9);
  TrackImage image;
  zk::tracking::Resize(&image, 9, 11, 3);
  for (int i = 0; i < 9 * 11 * 3; ++i) image.data[i] = value(rng);
  PatternPoints points;
  for (int r = 1; r < 8; ++r)
    for (int c = 1; c < 10; ++c) points.push_back({r, c});
  const float cx = 5, cy = 4;
  // position recomputes where a sampler should have read. It must use the sampler's own precision
  // for the arithmetic, since the values are compared for equality.
  auto expect_bilinear = [&](const PatternSamples &samples, auto position) {
    ASSERT_EQ(samples.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      double x, y;
      position(points[i], &x, &y);
      // The test uses the double position, before it is narrowed to float for the interpolation;
      // narrowing first could round a coordinate just below the width up to it.
      const bool inside = x >= 0 && y >= 0 && x < image.cols && y < image.rows;
      for (int k = 0; k < 3; ++k) {
        const double got = k == 0 ? samples[i].value : (k == 1 ? samples[i].dx : samples[i].dy);
        const double expected = inside
                                    ? static_cast<double>(zk::tracking::InterpolateBilinear(
                                          image, static_cast<float>(y), static_cast<float>(x), k))
                                    : 0.0;
        ASSERT_EQ(got, expected) << "point " << i << " channel " << k;
      }
    }
  };
  PatternSamples samples;
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    const double dx = offset(rng), dy = offset(rng);
    zk::tracking::SamplePatternShifted(image, points, dx, dy, &samples);
    expect_bilinear(samples, [&](const zk::tracking::PatternPoint &p, double *x, double *y) {
      *x = p.col + dx;
      *y = p.row + dy;
    });
    const double rigid[] = {dx, dy, 0.05 * offset(rng)};
    zk::tracking::SamplePatternRigid(image, points, cx, cy, rigid, &samples);
    expect_bilinear(samples, [&](const zk::tracking::PatternPoint &p, double *x, double *y) {
      const double u = p.col - cx, v = p.row - cy;
      *x = std::cos(rigid[2]) * u - std::sin(rigid[2]) * v + rigid[0] + cx;
      *y = std::sin(rigid[2]) * u + std::cos(rigid[2]) * v + rigid[1] + cy;
    });
    const double similarity[] = {dx, dy, 0.05 * offset(rng), 0.05 * offset(rng)};
    zk::tracking::SamplePatternSimilarity(image, points, cx, cy, similarity, &samples);
    expect_bilinear(samples, [&](const zk::tracking::PatternPoint &p, double *x, double *y) {
      const float u = p.col - cx, v = p.row - cy;
      const float a = static_cast<float>(similarity[2]) + 1, b = static_cast<float>(similarity[3]);
      const float tx = static_cast<float>(similarity[0]), ty = static_cast<float>(similarity[1]);
      // The similarity runs in float, parameters included, and only then widens to add the centre.
      // Evaluating it in double could move a position by a rounding step and fail the exact
      // comparison.
      const float x_rel = u * a - v * b + tx, y_rel = u * b + v * a + ty;
      *x = static_cast<double>(x_rel) + cx;
      *y = static_cast<double>(y_rel) + cy;
    });
  }
}

TEST(TrackSampling, PatternCorrelationCases) {
  PatternSamples a, negated, constant, shorter;
  for (int i = 0; i < 20; ++i) {
    const double v = std::sin(i * 0.7) + 0.1 * i;
    a.push_back({v, 0, 0});
    // dx and dy differ from those of a, yet the result must be -1, so only the value field may
    // enter the correlation.
    negated.push_back({-v, 1, 1});
    constant.push_back({0.25, double(i), 0});
  }
  const double kCorrelationTolerance = 1e-12;
  EXPECT_NEAR(zk::tracking::PatternCorrelation(a, a), 1, kCorrelationTolerance);
  EXPECT_NEAR(zk::tracking::PatternCorrelation(a, negated), -1, kCorrelationTolerance);
  // A constant side has no variance and an empty one no samples, so the quotient is undefined and
  // NaN is the answer.
  EXPECT_TRUE(std::isnan(zk::tracking::PatternCorrelation(a, constant)));
  EXPECT_TRUE(std::isnan(zk::tracking::PatternCorrelation(a, PatternSamples())));
  // Only the first min(length) samples count.
  shorter.assign(a.begin(), a.begin() + 5);
  PatternSamples tail = a;
  for (size_t i = 5; i < tail.size(); ++i) tail[i].value = -tail[i].value;
  EXPECT_NEAR(zk::tracking::PatternCorrelation(shorter, tail), 1, kCorrelationTolerance);
}

TEST(TrackSampling, WindowCorrelationCases) {
  const double kCorrelationTolerance = 1e-5;  // single-precision sums
  TrackImage textured, flat;
  zk::tracking::Resize(&textured, 12, 16, 1);
  zk::tracking::Resize(&flat, 12, 16, 1);
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 16; ++c) {
      textured(r, c) = 0.5f + 0.4f * std::sin(0.9f * c + 0.4f * r * r);
      flat(r, c) = 0.25f;
    }
  EXPECT_NEAR(zk::tracking::WindowCorrelation(textured, textured, 8, 6, 8, 6, 3, 4), 1,
              kCorrelationTolerance);
  // Part of the window outside the image: the skipped pairs lower the sums
  // of both sides alike.
  EXPECT_NEAR(zk::tracking::WindowCorrelation(textured, textured, 1, 10, 1, 10, 4, 5), 1,
              kCorrelationTolerance);
  // With the window wholly outside one image no pair is left, and on flat images both variances
  // are zero. The check is for not finite, so either NaN or infinity passes.
  EXPECT_FALSE(
      std::isfinite(zk::tracking::WindowCorrelation(textured, textured, 40, 6, 40, 6, 2, 2)));
  EXPECT_FALSE(
      std::isfinite(zk::tracking::WindowCorrelation(textured, textured, 8, 6, 8, -30, 2, 2)));
  EXPECT_FALSE(std::isfinite(zk::tracking::WindowCorrelation(flat, flat, 8, 6, 8, 6, 2, 2)));
  // A window against its own negation.
  TrackImage negative;
  zk::tracking::Resize(&negative, 12, 16, 1);
  for (int i = 0; i < 12 * 16; ++i) negative.data[i] = 1 - textured.data[i];
  EXPECT_NEAR(zk::tracking::WindowCorrelation(textured, negative, 8, 6, 8, 6, 3, 4), -1,
              kCorrelationTolerance);
}

// Sampling a region blur covers what the sampler reads and gives exactly
// the samples of the full blur, for positions inside, across and outside
// the frame (the rectangle grows with them).
TEST(TrackSampling, RegionBlurSamplesAreTheFullBlursSamples) {
  const int rows = 50, cols = 70;
  TrackImage in, full;
  zk::tracking::Resize(&in, rows, cols, 1);
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> value(0, 1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) in(r, c) = value(rng);
  zk::tracking::BlurAndDifferentiate(in, 0.9, &full);
  PatternPoints points;
  for (int r = 20; r < 30; ++r)
    for (int c = 30; c < 41; c += (r % 3) + 1) points.push_back({r, c});
  auto same = [](const PatternSamples &a, const PatternSamples &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
  };
  const float cx = cols / 2, cy = rows / 2;
  // The points span columns 30 to 40 and rows 20 to 29 of a 70 x 50 frame. A shift of up to 40
  // either way takes them to columns -10 to 80, across both side borders.
  std::uniform_real_distribution<double> shift(-40, 40), small(-0.3, 0.3);
  for (int margin : {0, 16}) {
    // One region serves all forty trials, so later calls sample a rectangle that earlier ones have
    // already enlarged, and growing it must not change any value.
    zk::tracking::RegionBlur region(in, 0.9);
    PatternSamples expected, got;
    for (int trial = 0; trial < 40; ++trial) {
      const double dx = trial == 0 ? 0.0 : shift(rng), dy = trial == 0 ? 0.0 : shift(rng);
      zk::tracking::SamplePatternShifted(full, points, dx, dy, &expected);
      zk::tracking::SamplePatternShifted(&region, points, dx, dy, &got, margin);
      EXPECT_TRUE(same(expected, got)) << "shift " << dx << ", " << dy;
      const double rigid[] = {dx, dy, 3 * small(rng)};
      zk::tracking::SamplePatternRigid(full, points, cx, cy, rigid, &expected);
      zk::tracking::SamplePatternRigid(&region, points, cx, cy, rigid, &got, margin);
      EXPECT_TRUE(same(expected, got)) << "rigid " << dx << ", " << dy;
      const double similarity[] = {dx, dy, small(rng), small(rng)};
      zk::tracking::SamplePatternSimilarity(full, points, cx, cy, similarity, &expected);
      zk::tracking::SamplePatternSimilarity(&region, points, cx, cy, similarity, &got, margin);
      EXPECT_TRUE(same(expected, got)) << "similarity " << dx << ", " << dy;
    }
    // Large parameters whose terms cancel: the rounding of the single-
    // precision positions must still fall inside what is covered.
    for (double big : {1e3, 1e5, 3e7}) {
      // Where u = v the products u * a and v * b almost cancel, so a small x comes out of two huge
      // terms. At 3e7 neighbouring floats are 2 apart, and the rounding of the products can span
      // several pixels.
      const double similarity[] = {0.5, -0.25, big, big};
      zk::tracking::SamplePatternSimilarity(full, points, cx, cy, similarity, &expected);
      zk::tracking::SamplePatternSimilarity(&region, points, cx, cy, similarity, &got, margin);
      EXPECT_TRUE(same(expected, got)) << "similarity " << big;
    }
    // Positions that are not numbers read nothing and give zero samples.
    const double nan_shift[] = {NAN, 0, 0};
    zk::tracking::SamplePatternRigid(&region, points, cx, cy, nan_shift, &got, margin);
    for (const zk::tracking::PatternSample &sample : got) EXPECT_EQ(sample.value, 0);
  }
}

// Random sparse masks with values at, just above and below the threshold,
// negative and not numbers, packed and read from channel 0 of three, on rows
// shorter and longer than a scan block: the box of the pixels above 0.5.
TEST(TrackSampling, MaskBoundsIsTheBoxOfThePixelsAboveAHalf) {
  const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {7, 8}, {17, 23}, {5, 64}, {40, 3}};
  // nextafter gives the smallest float above 0.5; together with 0.5 itself it pins the comparison
  // as strict. NaN compares false and counts as unset.
  const float values[] = {0, 0.5f, std::nextafter(0.5f, 1.0f), 1, -2, NAN};
  std::mt19937 rng(29);
  for (const auto &size : sizes)
    for (int channels : {1, 3})
      for (int density : {0, 1, 20, 100}) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " channels " << channels
                                        << " density " << density);
        TrackImage mask;
        zk::tracking::Resize(&mask, size[0], size[1], channels);
        int r0 = INT_MAX, r1 = INT_MIN, c0 = INT_MAX, c1 = INT_MIN;
        for (int r = 0; r < size[0]; ++r)
          for (int c = 0; c < size[1]; ++c)
            for (int k = 0; k < channels; ++k) {
              const bool set = static_cast<int>(rng() % 100) < density;
              // Unset pixels hold 1 in channels 1 and 2, so a scan that strayed into another
              // channel would find a box that is too large.
              const float v = set ? values[rng() % 6] : (k == 0 ? 0.0f : 1.0f);
              mask(r, c, k) = v;
              if (k == 0 && v > 0.5f) {
                r0 = std::min(r0, r);
                r1 = std::max(r1, r);
                c0 = std::min(c0, c);
                c1 = std::max(c1, c);
              }
            }
        const zk::tracking::TrackRect box = zk::tracking::MaskBounds(mask);
        if (r0 > r1) {
          EXPECT_TRUE(box.Empty());
        } else {
          EXPECT_EQ(box.r0, r0);
          // The box is half-open: r1 and c1 lie one past the last row and column.
          EXPECT_EQ(box.r1, r1 + 1);
          EXPECT_EQ(box.c0, c0);
          EXPECT_EQ(box.c1, c1 + 1);
        }
      }
}

TEST(TrackSamplingThreads, MaskBoundsAndPointsOnEveryWorkerCount) {
  TrackImage mask;
  zk::tracking::Resize(&mask, 123, 77, 1);
  // Rows 41 to 122 hold 7 set pixels each, because 3 * c takes every remainder of 11 once in 11
  // columns and there are 77. Rows 0 to 40 hold none, so the box runs from 41 to 123.
  for (int r = 0; r < 123; ++r)
    for (int c = 0; c < 77; ++c) mask(r, c) = ((r * 7 + c * 3) % 11 == 0 && r > 40) ? 1.0f : 0.2f;
  PatternPoints one, many;
  {
    zk::test::WorkerCountScope scope(1);
    zk::tracking::CollectMaskPoints(mask, &one);
    const zk::tracking::TrackRect box = zk::tracking::MaskBounds(mask);
    EXPECT_EQ(box.r0, 41);
    EXPECT_EQ(box.r1, 123);
  }
  for (int32_t workers : {2, 3, 8}) {
    zk::test::WorkerCountScope scope(workers);
    zk::tracking::CollectMaskPoints(mask, &many);
    ASSERT_EQ(many.size(), one.size());
    // Order counts as well as content: the points must come out in the same row-major order
    // however many workers scan the mask.
    for (size_t i = 0; i < one.size(); ++i)
      EXPECT_TRUE(one[i].row == many[i].row && one[i].col == many[i].col) << i;
  }
  TrackImage empty;
  zk::tracking::Resize(&empty, 5, 5, 1);
  for (int i = 0; i < 25; ++i) empty.data[i] = 0.5f;
  EXPECT_TRUE(zk::tracking::MaskBounds(empty).Empty());
}

}  // namespace
