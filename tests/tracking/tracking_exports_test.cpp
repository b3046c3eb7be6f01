#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "frame/worker_pool.h"
#include "support/log_capture.h"
#include "support/tracking_fixtures.h"
#include "tracking/esm_region_tracker.h"
#include "zk.h"

namespace {

using zktest::Motion;
using zktest::RectMask;
using zktest::RenderFrame;
using zktest::WaveTexture;

constexpr int kWidth = 192;
constexpr int kHeight = 144;
constexpr char kTooMany[] = "Too many iterations; max is set to 50";

// Outputs of one zk_track call.
struct Track {
  int32_t result;
  float dx, dy, aux_a, aux_b;
};

class TrackerExports : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = zk_init_tracker(kWidth, kHeight, 50, 0.9);
    ASSERT_NE(handle_, nullptr);
    reference_ = RenderFrame(texture_, kWidth, kHeight);
    zk_begin_track(handle_, reference_.data());
    // A 64 x 64 square on the frame centre.
    mask_ = RectMask(kWidth, kHeight, kWidth / 2 - 32, kHeight / 2 - 32, 64, 64);
  }
  void TearDown() override { zk_free_tracker(handle_); }

  Track Run(const std::vector<uint8_t> &frame, int mode, const std::vector<uint8_t> *mask = nullptr,
            float start = 0) {
    Track t{0, start, start, start, start};
    t.result = zk_track(handle_, frame.data(), (mask ? *mask : mask_).data(), mode, &t.dx, &t.dy,
                        &t.aux_a, &t.aux_b);
    return t;
  }

  WaveTexture texture_;
  void *handle_ = nullptr;
  std::vector<uint8_t> reference_, mask_;
};

TEST_F(TrackerExports, IdenticalFramesGiveZeroMotionInEveryMode) {
  struct Case {
    int mode;
    float aux_a, aux_b;  // expected; NAN: the caller's value stays
  } cases[] = {{0, 0, 1}, {1, 0, NAN}, {2, 0, 0}, {3, 0, 0}, {7, 0, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    Track t = Run(reference_, c.mode, nullptr, 42);
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t.dx, 0);
    EXPECT_EQ(t.dy, 0);
    EXPECT_EQ(t.aux_a, c.aux_a);
    EXPECT_EQ(t.aux_b, std::isnan(c.aux_b) ? 42 : c.aux_b);
  }
}

TEST_F(TrackerExports, PyramidModeRecoversWholeAndSubPixelShifts) {
  const double kShiftTolerance = 0.05;  // pixels
  const Motion shifts[] = {{3, -2}, {-8, 8}, {8, -5}, {2.5, -1.25}, {0.3, 0.7}, {-5.6, 7.2}};
  for (const Motion &m : shifts) {
    SCOPED_TRACE(testing::Message() << m.dx << ", " << m.dy);
    Track t = Run(RenderFrame(texture_, kWidth, kHeight, m), 0);
    EXPECT_EQ(t.result, 1);
    EXPECT_NEAR(t.dx, m.dx, kShiftTolerance);
    EXPECT_NEAR(t.dy, m.dy, kShiftTolerance);
    EXPECT_EQ(t.aux_a, 0);
    EXPECT_EQ(t.aux_b, 1);
  }
}

