/*
 * Checks the plane-mapping helpers against results worked out by hand. A Homography is nine
 * elements in row order, and MapPoint divides by the value of the third row, so overall scale does
 * not change where a point lands. Later tests chain the helpers: conjugation carries a motion
 * between pyramid levels, and generators, exponential and conversion turn eight numbers into one
 * matrix.
 */
#include "tracking/homography.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zk::tracking::Homography;

TEST(Homography, ModeMatricesMapPixelsAsTheModesReportThem) {
  // A 200 x 150 frame: the centre is (100, 75).
  const double kRounding = 1e-9;
  // The meaning of aux_a and aux_b depends on the mode: aux_a is an angle in radians for mode 1,
  // modes 2 and 3 take scale minus one and a rotation term, and modes 0 and 7 use neither. The 42
  // and the 9s are values that must have no effect.
  struct Case {
    int mode;
    float dx, dy, aux_a, aux_b;
  } cases[] = {{0, 2.5f, -1.25f, 0, 1},
               {7, -3, 4, 9, 9},
               {1, 1, 2, 0.1f, 42},
               {2, -1, 0.5f, 0.02f, -0.03f},
               {3, 0.25f, 0.75f, -0.04f, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    const Homography h =
        zk::tracking::ModeHomography(c.mode, 200, 150, c.dx, c.dy, c.aux_a, c.aux_b);
    const double points[2][2] = {{0, 0}, {130, 20}};
    for (const auto &p : points) {
      const double u = p[0] - 100, v = p[1] - 75;
      double ex, ey;
      if (c.mode == 1) {
        // The cosine and sine of a float are computed in float. The tolerance of 1e-9 is finer
        // than float rounding, so a change to double on one side only could break the match.
        ex = 100 + std::cos(c.aux_a) * u - std::sin(c.aux_a) * v + c.dx;
        ey = 75 + std::sin(c.aux_a) * u + std::cos(c.aux_a) * v + c.dy;
      } else if (c.mode == 2 || c.mode == 3) {
        // For mode 2 and the point (130, 20), u = 30 and v = -55, which gives x = 100 + 30.6 -
        // 1.65 - 1 = 127.95 and y = 75 - 0.9 - 56.1 + 0.5 = 18.5.
        ex = 100 + (1.0 + c.aux_a) * u - c.aux_b * v + c.dx;
        ey = 75 + c.aux_b * u + (1.0 + c.aux_a) * v + c.dy;
      } else {
        ex = p[0] + c.dx;
        ey = p[1] + c.dy;
      }
      double x, y;
      ASSERT_TRUE(zk::tracking::MapPoint(h, p[0], p[1], &x, &y));
      EXPECT_NEAR(x, ex, kRounding);
      EXPECT_NEAR(y, ey, kRounding);
    }
  }
}

TEST(Homography, PointsOnOrBeyondTheHorizonAreNotMapped) {
  const Homography h = {1, 0, 0, 0, 1, 0, 0.01, 0, 1};  // w = 0.01 x + 1
  double x = 7, y = 7;
  EXPECT_TRUE(zk::tracking::MapPoint(h, 10, 5, &x, &y));
  EXPECT_NEAR(x, 10 / 1.1, 1e-12);
  x = y = 7;
  // w is 0 at x = -100 and -1 at x = -200. Both are refused, and the preset 7s must stay.
  EXPECT_FALSE(zk::tracking::MapPoint(h, -100, 5, &x, &y));
  EXPECT_FALSE(zk::tracking::MapPoint(h, -200, 5, &x, &y));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 7);
}

TEST(Homography, InverseAndComposition) {
  const Homography h = {1.1, 0.05, 3, -0.02, 0.95, -2, 1e-4, -2e-4, 1};
  Homography inverse;
  ASSERT_TRUE(zk::tracking::Invert(h, &inverse));
  EXPECT_EQ(inverse[8], 1);
  const Homography product = zk::tracking::Compose(h, inverse);
  const Homography identity = zk::tracking::IdentityHomography();
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(product[i] / product[8], identity[i], 1e-12) << i;
  // The second row is twice the first, so the determinant is 0 and no inverse exists.
  EXPECT_FALSE(zk::tracking::Invert({1, 2, 3, 2, 4, 6, 0, 0, 1}, &inverse));
}

