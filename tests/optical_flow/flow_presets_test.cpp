#include "optical_flow/flow_presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "support/alloc_counter.h"
#include "support/optical_flow_fixtures.h"
#include "support/worker_scope.h"
#include "zk.hpp"

namespace {

using zk::test::FlowPair;
using zk::test::FlowScene;

const char *PresetName(int32_t preset) {
  static const char *const names[] = {"exact", "quality", "fast", "ultrafast"};
  return names[preset];
}

// The flow of a preset between a pair's frames, at their size or at
// flow_width x flow_height.
std::vector<float> PresetFlow(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b,
                              int width, int height, int32_t preset, int flow_width = 0,
                              int flow_height = 0, const float *initial = nullptr) {
  if (flow_width == 0) {
    flow_width = width;
    flow_height = height;
  }
  const zk::FlowBuffer flow(
      zk_compute_flow(width, height, flow_width, flow_height, a.data(), b.data(), preset, initial));
  std::vector<float> out;
  if (flow) out.assign(flow.get(), flow.get() + 2 * flow_width * flow_height);
  return out;
}

// Each preset finds each scene of the shared fixtures within its bound (a
// little above what it scores; the benchmark compares the presets with their
// peers at full size).
TEST(FlowPresets, FindEachSceneWithinItsBound) {
  struct Case {
    FlowScene scene;
    int width, height;
    double bound[4];  // exact, quality, fast, ultrafast
  } cases[] = {
      {FlowScene::kSmooth, 160, 120, {0.07, 0.08, 0.10, 0.12}},
      {FlowScene::kMovingSquare, 160, 120, {0.32, 0.32, 0.40, 0.90}},
      {FlowScene::kLargeMotion, 192, 144, {0.01, 0.01, 0.01, 0.01}},
      {FlowScene::kBrightness, 160, 120, {0.65, 0.16, 0.12, 0.16}},
  };
  for (const Case &c : cases) {
    const FlowPair pair = zk::test::MakeFlowPair(c.scene, c.width, c.height);
    for (int32_t preset = ZK_FLOW_EXACT; preset <= ZK_FLOW_ULTRAFAST; ++preset) {
      const std::vector<float> flow =
          PresetFlow(pair.first, pair.second, pair.width, pair.height, preset);
      ASSERT_FALSE(flow.empty()) << zk_last_error();
      const double error = zk::test::PairEndpointError(flow.data(), pair);
      std::printf("%s %dx%d %s: endpoint error %.4f px\n", zk::test::FlowSceneName(c.scene),
                  c.width, c.height, PresetName(preset), error);
      EXPECT_LT(error, c.bound[preset])
          << zk::test::FlowSceneName(c.scene) << " " << PresetName(preset);
    }
  }
}

// Odd sizes, one row and frames smaller than a patch: a smooth motion (on
// one row: across only) is found within the bound, identical frames give no
// motion at all, and every value is finite.
TEST(FlowPresets, OddOneRowAndTinyFrames) {
  struct Case {
    int width, height;
    double u0, v0, bound;
  } cases[] = {
      {97, 61, 1.3, -0.6, 0.15}, {61, 1, 1.5, 0, 0.3}, {1, 9, 0, 0, 1e-6},     {1, 1, 0, 0, 1e-6},
      {2, 2, 0, 0, 1e-6},        {3, 2, 0.5, 0, 1.0},  {7, 5, 0.5, 0.25, 1.0}, {13, 9, 1, 0.5, 1.0},
  };
  for (const Case &c : cases) {
    const zk::test::KnownFlow motion{c.width, c.height, c.u0, c.v0, 0.3 * c.u0, 0.3 * c.v0};
    const std::vector<uint8_t> a = zk::test::FlowFrame(c.width, c.height);
    const std::vector<uint8_t> b = zk::test::FlowFrame(c.width, c.height, &motion);
    const int margin = c.width > 20 ? 6 : 0;
    for (int32_t preset = ZK_FLOW_EXACT; preset <= ZK_FLOW_ULTRAFAST; ++preset) {
      const std::vector<float> still = PresetFlow(a, a, c.width, c.height, preset);
      const std::vector<float> moved = PresetFlow(a, b, c.width, c.height, preset);
      if (preset == ZK_FLOW_EXACT && c.width == 1) {
        // Its pyramid needs two columns.
        EXPECT_TRUE(still.empty());
        continue;
      }
      ASSERT_FALSE(still.empty() || moved.empty())
          << c.width << "x" << c.height << " " << PresetName(preset) << ": " << zk_last_error();
      for (float value : still) ASSERT_EQ(value, 0.0f) << c.width << "x" << c.height;
      for (float value : moved) ASSERT_TRUE(std::isfinite(value)) << c.width << "x" << c.height;
      EXPECT_LT(zk::test::MeanEndpointError(moved.data(), c.width, c.height, motion, margin),
                c.bound)
          << c.width << "x" << c.height << " " << PresetName(preset);
    }
  }
}

// A flow smaller than the frames is in its own pixels: half the motion at
// half the size.
TEST(FlowPresets, FlowSmallerThanTheFramesIsInItsOwnPixels) {
  const int w = 192, h = 144;
  const zk::test::KnownFlow motion{w, h, 3.0, -2.0, 1.0, 0.6};
  const zk::test::KnownFlow half{w / 2, h / 2, 1.5, -1.0, 0.5, 0.3};
  const std::vector<uint8_t> a =
      zk::test::RenderFlowFrame(zk::test::MultiScaleTexture(), w, h, nullptr);
  const std::vector<uint8_t> b =
      zk::test::RenderFlowFrame(zk::test::MultiScaleTexture(), w, h, &motion);
  for (int32_t preset = ZK_FLOW_EXACT; preset <= ZK_FLOW_ULTRAFAST; ++preset) {
    const std::vector<float> flow = PresetFlow(a, b, w, h, preset, w / 2, h / 2);
    ASSERT_FALSE(flow.empty()) << zk_last_error();
    EXPECT_LT(zk::test::MeanEndpointError(flow.data(), w / 2, h / 2, half, 8), 0.12)
        << PresetName(preset);
  }
}

bool SameBits(const std::vector<float> &x, const std::vector<float> &y) {
  return x.size() == y.size() &&
         (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0);
}

// Every preset gives the same bits on 1, 2, 3 and 8 workers, on frames large
// enough for many chunks a pass, odd ones, one row, and a flow of another
// size.
TEST(FlowPresetsThreads, SameBitsOnOneTwoThreeAndEightWorkers) {
  struct Case {
    int width, height, flow_width, flow_height;
  } cases[] = {{321, 243, 321, 243}, {97, 61, 97, 61}, {120, 1, 120, 1}, {200, 150, 100, 75}};
  for (const Case &c : cases) {
    const zk::test::KnownFlow motion{c.width, c.height, 2.3, -1.1, 0.8, 0.5};
    const std::vector<uint8_t> a =
        zk::test::RenderFlowFrame(zk::test::MultiScaleTexture(), c.width, c.height, nullptr);
    const std::vector<uint8_t> b =
        zk::test::RenderFlowFrame(zk::test::MultiScaleTexture(), c.width, c.height, &motion);
    for (int32_t preset = ZK_FLOW_EXACT; preset <= ZK_FLOW_ULTRAFAST; ++preset) {
      std::vector<float> one;
      {
        const zk::test::WorkerCountScope scope(1);
        one = PresetFlow(a, b, c.width, c.height, preset, c.flow_width, c.flow_height);
      }
      ASSERT_FALSE(one.empty()) << zk_last_error();
      for (int32_t workers : {2, 3, 8}) {
        const zk::test::WorkerCountScope scope(workers);
        EXPECT_TRUE(
            SameBits(one, PresetFlow(a, b, c.width, c.height, preset, c.flow_width, c.flow_height)))
            << c.width << "x" << c.height << " " << PresetName(preset) << ", " << workers
            << " workers";
      }
    }
  }
}

// ZK_FLOW_EXACT is zk_compute_of with the suggested settings, in colour, to
// the bit; with a field to start from, zk_compute_of_warm at level 2.
TEST(FlowPresets, ExactIsComputeOfWithItsSuggestedSettings) {
  const int w = 96, h = 72;
  const zk::test::KnownFlow motion{w, h, 1.5, -0.75, 0.4, 0.3};
  const std::vector<uint8_t> a = zk::test::FlowFrame(w, h), b = zk::test::FlowFrame(w, h, &motion);
  for (const auto &[fw, fh] : {std::pair{w, h}, {w / 2, h / 2}, {15, 11}}) {
    const zk::FlowBuffer expected(zk_compute_of(w, h, fw, fh, a.data(), b.data(), 1, 0.012f, 0.75f,
                                                std::min(20, fw - 1), 7, 1, 30, 0.001f));
    ASSERT_NE(expected, nullptr);
    EXPECT_TRUE(SameBits(PresetFlow(a, b, w, h, ZK_FLOW_EXACT, fw, fh),
                         std::vector<float>(expected.get(), expected.get() + 2 * fw * fh)))
        << fw << "x" << fh;
    const zk::FlowBuffer warm(zk_compute_of_warm(w, h, fw, fh, a.data(), b.data(), 1, 0.012f, 0.75f,
                                                 std::min(20, fw - 1), 7, 1, 30, 0.001f,
                                                 expected.get(), 2));
    ASSERT_NE(warm, nullptr);
    EXPECT_TRUE(SameBits(PresetFlow(a, b, w, h, ZK_FLOW_EXACT, fw, fh, expected.get()),
                         std::vector<float>(warm.get(), warm.get() + 2 * fw * fh)))
        << fw << "x" << fh;
  }
}

// Null frames, sizes that are not positive or too large, an unknown preset
// and a one-column flow for the exact preset: null, with the reason.
TEST(FlowPresets, RefusesBadArgumentsWithTheReason) {
  std::vector<uint8_t> frame(32 * 24 * 3, 100);
  const uint8_t *f = frame.data();
  struct Case {
    int sw, sh, fw, fh;
    const uint8_t *a, *b;
    int32_t preset;
    const char *says;
  } cases[] = {
      {32, 24, 32, 24, nullptr, f, ZK_FLOW_FAST, "image1 is null"},
      {32, 24, 32, 24, f, nullptr, ZK_FLOW_QUALITY, "image2 is null"},
      {0, 24, 32, 24, f, f, ZK_FLOW_FAST, "frames' size 0x24"},
      {32, -2, 32, 24, f, f, ZK_FLOW_FAST, "frames' size 32x-2"},
      {32, 24, 32, 0, f, f, ZK_FLOW_ULTRAFAST, "flow's size 32x0"},
      {70000, 70000, 32, 24, f, f, ZK_FLOW_FAST, "too large"},
      {32, 24, 32, 24, f, f, 4, "preset 4 is none of"},
      {32, 24, 32, 24, f, f, -1, "preset -1 is none of"},
      {32, 24, 1, 24, f, f, ZK_FLOW_EXACT, "flow_width 1: ZK_FLOW_EXACT"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(zk_compute_flow(c.sw, c.sh, c.fw, c.fh, c.a, c.b, c.preset, nullptr), nullptr)
        << c.says;
    EXPECT_NE(std::strstr(zk_last_error(), c.says), nullptr) << zk_last_error();
    EXPECT_EQ(std::strncmp(zk_last_error(), "zk_compute_flow:", 16), 0) << zk_last_error();
  }
}

// The levels each preset reports, coarsest first, and a callback that stops
// the call: null with "cancelled".
struct Levels {
  std::vector<int32_t> level, count, width;
  int32_t stop_at = -1;  // the report at which to stop (-1: never)
};

int32_t RecordLevels(void *user, int32_t level, int32_t count, int32_t width, int32_t) {
  Levels *levels = static_cast<Levels *>(user);
  // ZK_FLOW_EXACT asks again after every pass of a level: each level once.
  if (levels->level.empty() || levels->level.back() != level) {
    levels->level.push_back(level);
    levels->count.push_back(count);
    levels->width.push_back(width);
  }
  return static_cast<int32_t>(levels->level.size()) - 1 == levels->stop_at ? 1 : 0;
}

TEST(FlowPresets, ProgressReportsEachLevelAndTheCallbackStopsTheCall) {
  const int w = 320, h = 240;
  const zk::test::KnownFlow motion{w, h, 1.5, -0.75};
  const std::vector<uint8_t> a = zk::test::FlowFrame(w, h), b = zk::test::FlowFrame(w, h, &motion);
  for (int32_t preset = ZK_FLOW_EXACT; preset <= ZK_FLOW_ULTRAFAST; ++preset) {
    Levels levels;
    const zk::FlowBuffer flow(zk_compute_flow_progress(w, h, w, h, a.data(), b.data(), preset,
                                                       nullptr, RecordLevels, &levels));
    ASSERT_NE(flow, nullptr) << zk_last_error();
    ASSERT_GE(levels.level.size(), 2u) << PresetName(preset);
    for (size_t i = 0; i < levels.level.size(); ++i) {
      EXPECT_EQ(levels.level[i], static_cast<int32_t>(levels.level.size() - 1 - i));
      EXPECT_EQ(levels.count[i], static_cast<int32_t>(levels.level.size()));
      if (i > 0) {
        EXPECT_GT(levels.width[i], levels.width[i - 1]);
      }
    }
    EXPECT_TRUE(SameBits(PresetFlow(a, b, w, h, preset),
                         std::vector<float>(flow.get(), flow.get() + 2 * w * h)))
        << PresetName(preset);
    Levels stopping;
    stopping.stop_at = 1;
    EXPECT_EQ(zk_compute_flow_progress(w, h, w, h, a.data(), b.data(), preset, nullptr,
                                       RecordLevels, &stopping),
              nullptr);
    EXPECT_STREQ(zk_last_error(), "zk_compute_flow_progress: cancelled");
    EXPECT_EQ(stopping.level.size(), 2u) << PresetName(preset);
  }
}

// Started from the previous pair's flow of a camera move, each fast preset
// keeps its cold error (the start skips the coarsest levels); started from
// values that are not numbers, it runs as from zero there.
TEST(FlowPresets, StartFromThePreviousPairKeepsTheColdError) {
  const int w = 320, h = 240;
  const zk::test::CameraMove move{w, h, 2.5, -1.2, 0.15, 0.08, 0.004, 0.004};
  std::vector<std::vector<uint8_t>> frames;
  for (int n = 0; n < 4; ++n)
    frames.push_back(zk::test::RenderMoveFrame(zk::test::MultiScaleTexture(), move, n));
  for (int32_t preset = ZK_FLOW_QUALITY; preset <= ZK_FLOW_ULTRAFAST; ++preset) {
    std::vector<float> previous = PresetFlow(frames[0], frames[1], w, h, preset);
    for (int n = 1; n + 1 < static_cast<int>(frames.size()); ++n) {
      const std::vector<float> cold = PresetFlow(frames[n], frames[n + 1], w, h, preset);
      const std::vector<float> warm =
          PresetFlow(frames[n], frames[n + 1], w, h, preset, w, h, previous.data());
      ASSERT_FALSE(cold.empty() || warm.empty()) << zk_last_error();
      const double cold_error = zk::test::MoveEndpointError(cold.data(), move, n, 16);
      const double warm_error = zk::test::MoveEndpointError(warm.data(), move, n, 16);
      std::printf("%s pair %d: cold %.4f px, warm %.4f px\n", PresetName(preset), n, cold_error,
                  warm_error);
      EXPECT_LE(warm_error, 1.1 * cold_error + 0.005) << PresetName(preset) << " pair " << n;
      previous = cold;
    }
    std::vector<float> not_numbers(2 * w * h, std::nanf(""));
    const std::vector<float> zero(2 * w * h, 0.0f);
    EXPECT_TRUE(SameBits(PresetFlow(frames[1], frames[2], w, h, preset, w, h, not_numbers.data()),
                         PresetFlow(frames[1], frames[2], w, h, preset, w, h, zero.data())))
        << PresetName(preset);
  }
}

// A call keeps its working memory for the next: from the third call of a
// size on (the second joins the first one's blocks into one), a call
// allocates only its few lists, not its planes.
TEST(FlowPresets, RepeatedCallsAllocateNoMore) {
  const int w = 160, h = 120;
  const zk::test::KnownFlow motion{w, h, 1.5, -0.75};
  const std::vector<uint8_t> a = zk::test::FlowFrame(w, h), b = zk::test::FlowFrame(w, h, &motion);
  const zk::test::WorkerCountScope scope(1);
  for (int32_t preset = ZK_FLOW_QUALITY; preset <= ZK_FLOW_ULTRAFAST; ++preset) {
    size_t counts[4];
    for (size_t &count : counts) {
      zk::test::AllocationCounter counter;
      zk_free_of(zk_compute_flow(w, h, w, h, a.data(), b.data(), preset, nullptr));
      count = counter.count();
    }
    EXPECT_LE(counts[2], counts[1]) << PresetName(preset);
    EXPECT_EQ(counts[2], counts[3]) << PresetName(preset);
    EXPECT_LT(counts[3], 40u) << PresetName(preset);
  }
}

}  // namespace
