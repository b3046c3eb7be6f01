#include "tracking/region_blur.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/worker_scope.h"

namespace {

using zk::tracking::TrackImage;

bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The region blur gives, on every pixel it covers, exactly the full blur's
// three values, however the rectangle grows and on any worker count; the
// frame border is the image's, not the rectangle's.
TEST(RegionBlurThreads, MatchesTheFullBlurWhereverItCovers) {
  struct Case {
    int rows, cols;
    double sigma;  // 0.9: 7 taps, 2.0: 11, 3.5: beyond the unrolled widths
  } cases[] = {{1, 1, 0.9}, {3, 2, 0.9}, {7, 5, 2.0}, {40, 31, 0.9}, {33, 57, 3.5}, {90, 200, 0.9}};
  std::mt19937 rng(13);
  for (int32_t workers : {1, 2, 3, 8}) {
    zk::test::WorkerCountScope scope(workers);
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
}

}  // namespace
