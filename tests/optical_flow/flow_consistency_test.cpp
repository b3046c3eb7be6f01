#include "optical_flow/flow_consistency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "support/optical_flow_fixtures.h"
#include "support/worker_scope.h"
#include "zk.hpp"

namespace {

using Buffer = zk::FlowBuffer;

constexpr float kInfinite = std::numeric_limits<float>::infinity();

// A w x h field in the exports' layout, (u, v) = field(x, y).
template <typename F>
std::vector<float> Field(int w, int h, F field) {
  std::vector<float> uv(2 * w * h);
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) field(x, y, &uv[2 * (x * h + y)], &uv[2 * (x * h + y) + 1]);
  return uv;
}

TEST(FlowConsistencyTest, ErrorOfEachPixelInColumnMajorOrder) {
  const int w = 6, h = 4;
  struct Case {
    const char *name;
    void (*forward)(int, int, float *, float *);
    void (*backward)(int, int, float *, float *);
    float (*expected)(int x, int y);
  } cases[] = {
      {"opposite shifts agree", [](int, int, float *u, float *v) { *u = 1, *v = 0.5f; },
       [](int, int, float *u, float *v) { *u = -1, *v = -0.5f; },
       [](int x, int y) { return x + 1 <= 5 && y + 0.5 <= 3 ? 0.0f : kInfinite; }},
      {"a disagreement of (0.3, -0.4) is 0.5", [](int, int, float *u, float *v) { *u = 0, *v = 0; },
       [](int, int, float *u, float *v) { *u = 0.3f, *v = -0.4f; }, [](int, int) { return 0.5f; }},
      // The backward field is sampled bilinearly between pixels: b = -x
      // read at x + 0.5 is -(x + 0.5), so it cancels f = 0.5 + x.
      {"bilinear lookup between pixels",
       [](int x, int, float *u, float *v) { *u = 0.5f + x * 0, *v = 0; },
       [](int x, int, float *u, float *v) { *u = -0.5f + 0 * x, *v = 0; },
       [](int x, int) { return x + 0.5 <= 5 ? 0.0f : kInfinite; }},
      {"landing on the last column is inside",
       [](int x, int, float *u, float *v) { *u = 5.0f - x, *v = 0; },
       [](int x, int, float *u, float *v) { *u = x == 5 ? 2.0f : 0.0f, *v = 0; },
       [](int x, int) { return x == 5 ? 2.0f : 7.0f - x; }},
      {"leaving upward is infinite",
       [](int, int y, float *u, float *v) { *u = 0, *v = y == 0 ? -0.01f : 0; },
       [](int, int, float *u, float *v) { *u = 0, *v = 0; },
       [](int, int y) { return y == 0 ? kInfinite : 0.0f; }},
      {"not a number is infinite",
       [](int x, int, float *u, float *v) { *u = x == 2 ? std::nanf("") : 0, *v = 0; },
       [](int x, int, float *u, float *v) { *u = 0, *v = x == 4 ? std::nanf("") : 0; },
       // The lookup at column 3 touches column 4 (with weight 0).
       [](int x, int) { return x >= 2 && x <= 4 ? kInfinite : 0.0f; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> f = Field(w, h, c.forward), b = Field(w, h, c.backward);
    Buffer error(zk_flow_consistency(w, h, f.data(), b.data()));
    ASSERT_NE(error, nullptr);
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y) {
        const float expected = c.expected(x, y), got = error.get()[x * h + y];
        if (std::isinf(expected))
          EXPECT_EQ(got, kInfinite) << "at " << x << "," << y;
        else
          EXPECT_NEAR(got, expected, 1e-6) << "at " << x << "," << y;
      }
  }
}

TEST(FlowConsistencyTest, RefusesNullFieldsAndBadSizes) {
  const std::vector<float> f(2 * 4 * 3, 0.0f);
  EXPECT_EQ(zk_flow_consistency(4, 3, nullptr, f.data()), nullptr);
  EXPECT_EQ(zk_flow_consistency(4, 3, f.data(), nullptr), nullptr);
  for (int size : {0, -1}) {
    EXPECT_EQ(zk_flow_consistency(size, 3, f.data(), f.data()), nullptr);
    EXPECT_EQ(zk_flow_consistency(4, size, f.data(), f.data()), nullptr);
  }
  EXPECT_EQ(zk_flow_consistency(1 << 16, 1 << 16, f.data(), f.data()), nullptr);
}

// The pan with a box moving across it, flow at half size between frames 4
// and 6: the box covers a band of background ahead of it.
struct OcclusionPair {
  static constexpr int kWidth = 192, kHeight = 96, kFlowWidth = 96, kFlowHeight = 48;
  OcclusionPair() {
    frames = zk::test::MakeMotionClip(zk::test::MotionClip::kPanWithObject, kWidth, kHeight, 7);
    if (frames.size() < 7) return;
    forward.reset(zk_compute_of(kWidth, kHeight, kFlowWidth, kFlowHeight, frames[4].data(),
                                frames[6].data(), 1, 0.012f, 0.75f, 10, 7, 1, 30, 0.001f));
    backward.reset(zk_compute_of(kWidth, kHeight, kFlowWidth, kFlowHeight, frames[6].data(),
                                 frames[4].data(), 1, 0.012f, 0.75f, 10, 7, 1, 30, 0.001f));
  }
  std::vector<std::vector<uint8_t>> frames;
  Buffer forward, backward;
};

TEST(FlowConsistencyTest, SmallWhereBothFramesSeeThePixelLargeInTheCoveredBand) {
  OcclusionPair pair;
  ASSERT_NE(pair.forward, nullptr);
  ASSERT_NE(pair.backward, nullptr);
  const int fw = OcclusionPair::kFlowWidth, fh = OcclusionPair::kFlowHeight;
  Buffer error(zk_flow_consistency(fw, fh, pair.forward.get(), pair.backward.get()));
  ASSERT_NE(error, nullptr);
  // In frame 4's full-size pixels the box spans columns [32, 80) and rows
  // [32, 64); by frame 6 it has moved 12 to the right while the background
  // moved 4 to the left, so frame 4's background in columns [80, 96) is
  // covered in frame 6. Flow pixel i stands for frame pixel 2i + 1.
  const int left = zk::test::PanObjectLeft(4), right = left + zk::test::PanObjectWidth(192);
  const int top = zk::test::PanObjectTop(96), bottom = top + zk::test::PanObjectHeight(96);
  std::vector<float> band, seen;
  for (int x = 0; x < fw; ++x)
    for (int y = 0; y < fh; ++y) {
      const int fx = 2 * x + 1, fy = 2 * y + 1;
      const float e = error.get()[x * fh + y];
      const bool rows = fy >= top + 3 && fy < bottom - 3;
      if (rows && fx >= right + 3 && fx < right + 16 - 3) band.push_back(e);
      // Background at least 12 pixels from the box in both frames, and away
      // from the left edge that the pan brings in nothing across.
      const bool far = fy < top - 12 || fy >= bottom + 12 || fx < left - 12 || fx >= right + 24;
      if (far && fx >= 12 && fx < 192 - 12 && fy >= 4 && fy < 96 - 4) seen.push_back(e);
    }
  ASSERT_FALSE(band.empty());
  ASSERT_FALSE(seen.empty());
  std::sort(band.begin(), band.end());
  std::sort(seen.begin(), seen.end());
  const float bandMedian = band[band.size() / 2], seenMedian = seen[seen.size() / 2];
  const float seenHigh = seen[seen.size() * 95 / 100];
  std::printf(
      "consistency error (flow pixels): visible median %.3f, 95%% %.3f; covered band "
      "median %.3f\n",
      seenMedian, seenHigh, bandMedian);
  EXPECT_LT(seenMedian, 0.05f);
  EXPECT_LT(seenHigh, 0.2f);
  EXPECT_GT(bandMedian, 1.5f);
}

TEST(FlowConsistencyTest, SameErrorsForAnyThreadCount) {
  OcclusionPair pair;
  ASSERT_NE(pair.forward, nullptr);
  const int fw = OcclusionPair::kFlowWidth, fh = OcclusionPair::kFlowHeight;
  std::vector<std::vector<float>> results;
  for (int32_t threads : {1, 2, 7, 0}) {
    zk::test::WorkerCountScope scope(threads);
    Buffer error(zk_flow_consistency(fw, fh, pair.forward.get(), pair.backward.get()));
    ASSERT_NE(error, nullptr);
    results.emplace_back(error.get(), error.get() + fw * fh);
  }
  for (size_t i = 1; i < results.size(); ++i)
    EXPECT_EQ(std::memcmp(results[0].data(), results[i].data(), results[0].size() * 4), 0);
}

}  // namespace
