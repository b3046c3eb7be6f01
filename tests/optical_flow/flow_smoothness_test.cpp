#include "optical_flow/flow_smoothness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <random>

#include "optical_flow/flow_solver.h"
#include "support/optical_flow_fixtures.h"
#include "support/output_capture.h"

namespace {

using namespace zk::optical_flow;
using zk::test::SameBits;
using Image = OFImage<double>;

TEST(LaplacianTest, IsTheNegativeWeightedDivergenceWithoutBorderFlux) {
  const int w = 5, h = 4;
  Image u, v, weight, tu, tv, lu, lv;
  for (Image *image : {&u, &v, &weight, &tu, &tv}) image->Create(w, h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int o = y * w + x;
      u.data[o] = x * x + 0.5 * y;
      v.data[o] = std::sin(x + 2.0 * y);
      weight.data[o] = 1 + 0.1 * o;
    }
  OpticalFlow::Laplacian(lu, u, lv, v, weight, tu, tv);
  ASSERT_TRUE(lu.SameShape(u));
  double totalU = 0, totalV = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int o = y * w + x;
      auto flux = [&](const Image &f, int dx, int dy) {
        int xn = x + dx, yn = y + dy;
        if (xn < 0 || yn < 0 || xn >= w || yn >= h) return 0.0;
        int n = yn * w + xn;
        int at = (dx < 0 || dy < 0) ? n : o;  // the weight of the upper-left pixel of the pair
        return weight.data[at] * (f.data[n] - f.data[o]);
      };
      double expectedU = -(flux(u, 1, 0) + flux(u, -1, 0) + flux(u, 0, 1) + flux(u, 0, -1));
      double expectedV = -(flux(v, 1, 0) + flux(v, -1, 0) + flux(v, 0, 1) + flux(v, 0, -1));
      EXPECT_NEAR(lu.data[o], expectedU, 1e-12) << x << "," << y;
      EXPECT_NEAR(lv.data[o], expectedV, 1e-12) << x << "," << y;
      totalU += lu.data[o];
      totalV += lv.data[o];
    }
  // Every flux leaves one pixel and enters its neighbour: nothing crosses the border.
  EXPECT_NEAR(totalU, 0, 1e-9);
  EXPECT_NEAR(totalV, 0, 1e-9);
}

TEST(LaplacianTest, MismatchedWeightPrintsAndGivesZeroOutputs) {
  Image u, v, weight, tu, tv, lu, lv;
  for (Image *image : {&u, &v, &tu, &tv}) image->Create(4, 4, 1);
  weight.Create(3, 4, 1);
  for (int i = 0; i < 16; ++i) u.data[i] = v.data[i] = i * i;
  lu.Create(4, 4, 1);
  lu.data[5] = 8;
  zk::test::OutputCapture out(STDOUT_FILENO);
  OpticalFlow::Laplacian(lu, u, lv, v, weight, tu, tv);
  EXPECT_EQ(out.Finish(), "Error in image dimension matching OpticalFlow::Laplacian()!\n");
  ASSERT_TRUE(lu.SameShape(u));
  ASSERT_TRUE(lv.SameShape(v));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(lu.data[i] + lv.data[i], 0.0);
}

// Random flows and weights on shapes with and without neighbours along each
// axis: the fast weights and right-hand sides are the plain ones' bits.
TEST(SmoothnessTest, FastWeightsAndRightHandSidesGiveThePlainBits) {
  const int sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {5, 4}, {37, 29}};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (const auto &size : sizes) {
    const int w = size[0], h = size[1];
    Image u, v, weight, bx, by;
    for (Image *image : {&u, &v, &weight, &bx, &by}) {
      image->Create(w, h, 1);
      for (int p = 0; p < w * h; ++p) image->data[p] = unit(random);
    }
    for (int p = 0; p < w * h; ++p) weight.data[p] = std::fabs(weight.data[p]);
    for (double epsilonSquared : {1e-6, 0.0025}) {
      zk::optical_flow::SmoothnessWork work;
      Image plain, fast;
      plain.Create(w, h, 1);
      fast.Create(w, h, 1);
      zk::optical_flow::SmoothnessWeightsPlain(u, v, epsilonSquared, plain, work);
      zk::optical_flow::SmoothnessWeights(u, v, epsilonSquared, fast);
      EXPECT_TRUE(SameBits(plain, fast)) << w << "x" << h << " epsilon^2 " << epsilonSquared;
    }
    Image plainX, plainY, fastX, fastY;
    for (Image *image : {&plainX, &fastX}) image->CopyFrom(bx);
    for (Image *image : {&plainY, &fastY}) image->CopyFrom(by);
    zk::optical_flow::SmoothnessWork work;
    zk::optical_flow::SubtractWeightedLaplacianPlain(u, v, weight, 0.3, plainX, plainY, work);
    zk::optical_flow::SubtractWeightedLaplacian(u, v, weight, 0.3, fastX, fastY);
    EXPECT_TRUE(SameBits(plainX, fastX) && SameBits(plainY, fastY)) << w << "x" << h;
    EXPECT_FALSE(SameBits(plainX, bx)) << w << "x" << h;
  }
}

}  // namespace
