#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame/worker_pool.h"
#include "optical_flow/flow_solver.h"
#include "support/failure_table.h"
#include "support/optical_flow_fixtures.h"
#include "support/worker_scope.h"
#include "zk.hpp"

namespace {

using namespace zk::optical_flow;
using Image = OFImage<double>;
using zk::test::FlowFrame;
using zk::test::FlowInput;
using zk::test::KnownFlow;

// Mean endpoint error, in pixels, below which a known motion counts as found.
constexpr double kRecoveredEndpointError = 0.12;

using Flow = zk::FlowBuffer;

TEST(FlowExportsTest, BufferIsColumnMajorRoundedSolverOutput) {
  // 2 x 2 spells out the order (0,0), (0,1), (1,0), (1,1); 7 x 5 checks every
  // index of a non-square flow.
  struct Case {
    int w, h, minWidth;
  } cases[] = {{2, 2, 1}, {7, 5, 3}};
  std::mt19937 random(5);
  for (const Case &c : cases) {
    std::vector<uint8_t> a(c.w * c.h * 3), b(a.size());
    for (auto &byte : a) byte = random() % 256;
    for (auto &byte : b) byte = random() % 256;
    for (uint8_t color : {0, 1}) {
      Flow flow(zk_compute_of2(c.w, c.h, a.data(), b.data(), color, 0.02f, 0.75f, c.minWidth, 3, 1,
                               10, 0));
      ASSERT_NE(flow, nullptr);
      Image u, v;
      ASSERT_TRUE(OpticalFlow::ComputeCoarseToFineFlow(u, v, FlowInput(a, c.w, c.h, color),
                                                       FlowInput(b, c.w, c.h, color), 0.02f, 0.75f,
                                                       c.minWidth, 3, 1, 10, 0.001f));
      std::vector<float> expected;
      for (int x = 0; x < c.w; ++x)
        for (int y = 0; y < c.h; ++y) {
          expected.push_back(static_cast<float>(u.data[y * c.w + x]));
          expected.push_back(static_cast<float>(v.data[y * c.w + x]));
        }
      // The pixels must differ for the order to be visible.
      ASSERT_NE(expected[0], expected[2]);
      ASSERT_NE(expected[2], expected[4]);
      for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(flow.get()[i], expected[i]) << i;
    }
  }
}

TEST(FlowExportsTest, SameSizeComputeOfEqualsComputeOf2AndTheWideBufferAddsZeros) {
  const int w = 40, h = 30;
  const KnownFlow motion{w, h, 1.25, -0.5};
  std::vector<uint8_t> a = FlowFrame(w, h), b = FlowFrame(w, h, &motion);
  Flow of(zk_compute_of(w, h, w, h, a.data(), b.data(), 1, 0.012f, 0.75f, 20, 4, 1, 15, 0.001f));
  Flow narrow(zk_compute_of2(w, h, a.data(), b.data(), 1, 0.012f, 0.75f, 20, 4, 1, 15, 0));
  // Any non-zero byte means colour and a wide buffer.
  Flow wide(zk_compute_of2(w, h, a.data(), b.data(), 7, 0.012f, 0.75f, 20, 4, 1, 15, 2));
  ASSERT_TRUE(of && narrow && wide);
  EXPECT_EQ(std::memcmp(of.get(), narrow.get(), 2 * w * h * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(of.get(), wide.get(), 2 * w * h * sizeof(float)), 0);
  for (int i = 2 * w * h; i < 4 * w * h; ++i) ASSERT_EQ(wide.get()[i], 0.0f) << i;
  EXPECT_LT(zk::test::MeanEndpointError(of.get(), w, h, motion, 6), kRecoveredEndpointError);
}

// The levels the progress variant reports, as (level, count, width, height).
struct ReportedLevel {
  int32_t level, count, width, height;
};

// Keeps each level once: the callback is asked again after every pass.
int32_t RecordLevel(void *user, int32_t level, int32_t count, int32_t width, int32_t height) {
  auto *levels = static_cast<std::vector<ReportedLevel> *>(user);
  if (levels->empty() || levels->back().level != level)
    levels->push_back({level, count, width, height});
  return 0;
}

TEST(FlowExportsTest, ProgressVariantReportsEveryLevelCoarsestFirstAndGivesTheSameFlow) {
  const int w = 64, h = 48;
  const KnownFlow motion{w, h, 1.5, 0.75};
  std::vector<uint8_t> a = FlowFrame(w, h), b = FlowFrame(w, h, &motion);
  std::vector<ReportedLevel> levels;
  Flow plain(zk_compute_of(w, h, w, h, a.data(), b.data(), 1, 0.012f, 0.75f, 10, 3, 1, 10, 0.001f));
  Flow observed(zk_compute_of_progress(w, h, w, h, a.data(), b.data(), 1, 0.012f, 0.75f, 10, 3, 1,
                                       10, 0.001f, RecordLevel, &levels));
  Flow silent(zk_compute_of_progress(w, h, w, h, a.data(), b.data(), 1, 0.012f, 0.75f, 10, 3, 1, 10,
                                     0.001f, nullptr, nullptr));
  ASSERT_TRUE(plain && observed && silent);
  EXPECT_EQ(std::memcmp(plain.get(), observed.get(), 2 * w * h * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(plain.get(), silent.get(), 2 * w * h * sizeof(float)), 0);
  // log(10 / 64) / log(0.75) truncates to 6 levels.
  ASSERT_EQ(levels.size(), 6u);
  for (size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(levels[i].level, static_cast<int32_t>(levels.size() - 1 - i));
    EXPECT_EQ(levels[i].count, 6);
    if (i > 0) {
      EXPECT_GT(levels[i].width, levels[i - 1].width);
    }
  }
  EXPECT_EQ(levels.back().width, w);
  EXPECT_EQ(levels.back().height, h);
  // Refused arguments return null before any level.
  levels.clear();
  EXPECT_EQ(zk_compute_of_progress(w, h, w, h, a.data(), b.data(), 1, 0.012f, 0.75f, w, 3, 1, 10,
                                   0.001f, RecordLevel, &levels),
            nullptr);
  EXPECT_TRUE(levels.empty());
}

TEST(FlowExportsTest, RecoversSmoothMotionsInColourAndGrey) {
  const int w = 96, h = 72;
  struct Case {
    double u0, v0, swing;
  } cases[] = {{0.4, -0.3, 0.2}, {2.5, -1.5, 0.7}, {-3.0, 2.0, 1.0}};
  std::vector<uint8_t> a = FlowFrame(w, h);
  for (const Case &c : cases) {
    const KnownFlow motion{w, h, c.u0, c.v0, c.swing, c.swing};
    std::vector<uint8_t> b = FlowFrame(w, h, &motion);
    for (uint8_t color : {0, 1}) {
      Flow flow(zk_compute_of(w, h, w, h, a.data(), b.data(), color, 0.012f, 0.75f, 20, 7, 1, 30,
                              0.001f));
      ASSERT_NE(flow, nullptr);
      EXPECT_LT(zk::test::MeanEndpointError(flow.get(), w, h, motion, 8), kRecoveredEndpointError)
          << "motion " << c.u0 << "," << c.v0 << " colour " << int(color);
    }
  }
}

TEST(FlowExportsTest, FlowAtAnotherSizeIsInThatSizesPixels) {
  const int w = 96, h = 72;
  const KnownFlow motion{w, h, 3.0, -2.0};
  std::vector<uint8_t> a = FlowFrame(w, h), b = FlowFrame(w, h, &motion);
  Flow flow(zk_compute_of(w, h, w / 2, h / 2, a.data(), b.data(), 1, 0.012f, 0.75f, 10, 7, 1, 30,
                          0.001f));
  ASSERT_NE(flow, nullptr);
  const KnownFlow half{w / 2, h / 2, 1.5, -1.0};
  EXPECT_LT(zk::test::MeanEndpointError(flow.get(), w / 2, h / 2, half, 5),
            kRecoveredEndpointError);
}

TEST(FlowExportsTest, ArgumentsGivingNoPyramidOrNoFramesReturnNull) {
  std::vector<uint8_t> frame(32 * 24 * 3, 128);
  const uint8_t *f = frame.data();
  struct Case {
    int srcW, srcH, flowW, flowH, minWidth;
    const uint8_t *a, *b;
  } cases[] = {
      {32, 24, 32, 24, 0, f, f},       {32, 24, 32, 24, -3, f, f},
      {32, 24, 32, 24, 32, f, f},      {32, 24, 16, 12, 16, f, f},
      {0, 24, 32, 24, 8, f, f},        {32, -1, 32, 24, 8, f, f},
      {32, 24, 0, 24, 8, f, f},        {32, 24, 32, 0, 8, f, f},
      {32, 24, 32, 24, 8, nullptr, f}, {32, 24, 32, 24, 8, f, nullptr},
      {70000, 70000, 32, 24, 8, f, f},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(zk_compute_of(c.srcW, c.srcH, c.flowW, c.flowH, c.a, c.b, 1, 0.012f, 0.75f,
                            c.minWidth, 2, 1, 5, 0.001f),
              nullptr)
        << c.srcW << "x" << c.srcH << " -> " << c.flowW << "x" << c.flowH << " min " << c.minWidth;
    if (c.srcW == c.flowW && c.srcH == c.flowH) {
      EXPECT_EQ(
          zk_compute_of2(c.flowW, c.flowH, c.a, c.b, 1, 0.012f, 0.75f, c.minWidth, 2, 1, 5, 1),
          nullptr);
    }
  }
  zk_free_of(nullptr);
}

// Every refusal of the flow calls with its reason, naming the argument and
// its value; a computed flow leaves the reason alone.
TEST(FlowExportsTest, EachRefusalSaysWhy) {
  std::vector<uint8_t> frame(32 * 24 * 3, 128);
  const std::vector<float> field(2 * 32 * 24, 0.0f);
  std::vector<float> coefficients(6 * 32 * 24, 1.0f), flow(2 * 32 * 24, 0.0f);
  std::vector<uint8_t> out(frame.size());
  const uint8_t *f = frame.data();
  const float *g = field.data();
  struct Of {
    int srcW, srcH, flowW, flowH, minWidth;
    const uint8_t *a, *b;
    const char *reason;
  };
  const Of flows[] = {
      {32, 24, 32, 24, 0, f, f, "minWidth 0 is not in 1..31 (below the flow's width)"},
      {32, 24, 32, 24, 32, f, f, "minWidth 32 is not in 1..31"},
      {32, 24, 16, 12, 16, f, f, "minWidth 16 is not in 1..15"},
      {0, 24, 32, 24, 8, f, f, "frame size 0x24 is not positive"},
      {32, 24, 32, 0, 8, f, f, "flow size 32x0 is not positive"},
      {32, 24, 32, 24, 8, nullptr, f, "null image1"},
      {32, 24, 32, 24, 8, f, nullptr, "null image2"},
      {70000, 70000, 32, 24, 8, f, f, "frame size 70000x70000 is too large"},
  };
  std::vector<zk::test::FailureRow> rows;
  for (const Of &c : flows) {
    rows.push_back({"zk_compute_of", {c.reason}, [c] {
                      return zk_compute_of(c.srcW, c.srcH, c.flowW, c.flowH, c.a, c.b, 1, 0.012f,
                                           0.75f, c.minWidth, 2, 1, 5, 0.001f) == nullptr;
                    }});
    rows.push_back({"zk_compute_of_progress", {c.reason}, [c] {
                      return zk_compute_of_progress(c.srcW, c.srcH, c.flowW, c.flowH, c.a, c.b, 1,
                                                    0.012f, 0.75f, c.minWidth, 2, 1, 5, 0.001f,
                                                    nullptr, nullptr) == nullptr;
                    }});
  }
  const std::vector<zk::test::FailureRow> others = {
      {"zk_compute_of2",
       {"minWidth 40 is not in 1..31"},
       [&] { return zk_compute_of2(32, 24, f, f, 1, 0.012f, 0.75f, 40, 2, 1, 5, 0) == nullptr; }},
      {"zk_compute_of_warm",
       {"null initial_flow"},
       [&] {
         return zk_compute_of_warm(32, 24, 32, 24, f, f, 1, 0.012f, 0.75f, 8, 2, 1, 5, 0.001f,
                                   nullptr, 1) == nullptr;
       }},
      {"zk_compute_of_warm",
       {"start_level -1 is negative"},
       [&] {
         return zk_compute_of_warm(32, 24, 32, 24, f, f, 1, 0.012f, 0.75f, 8, 2, 1, 5, 0.001f, g,
                                   -1) == nullptr;
       }},
      {"zk_flow_consistency",
       {"null backward"},
       [&] { return zk_flow_consistency(32, 24, g, nullptr) == nullptr; }},
      {"zk_flow_consistency",
       {"flow size -1x24 is not positive"},
       [&] { return zk_flow_consistency(-1, 24, g, g) == nullptr; }},
      {"zk_interpolate_frame",
       {"null out"},
       [&] { return zk_interpolate_frame(32, 24, 32, 24, f, f, g, g, 0.5f, nullptr) == -1; }},
      {"zk_interpolate_frame",
       {"frame size 32x24 is not a whole multiple of the flow size 10x24"},
       [&] { return zk_interpolate_frame(32, 24, 10, 24, f, f, g, g, 0.5f, out.data()) == -1; }},
      {"zk_interpolate_frame",
       {"t 1.5 is not in [0, 1]"},
       [&] { return zk_interpolate_frame(32, 24, 32, 24, f, f, g, g, 1.5f, out.data()) == -1; }},
      {"zk_interpolate_frame",
       {"t nan is not in [0, 1]"},
       [&] {
         return zk_interpolate_frame(32, 24, 32, 24, f, f, g, g, std::nanf(""), out.data()) == -1;
       }},
      {"zk_compute_sor",
       {"null coefficients"},
       [&] {
         zk_compute_sor(32, 24, 1, 0.02f, nullptr, flow.data());
         return true;
       }},
      {"zk_compute_sor",
       {"iterations 0 is below 1"},
       [&] {
         zk_compute_sor(32, 24, 0, 0.02f, coefficients.data(), flow.data());
         return true;
       }},
      {"zk_compute_sor",
       {"size 0x24 is not positive"},
       [&] {
         zk_compute_sor(0, 24, 1, 0.02f, coefficients.data(), flow.data());
         return true;
       }},
      {"zk_get_correlation",
       {"null image1"},
       [&] { return std::isnan(zk_get_correlation(nullptr, f, 32, 24)); }},
      {"zk_get_correlation",
       {"size 32x0 is not positive"},
       [&] { return std::isnan(zk_get_correlation(f, f, 32, 0)); }},
  };
  rows.insert(rows.end(), others.begin(), others.end());
  zk::test::CheckFailures(rows);
  zk::test::CheckSuccessKeepsReason([&] {
    Flow computed(zk_compute_of(32, 24, 32, 24, f, f, 1, 0.012f, 0.75f, 8, 2, 1, 5, 0.001f));
    return computed != nullptr && !std::isnan(zk_get_correlation(f, f, 32, 24)) &&
           zk_interpolate_frame(32, 24, 32, 24, f, f, g, g, 0.5f, out.data()) == 1;
  });
}

// The level callback stops a flow: asked to by another thread mid-way, the
// call returns null with "cancelled" within a pass, and the next call gives
// the uncancelled field. A callback that answers non-zero at once stops the
// call before the first level is solved.
struct StopState {
  std::atomic<bool> stop{false};
  std::atomic<int> asked{0};
  // The question at which the callback waits until another thread asks the
  // stop (0: never), so that "mid-way" holds at any pace of the call.
  int wait_at = 0;
  std::atomic<bool> waiting{false};
};

int32_t AnswerStop(void *user, int32_t, int32_t, int32_t, int32_t) {
  auto *state = static_cast<StopState *>(user);
  if (state->asked.fetch_add(1) + 1 == state->wait_at) {
    state->waiting.store(true);
    while (!state->stop.load()) std::this_thread::yield();
  }
  return state->stop.load() ? 1 : 0;
}

TEST(FlowExportsTest, TheLevelCallbackStopsTheCall) {
  const int w = 320, h = 180;
  const KnownFlow motion{w, h, 1.5, 0.75};
  const std::vector<uint8_t> a = FlowFrame(w, h), b = FlowFrame(w, h, &motion);
  auto run = [&](StopState *state) {
    return Flow(zk_compute_of_progress(w, h, w, h, a.data(), b.data(), 1, 0.012f, 0.75f, 20, 7, 1,
                                       30, 0.001f, AnswerStop, state));
  };
  StopState whole;
  Flow expected = run(&whole);
  ASSERT_NE(expected, nullptr);
  // Many passes per level: the callback is asked far more often than once a
  // level.
  EXPECT_GT(whole.asked.load(), 50);

  StopState state;
  state.wait_at = whole.asked.load() / 3;
  std::atomic<bool> done{false};
  std::chrono::steady_clock::time_point returned;
  Flow stopped;
  std::string reason;
  std::thread worker([&] {
    stopped = run(&state);
    reason = zk_last_error();
    returned = std::chrono::steady_clock::now();
    done.store(true);
  });
  // Mid-way by the passes done, not by time: a second call (its working
  // memory kept) or a slow machine (a memory checker) runs at another pace.
  while (!done.load() && !state.waiting.load()) std::this_thread::yield();
  const auto asked_to_stop = std::chrono::steady_clock::now();
  state.stop.store(true);
  const int asked_when_stopped = state.asked.load();
  worker.join();
  EXPECT_EQ(stopped, nullptr) << "stop asked after " << asked_when_stopped << " of "
                              << whole.asked.load() << " questions; " << state.asked.load()
                              << " asked in all";
  EXPECT_EQ(reason, "zk_compute_of_progress: cancelled");
  const double latency_ms =
      std::chrono::duration<double, std::milli>(returned - asked_to_stop).count();
  EXPECT_LT(latency_ms, 500.0);

  StopState at_once;
  at_once.stop.store(true);
  EXPECT_EQ(run(&at_once), nullptr);
  EXPECT_EQ(at_once.asked.load(), 1);
  EXPECT_STREQ(zk_last_error(), "zk_compute_of_progress: cancelled");

  StopState again;
  Flow after = run(&again);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(std::memcmp(after.get(), expected.get(), 2 * sizeof(float) * w * h), 0);
}

// The warm start on consecutive frames of a camera move that turns, zooms
// and speeds up over a texture of many scales: started at level 2 from the
// previous pair's flow with 3 outer iterations and 20 sweeps (the tool's
// retiming settings), its endpoint error stays within 5% of the cold
// solve's. (The time it saves is measured in the optical-flow benchmark.)
TEST(FlowExportsTest, WarmStartFromThePreviousPairKeepsTheColdError) {
  const int w = 160, h = 120;
  const zk::test::CameraMove move{w, h, 2.5, -1.2, 0.15, 0.08, 0.004, 0.004};
  std::vector<std::vector<uint8_t>> frames;
  for (int n = 0; n < 7; ++n)
    frames.push_back(zk::test::RenderMoveFrame(zk::test::MultiScaleTexture(), move, n));
  Flow previous(zk_compute_of(w, h, w, h, frames[0].data(), frames[1].data(), 1, 0.012f, 0.75f, 20,
                              7, 1, 30, 0.001f));
  ASSERT_NE(previous, nullptr);
  for (int n = 1; n + 1 < static_cast<int>(frames.size()); ++n) {
    Flow cold(zk_compute_of(w, h, w, h, frames[n].data(), frames[n + 1].data(), 1, 0.012f, 0.75f,
                            20, 7, 1, 30, 0.001f));
    Flow warm(zk_compute_of_warm(w, h, w, h, frames[n].data(), frames[n + 1].data(), 1, 0.012f,
                                 0.75f, 20, 3, 1, 20, 0.001f, previous.get(), 2));
    ASSERT_NE(cold, nullptr);
    ASSERT_NE(warm, nullptr);
    const double coldError = zk::test::MoveEndpointError(cold.get(), move, n, 12);
    const double warmError = zk::test::MoveEndpointError(warm.get(), move, n, 12);
    std::printf("pair %d: endpoint error cold %.4f px, warm %.4f px\n", n, coldError, warmError);
    EXPECT_LE(warmError, 1.05 * coldError) << "pair " << n;
    previous = std::move(cold);
  }
}

TEST(FlowExportsTest, WarmStartFromZeroAtTheTopIsTheColdSolve) {
  const int w = 64, h = 48;
  const KnownFlow motion{w, h, 2.0, 1.0, 0.5, 0.5};
  const std::vector<uint8_t> a = FlowFrame(w, h), b = FlowFrame(w, h, &motion);
  const std::vector<float> zero(2 * w * h, 0.0f);
  Flow cold(zk_compute_of(w, h, w / 2, h / 2, a.data(), b.data(), 1, 0.012f, 0.75f, 10, 4, 1, 10,
                          0.001f));
  Flow warm(zk_compute_of_warm(w, h, w / 2, h / 2, a.data(), b.data(), 1, 0.012f, 0.75f, 10, 4, 1,
                               10, 0.001f, zero.data(), 99));
  ASSERT_NE(cold, nullptr);
  ASSERT_NE(warm, nullptr);
  EXPECT_EQ(std::memcmp(cold.get(), warm.get(), sizeof(float) * w * h / 2), 0);
}

TEST(FlowExportsTest, WarmStartRefusesWhatTheColdOneRefusesAndAMissingField) {
  std::vector<uint8_t> frame(32 * 24 * 3, 128);
  const std::vector<float> field(2 * 32 * 24, 0.0f);
  const uint8_t *f = frame.data();
  EXPECT_EQ(
      zk_compute_of_warm(32, 24, 32, 24, f, f, 1, 0.012f, 0.75f, 8, 2, 1, 5, 0.001f, nullptr, 1),
      nullptr);
  EXPECT_EQ(zk_compute_of_warm(32, 24, 32, 24, f, f, 1, 0.012f, 0.75f, 8, 2, 1, 5, 0.001f,
                               field.data(), -1),
            nullptr);
  EXPECT_EQ(zk_compute_of_warm(32, 24, 32, 24, f, nullptr, 1, 0.012f, 0.75f, 8, 2, 1, 5, 0.001f,
                               field.data(), 1),
            nullptr);
  EXPECT_EQ(zk_compute_of_warm(32, 24, 32, 24, f, f, 1, 0.012f, 0.75f, 32, 2, 1, 5, 0.001f,
                               field.data(), 1),
            nullptr);
  // Values that are not numbers start from zero there.
  std::vector<float> bad = field;
  bad[10] = std::nanf("");
  Flow flow(zk_compute_of_warm(32, 24, 32, 24, f, f, 1, 0.012f, 0.75f, 8, 2, 1, 5, 0.001f,
                               bad.data(), 1));
  ASSERT_NE(flow, nullptr);
  for (int i = 0; i < 2 * 32 * 24; ++i) EXPECT_EQ(flow.get()[i], 0.0f);
}

TEST(ComputeSorTest, OnePixelHasNoNeighbours) {
  const float alpha = 0.5f;
  const float coefficients[6] = {0.3f, -0.2f, 0.1f, 2.0f, 3.0f, 9.0f};
  float flow[2] = {0.7f, 0.4f};
  zk_compute_sor(1, 1, 1, alpha, coefficients, flow);
  float du = static_cast<float>((0.3f - 0.1f * 0.4f) * (1.0 / (alpha * 0.05f + 2.0f)));
  float dv = static_cast<float>((-0.2f - 0.1f * du) * (1.0 / (alpha * 0.05f + 3.0f)));
  EXPECT_EQ(flow[0], du);
  EXPECT_EQ(flow[1], dv);
  // Fewer than one iteration leaves the flow alone.
  zk_compute_sor(1, 1, 0, alpha, coefficients, flow);
  zk_compute_sor(1, 1, -4, alpha, coefficients, flow);
  EXPECT_EQ(flow[0], du);
  EXPECT_EQ(flow[1], dv);
}

TEST(ComputeSorTest, OneSweepUpdatesInPlaceInRowOrderInSinglePrecision) {
  // Two pixels side by side: pixel 0 sees the old pixel 1, pixel 1 the pixel 0
  // just written. Sums and differences are single precision, the reciprocal
  // and the product double, rounded when stored.
  const float alpha = 0.7f;
  const float c[12] = {0.31f,  -0.17f, 0.05f,  1.38f, 1.004f, 0.45f,
                       -0.23f, 0.41f,  -0.07f, 0.8f,  1.1f,   2.0f};
  float flow[4] = {0.11f, -0.29f, 0.37f, 0.13f};
  const float damping = alpha * 0.05f;
  // Pixel 0: its right link, weight c[5].
  float s1 = c[5] * flow[2], s2 = c[5] * flow[3], k = c[5] * alpha;
  float n = c[0] - (-alpha * s1 + c[2] * flow[1]);
  const float du0 = static_cast<float>(n * (1.0 / (damping + c[3] + k)));
  n = c[1] - (-alpha * s2 + c[2] * du0);
  const float dv0 = static_cast<float>(n * (1.0 / (damping + c[4] + k)));
  // Pixel 1: its left link, also weight c[5], to the new pixel 0.
  s1 = c[5] * du0;
  s2 = c[5] * dv0;
  n = c[6] - (-alpha * s1 + c[8] * flow[3]);
  const float du1 = static_cast<float>(n * (1.0 / (damping + c[9] + k)));
  n = c[7] - (-alpha * s2 + c[8] * du1);
  const float dv1 = static_cast<float>(n * (1.0 / (damping + c[10] + k)));
  zk_compute_sor(2, 1, 1, alpha, c, flow);
  EXPECT_EQ(flow[0], du0);
  EXPECT_EQ(flow[1], dv0);
  EXPECT_EQ(flow[2], du1);
  EXPECT_EQ(flow[3], dv1);
}

TEST(ComputeSorTest, ConvergesToTheSolutionOfTheSystem) {
  const int w = 6, h = 5;
  const float alpha = 0.8f;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> c(6 * w * h);
  for (int o = 0; o < w * h; ++o) {
    c[6 * o + 0] = unit(random) - 0.5f;
    c[6 * o + 1] = unit(random) - 0.5f;
    c[6 * o + 2] = 0.2f * unit(random);
    c[6 * o + 3] = 0.5f + unit(random);
    c[6 * o + 4] = 0.5f + unit(random);
    c[6 * o + 5] = 0.2f + unit(random);
  }
  std::vector<float> flow(2 * w * h, 0.0f);
  zk_compute_sor(w, h, 300, alpha, c.data(), flow.data());
  double worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int o = y * w + x;
      double s1 = 0, s2 = 0, k = 0;
      auto link = [&](int n, double weight) {
        s1 += weight * flow[2 * n];
        s2 += weight * flow[2 * n + 1];
        k += weight;
      };
      if (x > 0) link(o - 1, c[6 * (o - 1) + 5]);
      if (x < w - 1) link(o + 1, c[6 * o + 5]);
      if (y > 0) link(o - w, c[6 * (o - w) + 5]);
      if (y < h - 1) link(o + w, c[6 * o + 5]);
      double du = flow[2 * o], dv = flow[2 * o + 1];
      double ru = (alpha * 0.05 + c[6 * o + 3] + alpha * k) * du - alpha * s1 + c[6 * o + 2] * dv -
                  c[6 * o + 0];
      double rv = (alpha * 0.05 + c[6 * o + 4] + alpha * k) * dv - alpha * s2 + c[6 * o + 2] * du -
                  c[6 * o + 1];
      worst = std::max(worst, std::max(std::fabs(ru), std::fabs(rv)));
    }
  EXPECT_LT(worst, 1e-5);
  EXPECT_NE(flow[0], 0.0f);
}

TEST(CorrelationTest, IsTheMeanSquaredGreyDifference) {
  const int w = 13, h = 7;
  std::vector<uint8_t> a(w * h * 3, 40), b(w * h * 3, 43);
  EXPECT_EQ(zk_get_correlation(a.data(), b.data(), w, h), 9.0f);
  EXPECT_EQ(zk_get_correlation(a.data(), a.data(), w, h), 0.0f);
  std::mt19937 random(3);
  for (auto &byte : a) byte = random() % 250;
  for (size_t i = 0; i < a.size(); ++i) b[i] = a[i] + 3;
  // Grey levels of a sum that is not a multiple of 3 round in single precision.
  EXPECT_NEAR(zk_get_correlation(a.data(), b.data(), w, h), 9.0f, 1e-4f);
  // Two pixels: grey differences 0 and 2 (one byte up by 6) give (0 + 4) / 2.
  uint8_t p[6] = {10, 20, 30, 1, 2, 3}, q[6] = {10, 20, 30, 7, 2, 3};
  EXPECT_EQ(zk_get_correlation(p, q, 2, 1), 2.0f);
  EXPECT_EQ(zk_get_correlation(p, q, 1, 2), 2.0f);
  // The running sum is single precision, rounded after every addition:
  // 30000 grey differences of 1/3 drift away from a sum kept in double.
  const int wide = 300, high = 100;
  std::vector<uint8_t> c(wide * high * 3, 100), d(c);
  for (int i = 0; i < wide * high; ++i) d[3 * i] = 101;
  const double g = static_cast<double>(300.0f / 3.0f) - 301.0f / 3.0f;
  float running = 0;
  double wideSum = 0;
  for (int i = 0; i < wide * high; ++i) {
    running = static_cast<float>(running + g * g);
    wideSum += g * g;
  }
  const float pixels = static_cast<float>(wide * high);
  ASSERT_NE(running / pixels, static_cast<float>(wideSum) / pixels);
  EXPECT_EQ(zk_get_correlation(c.data(), d.data(), wide, high), running / pixels);
  for (int height : {0, -1}) EXPECT_TRUE(std::isnan(zk_get_correlation(p, q, 2, height)));
  EXPECT_TRUE(std::isnan(zk_get_correlation(nullptr, q, 2, 1)));
}

// The flow of one call as its bytes (empty for a null result).
std::vector<float> FlowBytes(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int w,
                             int h, uint8_t colour, int32_t minWidth, bool of2) {
  const Flow buffer(
      of2 ? zk_compute_of2(w, h, a.data(), b.data(), colour, 0.012f, 0.75f, minWidth, 4, 2, 12, 0)
          : zk_compute_of(w, h, w, h, a.data(), b.data(), colour, 0.012f, 0.75f, minWidth, 4, 2, 12,
                          0.001f));
  std::vector<float> out;
  if (buffer != nullptr) out.assign(buffer.get(), buffer.get() + 2 * w * h);
  return out;
}

bool SameBits(const std::vector<float> &x, const std::vector<float> &y) {
  return x.size() == y.size() &&
         (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0);
}

struct ThreadCase {
  int w, h;
  uint8_t colour;
  int32_t minWidth;
  bool of2, null;  // the call returns null
};

// Colour and grey, odd widths, one row, tiny frames, a minimum width above
// the width (no pyramid: null) and one above width x ratio (a single level),
// and frames big enough for several row chunks and (251 x 200) for the
// relaxation pipeline.
const ThreadCase kThreadCases[] = {
    {97, 61, 1, 20, true, false}, {97, 61, 0, 20, false, false},    {37, 23, 1, 5, false, false},
    {41, 1, 1, 4, true, false},   {1, 9, 0, 1, false, true},        {2, 2, 1, 1, true, false},
    {3, 2, 0, 1, false, false},   {30, 20, 1, 31, true, true},      {30, 20, 0, 29, false, false},
    {160, 9, 0, 20, true, false}, {251, 200, 0, 200, false, false},
};

TEST(FlowExportsThreads, FieldsAreTheSameBitsOnEveryWorkerCount) {
  for (const ThreadCase &c : kThreadCases) {
    const KnownFlow motion{c.w, c.h, 1.3, -0.6, 0.5, 0.4};
    const std::vector<uint8_t> a = FlowFrame(c.w, c.h), b = FlowFrame(c.w, c.h, &motion);
    std::vector<float> one;
    {
      zk::test::WorkerCountScope scope(1);
      one = FlowBytes(a, b, c.w, c.h, c.colour, c.minWidth, c.of2);
    }
    EXPECT_EQ(one.empty(), c.null) << c.w << "x" << c.h;
    for (int32_t workers : {2, 3, 8, 0}) {
      zk::test::WorkerCountScope scope(workers);
      EXPECT_TRUE(SameBits(one, FlowBytes(a, b, c.w, c.h, c.colour, c.minWidth, c.of2)))
          << c.w << "x" << c.h << " colour " << int(c.colour) << ", " << workers << " workers";
    }
  }
}

TEST(FlowExportsThreads, TwoHostThreadsAtOnceGetTheOneThreadFields) {
  const int w = 97, h = 61;
  const KnownFlow motion{w, h, 1.3, -0.6, 0.5, 0.4};
  const std::vector<uint8_t> a = FlowFrame(w, h), b = FlowFrame(w, h, &motion);
  std::vector<float> colour, grey;
  {
    zk::test::WorkerCountScope scope(1);
    colour = FlowBytes(a, b, w, h, 1, 20, true);
    grey = FlowBytes(a, b, w, h, 0, 20, false);
  }
  zk::test::WorkerCountScope scope(0);
  std::vector<float> results[2];
  std::thread first([&] { results[0] = FlowBytes(a, b, w, h, 1, 20, true); });
  std::thread second([&] { results[1] = FlowBytes(a, b, w, h, 0, 20, false); });
  first.join();
  second.join();
  EXPECT_TRUE(SameBits(results[0], colour));
  EXPECT_TRUE(SameBits(results[1], grey));
}

// Exits 0 when a flow computed with one worker leaves the pool unstarted.
void FlowOnOneWorker() {
  zk_set_worker_threads(1);
  const int w = 97, h = 61;
  const KnownFlow motion{w, h, 1.3, -0.6};
  const std::vector<uint8_t> a = FlowFrame(w, h), b = FlowFrame(w, h, &motion);
  const bool computed = !FlowBytes(a, b, w, h, 1, 20, true).empty();
  std::exit(computed && zk::PoolThreadsStarted() == 0 ? 0 : 1);
}

TEST(FlowExportsDeathTest, OneWorkerStartsNoThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no pool yet
  EXPECT_EXIT(FlowOnOneWorker(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
