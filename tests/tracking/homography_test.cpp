#include "tracking/homography.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zk::tracking::Homography;

TEST(Homography, ModeMatricesMapPixelsAsTheModesReportThem) {
  // A 200 x 150 frame: the centre is (100, 75).
  const double kRounding = 1e-9;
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
    const double points[][2] = {{0, 0}, {130, 20}};
    for (const double *p : points) {
      const double u = p[0] - 100, v = p[1] - 75;
      double ex, ey;
      if (c.mode == 1) {
        ex = 100 + std::cos(c.aux_a) * u - std::sin(c.aux_a) * v + c.dx;
        ey = 75 + std::sin(c.aux_a) * u + std::cos(c.aux_a) * v + c.dy;
      } else if (c.mode == 2 || c.mode == 3) {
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
  EXPECT_FALSE(zk::tracking::Invert({1, 2, 3, 2, 4, 6, 0, 0, 1}, &inverse));
}

TEST(Homography, UsableForABoxTable) {
  const double nan = std::nan("");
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

}  // namespace