TEST(Homography, UsableForABoxTable) {
  const double nan = std::nan("");
  // The cases turn on the box x 10..90, y 10..60. Scaling by -3 still maps each point to itself,
  // and the mild perspective keeps w between 1.02 and 1.15. In the last case w = 1 - 0.02 x
  // reaches 0 at x = 50, inside the box.
  struct Case {
    const char *name;
    Homography h;
    bool usable;
  } cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
      {"scaled identity", {-3, 0, 0, 0, -3, 0, 0, 0, -3}, true},
      {"perspective in front", {1, 0, 0, 0, 1, 0, 1e-3, 1e-3, 1}, true},
      {"not a number", {1, 0, 0, 0, 1, nan, 0, 0, 1}, false},
      {"element 8 zero", {1, 0, 0, 0, 1, 0, 0, 0, 0}, false},
      {"mirrored", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, false},
      {"collapsed to a line", {1, 1, 0, 1, 1, 0, 0, 0, 1}, false},
      {"horizon through the box", {1, 0, 0, 0, 1, 0, -0.02, 0, 1}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zk::tracking::UsableForBox(c.h, 10, 10, 90, 60), c.usable);
  }
}

TEST(Homography, PyramidLevelsMapBlockCentresToPixelCentres) {
  for (int level = 0; level < 3; ++level) {
    SCOPED_TRACE(level);
    const double size = 1 << level;
    // The centre of the block of full-resolution pixels under level pixel
    // (3, 5), and back.
    const double cx = 3 * size + (size - 1) / 2, cy = 5 * size + (size - 1) / 2;
    double x, y;
    ASSERT_TRUE(zk::tracking::MapPoint(zk::tracking::ToPyramidLevel(level), cx, cy, &x, &y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 5);
    ASSERT_TRUE(zk::tracking::MapPoint(zk::tracking::FromPyramidLevel(level), 3, 5, &x, &y));
    EXPECT_EQ(x, cx);
    EXPECT_EQ(y, cy);
    EXPECT_EQ(zk::tracking::Compose(zk::tracking::FromPyramidLevel(level),
                                    zk::tracking::ToPyramidLevel(level)),
              zk::tracking::IdentityHomography());
  }
  // A shift of (1.5, -2) level-1 pixels is one of (3, -4) at full resolution.
  const Homography shift = {1, 0, 1.5, 0, 1, -2, 0, 0, 1};
  // The right-hand matrix acts first: (10, 20) becomes (4.75, 9.75) at level 1, moves to (6.25,
  // 7.75), and returns as (13, 16).
  const Homography full = zk::tracking::Conjugate(zk::tracking::FromPyramidLevel(1), shift,
                                                  zk::tracking::ToPyramidLevel(1));
  double x, y;
  ASSERT_TRUE(zk::tracking::MapPoint(full, 10, 20, &x, &y));
  EXPECT_DOUBLE_EQ(x, 13);
  EXPECT_DOUBLE_EQ(y, 16);
}

TEST(Homography, ExponentialOfTheGeneratorsIsAMotionOfUnitDeterminant) {
  const double kRounding = 1e-12;
  auto exp_of = [](const double *d) {
    return zk::tracking::ToHomography(
        zk::tracking::MatrixExponential(zk::tracking::MotionGenerators(d)));
  };
  const double zero[8] = {};
  EXPECT_EQ(exp_of(zero), zk::tracking::IdentityHomography());
  // The translations square to zero: their exponential is I + G.
  const double shift[8] = {2.5, -1.25};
  const Homography moved = exp_of(shift);
  const Homography expected = {1, 0, 2.5, 0, 1, -1.25, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(moved[i], expected[i], kRounding) << i;
  // A diagonal stretch, large enough to need squarings: diag(e^s, e^-s, 1),
  // within what ten terms of the series and four squarings keep.
  const double kSeries = 1e-10;
  const double stretch[8] = {0, 0, 0, 0, 3.0};
  const Homography stretched = exp_of(stretch);
  // Ratios make the tolerance relative, so e^-3 = 0.05 is held as tightly as e^3 = 20.1.
  EXPECT_NEAR(stretched[0] / std::exp(3.0), 1, kSeries);
  EXPECT_NEAR(stretched[4] / std::exp(-3.0), 1, kSeries);
  EXPECT_NEAR(stretched[8], 1, kSeries);
  // Every generator has zero trace, so the exponential has determinant 1,
  // and exp(-G) undoes exp(G).
  const double mixed[8] = {0.7, -0.4, 0.15, -0.1, 0.05, -0.08, 0.002, -0.003};
  double negated[8];
  for (int k = 0; k < 8; ++k) negated[k] = -mixed[k];
  const Homography h = exp_of(mixed);
  // The elements must not be rescaled first, since a factor s would multiply the determinant by
  // s^3.
  const double det = h[0] * (h[4] * h[8] - h[5] * h[7]) - h[1] * (h[3] * h[8] - h[5] * h[6]) +
                     h[2] * (h[3] * h[7] - h[4] * h[6]);
  EXPECT_NEAR(det, 1, kRounding);
  const Homography back = zk::tracking::Compose(h, exp_of(negated));
  const Homography identity = zk::tracking::IdentityHomography();
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], identity[i], kRounding) << i;
}

}  // namespace