TEST_F(TrackerExports, RigidAndSimilarityModesRecoverRotationAndScale) {
  const double kAngleTolerance = 0.1 * M_PI / 180;
  const double kScaleTolerance = 0.005;
  const double kShiftTolerance = 0.1;
  struct Case {
    int mode;
    Motion motion;
  } cases[] = {
      {1, {0, 0, 2 * M_PI / 180, 1}},
      {1, {1.5, -0.5, -2 * M_PI / 180, 1}},
      {3, {0, 0, 0, 1.05}},
      {3, {0.5, 1, 0, 0.96}},
      {2, {0, 0, 1.5 * M_PI / 180, 1.04}},
      {2, {-1, 0.5, -2 * M_PI / 180, 0.97}},
  };
  for (const Case &c : cases) {
    const Motion &m = c.motion;
    SCOPED_TRACE(testing::Message()
                 << "mode " << c.mode << " angle " << m.angle << " scale " << m.scale);
    Track t = Run(RenderFrame(texture_, kWidth, kHeight, m), c.mode, nullptr, 42);
    ASSERT_EQ(t.result, 1);
    EXPECT_NEAR(t.dx, m.dx, kShiftTolerance);
    EXPECT_NEAR(t.dy, m.dy, kShiftTolerance);
    if (c.mode == 1) {
      EXPECT_NEAR(t.aux_a, m.angle, kAngleTolerance);
      EXPECT_EQ(t.aux_b, 42);
    } else if (c.mode == 3) {
      EXPECT_NEAR(t.aux_a, m.scale - 1, kScaleTolerance);
      EXPECT_EQ(t.aux_b, 0);
    } else {
      EXPECT_NEAR(t.aux_a, m.scale * std::cos(m.angle) - 1, kScaleTolerance);
      EXPECT_NEAR(t.aux_b, m.scale * std::sin(m.angle), kScaleTolerance);
    }
  }
}

TEST_F(TrackerExports, EmptyMaskFailsWithTheDocumentedOutputs) {
  const std::vector<uint8_t> empty = RectMask(kWidth, kHeight, 0, 0, 0, 0);
  struct Case {
    int mode;
    Track expected;  // every output starts at 42
    int too_many;    // "Too many iterations" lines logged
  } cases[] = {{0, {0, 0, 0, 0, 1}, 3}, {1, {0, 42, 42, 42, 42}, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    zktest::LogCapture log(32);
    Track t = Run(RenderFrame(texture_, kWidth, kHeight, {2, 1}), c.mode, &empty, 42);
    EXPECT_EQ(t.result, c.expected.result);
    EXPECT_EQ(t.dx, c.expected.dx);
    EXPECT_EQ(t.dy, c.expected.dy);
    EXPECT_EQ(t.aux_a, c.expected.aux_a);
    EXPECT_EQ(t.aux_b, c.expected.aux_b);
    EXPECT_EQ(log.Count(kTooMany, 32), c.too_many);
  }
}

TEST_F(TrackerExports, MaskThresholdIsByte128AndOnlyTheFirstByteCounts) {
  // The other three bytes of every mask pixel are 255.
  zktest::LogCapture log(32);
  const std::vector<uint8_t> frame = RenderFrame(texture_, kWidth, kHeight, {1, 1});
  const std::vector<uint8_t> below = RectMask(kWidth, kHeight, 64, 40, 64, 64, 127);
  Track t = Run(frame, 1, &below, 42);
  EXPECT_EQ(t.result, 0);
  EXPECT_EQ(log.Count(kTooMany, 32), 1);

  log.Clear();
  const std::vector<uint8_t> at = RectMask(kWidth, kHeight, 64, 40, 64, 64, 128);
  t = Run(frame, 1, &at, 42);
  EXPECT_EQ(t.result, 1);
  EXPECT_EQ(log.Count(kTooMany, 32), 0);
  EXPECT_NEAR(t.dx, 1, 0.1);
}

TEST_F(TrackerExports, LineMaskIsLostOnTheCoarseLevelsOnly) {
  zktest::LogCapture log(32);
  // A one-pixel-wide vertical line: no 2x2 average exceeds 0.5.
  const std::vector<uint8_t> line = RectMask(kWidth, kHeight, 90, 30, 1, 80);
  Track t = Run(RenderFrame(texture_, kWidth, kHeight, {0.4, 0.3}), 0, &line);
  EXPECT_EQ(log.Count(kTooMany, 32), 2);
  EXPECT_EQ(t.result, 1);
  EXPECT_NEAR(t.dx, 0.4, 0.1);
  EXPECT_NEAR(t.dy, 0.3, 0.1);
}

TEST_F(TrackerExports, PermutedColourBytesGiveIdenticalResults) {
  auto swap_bytes = [](std::vector<uint8_t> rgb) {
    for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    return rgb;
  };
  const std::vector<uint8_t> frame =
      RenderFrame(texture_, kWidth, kHeight, {1.3, -0.7, 1 * M_PI / 180, 1.02});
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    zk_begin_track(handle_, reference_.data());
    Track a = Run(frame, mode);
    zk_begin_track(handle_, swap_bytes(reference_).data());
    Track b = Run(swap_bytes(frame), mode);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.dx, b.dx);
    EXPECT_EQ(a.dy, b.dy);
    EXPECT_EQ(a.aux_a, b.aux_a);
    EXPECT_EQ(a.aux_b, b.aux_b);
  }
}

TEST_F(TrackerExports, FrameImagesAreAllocatedOnceAndReferenceStartsBlack) {
  auto *tracker = zk::FromHandle<libmv::EsmRegionTracker>(handle_);
  const float *grey = tracker->reference_grey->data;
  const float *current = tracker->current_grey->data;
  const float *mask = tracker->mask_image->data;
  for (int mode : {0, 1}) Run(RenderFrame(texture_, kWidth, kHeight, {1, 1}), mode);
  EXPECT_EQ(tracker->reference_grey->data, grey);
  EXPECT_EQ(tracker->current_grey->data, current);
  EXPECT_EQ(tracker->mask_image->data, mask);

  void *fresh = zk_init_tracker(5, 3, 10, 0.5);
  ASSERT_NE(fresh, nullptr);
  const uint8_t *bytes = zk::FromHandle<libmv::EsmRegionTracker>(fresh)->reference_frame.get();
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 45), std::vector<uint8_t>(45, 0));
  zk_free_tracker(fresh);
}

TEST_F(TrackerExports, RegionLeavingTheFrameFallsBackToTheWholePixelSearch) {
  // A square against the right border moving further right: the strip of its
  // points that leaves the frame samples zeros, which still count in the
  // correlation, so the minimisation bails and the search finds the nearest
  // whole-pixel offset.
  const std::vector<uint8_t> edge = RectMask(kWidth, kHeight, kWidth - 40, 40, 40, 40);
  for (const Motion &m : {Motion{5, 2}, Motion{4.6, 1.7}}) {
    SCOPED_TRACE(testing::Message() << m.dx << ", " << m.dy);
    zktest::LogCapture log(32);
    Track t = Run(RenderFrame(texture_, kWidth, kHeight, m), 0, &edge);
    EXPECT_TRUE(log.Contains("or is nan; bailing", 32));
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t.dx, std::round(m.dx));
    EXPECT_EQ(t.dy, std::round(m.dy));
  }
}

TEST(TrackerExportsArguments, BadArgumentsFailWithoutCrashing) {
  zktest::LogCapture log(32);
  EXPECT_EQ(zk_init_tracker(-1, 10, 10, 0.5), nullptr);
  EXPECT_EQ(zk_init_tracker(100000, 100000, 10, 0.5), nullptr);
  EXPECT_TRUE(log.Contains("zk_init_tracker", 16));
  zk_free_tracker(nullptr);

  void *handle = zk_init_tracker(8, 8, 10, 0.5);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> frame(8 * 8 * 3, 100), mask(8 * 8 * 4, 255);
  float dx = 0, dy = 0, a = 0, b = 0;
  zk_begin_track(nullptr, frame.data());
  zk_begin_track(handle, nullptr);
  EXPECT_EQ(zk_track(nullptr, frame.data(), mask.data(), 0, &dx, &dy, &a, &b), 0);
  EXPECT_EQ(zk_track(handle, nullptr, mask.data(), 0, &dx, &dy, &a, &b), 0);
  EXPECT_EQ(zk_track(handle, frame.data(), mask.data(), 0, nullptr, &dy, &a, &b), 0);
  EXPECT_TRUE(log.Contains("zk_track: null argument", 16));
  // A frame smaller than the coarse levels need: those levels have no pixels
  // and fail; the full level still tracks (its blur falls off at the borders,
  // so even a constant frame has texture there).
  void *tiny = zk_init_tracker(3, 2, 10, 0.5);
  ASSERT_NE(tiny, nullptr);
  std::vector<uint8_t> tiny_frame(3 * 2 * 3, 50), tiny_mask(3 * 2 * 4, 255);
  zk_begin_track(tiny, tiny_frame.data());
  log.Clear();
  EXPECT_EQ(zk_track(tiny, tiny_frame.data(), tiny_mask.data(), 0, &dx, &dy, &a, &b), 1);
  EXPECT_EQ(log.Count("Too many iterations; max is set to 10", 32), 2);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  zk_free_tracker(tiny);
  zk_free_tracker(handle);
}

// Every mode on one motion each, as the bytes of the result and the four
// outputs, on a frame big enough to split over workers.
struct ModeRun {
  int mode;
  Motion motion;
  int x0, y0, w, h;  // the mask rectangle
};

const ModeRun kModeRuns[] = {
    {0, {3.4, -2.7}, 60, 40, 64, 56},
    {1, {1.2, 0.8, 0.02}, 60, 40, 64, 56},
    {2, {-0.6, 1.1, 0.02, 1.02}, 60, 40, 64, 56},
    {3, {0.9, -0.4, 0, 1.03}, 60, 40, 64, 56},
    {9, {-6.5, 4.0}, 2, 3, 50, 40},
    {1, {30, 20, 0.1}, 130, 90, 60, 50},
};

std::vector<uint8_t> TrackBytes(void *tracker, const std::vector<uint8_t> &frame,
                                const std::vector<uint8_t> &mask, int mode) {
  float out[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  const int32_t result =
      zk_track(tracker, frame.data(), mask.data(), mode, &out[0], &out[1], &out[2], &out[3]);
  std::vector<uint8_t> bytes(sizeof out + sizeof result);
  std::memcpy(bytes.data(), out, sizeof out);
  std::memcpy(bytes.data() + sizeof out, &result, sizeof result);
  return bytes;
}

struct TrackedModes {
  std::vector<std::vector<uint8_t>> results;
};

TrackedModes TrackEveryMode(const WaveTexture &texture) {
  const int w = 240, h = 180;
  TrackedModes tracked;
  void *tracker = zk_init_tracker(w, h, 50, 0.5);
  if (tracker == nullptr) return tracked;
  const std::vector<uint8_t> reference = RenderFrame(texture, w, h);
  zk_begin_track(tracker, reference.data());
  for (const ModeRun &run : kModeRuns)
    tracked.results.push_back(TrackBytes(tracker, RenderFrame(texture, w, h, run.motion),
                                         RectMask(w, h, run.x0, run.y0, run.w, run.h), run.mode));
  zk_free_tracker(tracker);
  return tracked;
}

TEST(TrackerExportsThreads, EveryModeGivesTheSameBitsOnEveryWorkerCount) {
  zktest::LogCapture log(32);
  const WaveTexture texture;
  zk_set_worker_threads(1);
  const TrackedModes one = TrackEveryMode(texture);
  ASSERT_EQ(one.results.size(), std::size(kModeRuns));
  for (int32_t workers : {2, 3, 8, 0}) {
    zk_set_worker_threads(workers);
    const TrackedModes many = TrackEveryMode(texture);
    for (size_t i = 0; i < one.results.size(); ++i)
      EXPECT_EQ(many.results[i], one.results[i])
          << "mode " << kModeRuns[i].mode << ", " << workers << " workers";
  }
  zk_set_worker_threads(0);
}

TEST(TrackerExportsThreads, TwoHostThreadsAtOnceGetTheOneThreadResults) {
  zktest::LogCapture log(32);
  const WaveTexture texture;
  zk_set_worker_threads(1);
  const TrackedModes one = TrackEveryMode(texture);
  zk_set_worker_threads(0);
  TrackedModes results[2];
  std::thread first([&] { results[0] = TrackEveryMode(texture); });
  std::thread second([&] { results[1] = TrackEveryMode(texture); });
  first.join();
  second.join();
  EXPECT_EQ(results[0].results, one.results);
  EXPECT_EQ(results[1].results, one.results);
}

// Exits 0 when every mode tracked with one worker leaves the pool unstarted.
void TrackOnOneWorker() {
  zk_set_log_callback(nullptr, -8);
  zk_set_worker_threads(1);
  const TrackedModes tracked = TrackEveryMode(WaveTexture());
  const bool all = tracked.results.size() == std::size(kModeRuns);
  std::exit(all && zk::PoolThreadsStarted() == 0 ? 0 : 1);
}

TEST(TrackerExportsDeathTest, OneWorkerStartsNoThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no pool yet
  EXPECT_EXIT(TrackOnOneWorker(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
