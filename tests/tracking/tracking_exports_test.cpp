/*
 * Drives the exported C tracking calls from outside: make a tracker, store a reference frame with
 * zk_begin_track, pass a later frame and a mask to zk_track or zk_track_perspective, then ask
 * zk_track_confidence about that result. Frames are rendered from a synthetic texture moved by a
 * known amount, so the outputs can be compared with the truth. Outputs often start at 42 to show
 * which ones a call writes. Further tests read the log and the failure reasons, compare bytes
 * across worker counts and host threads, and hold the results to a recorded table.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "frame/worker_pool.h"
#include "support/failure_table.h"
#include "support/log_capture.h"
#include "support/plane_views.h"
#include "support/tracking_fixtures.h"
#include "support/worker_scope.h"
#include "tracking/esm_region_tracker.h"
#include "tracking/homography.h"
#include "tracking/track_confidence.h"
#include "zk.hpp"

namespace {

using zk::test::Motion;
using zk::test::RectMask;
using zk::test::RenderFrame;
using zk::test::WaveTexture;

constexpr int kWidth = 192;
constexpr int kHeight = 144;
// A level that finds nothing logs this line; the 50 is the iteration limit that SetUp passes to
// zk_init_tracker.
constexpr char kTooMany[] = "Too many iterations; max is set to 50";

// Outputs of one zk_track call.
struct Track {
  int32_t result;
  // The meaning of aux_a and aux_b depends on the mode: 0 writes 0 and 1, 1 writes an angle and
  // leaves aux_b alone, 2 writes scale * cos(angle) - 1 and scale * sin(angle), 3 writes scale - 1
  // and 0.
  float dx, dy, aux_a, aux_b;
};

class TrackerExports : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_.reset(zk_init_tracker(kWidth, kHeight, 50, 0.9));
    ASSERT_NE(handle_.get(), nullptr);
    reference_ = RenderFrame(texture_, kWidth, kHeight);
    zk_begin_track(handle_.get(), reference_.data());
    // A 64 x 64 square on the frame centre.
    mask_ = RectMask(kWidth, kHeight, kWidth / 2 - 32, kHeight / 2 - 32, 64, 64);
  }

  // Tracks frame against the stored reference, with the fixture's mask unless another is given.
  // All four outputs begin at start, so a caller passing 42 can recognise an output the call did
  // not write.
  Track Run(const std::vector<uint8_t> &frame, int mode, const std::vector<uint8_t> *mask = nullptr,
            float start = 0) {
    Track t{0, start, start, start, start};
    t.result = zk_track(handle_.get(), frame.data(), (mask ? *mask : mask_).data(), mode, &t.dx,
                        &t.dy, &t.aux_a, &t.aux_b);
    return t;
  }

  WaveTexture texture_;
  zk::TrackerHandle handle_;
  std::vector<uint8_t> reference_, mask_;
};

// Mode 7 is expected to answer just as mode 0 does. The zeros are compared exactly: with identical
// frames there is nothing to correct, so no rounding may leak into the motion.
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
    // NAN in the table cannot be compared by value, so it is turned back into the 42 the output
    // started with.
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
      // Mode 2 gives matrix entries instead of angle and scale. For 1.5 degrees and 1.04 they are
      // 1.04 * 0.99966 - 1 = 0.0396 and 1.04 * 0.02618 = 0.0272.
      EXPECT_NEAR(t.aux_a, m.scale * std::cos(m.angle) - 1, kScaleTolerance);
      EXPECT_NEAR(t.aux_b, m.scale * std::sin(m.angle), kScaleTolerance);
    }
  }
}

TEST_F(TrackerExports, EmptyMaskFailsWithTheDocumentedOutputs) {
  const std::vector<uint8_t> empty = RectMask(kWidth, kHeight, 0, 0, 0, 0);
  struct Case {
    int mode;
    // On failure mode 0 writes a zero motion with 0 and 1, whereas mode 1 touches none of its
    // outputs.
    Track expected;  // every output starts at 42
    // Mode 0 runs over three levels and each fails on its own, hence three lines; mode 1 logs a
    // single one.
    int too_many;    // "Too many iterations" lines logged
  } cases[] = {{0, {0, 0, 0, 0, 1}, 3}, {1, {0, 42, 42, 42, 42}, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    zk::test::LogCapture log(32);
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
  zk::test::LogCapture log(32);
  const std::vector<uint8_t> frame = RenderFrame(texture_, kWidth, kHeight, {1, 1});
  // 127 / 255 is 0.498 and 128 / 255 is 0.502, on either side of the one half that a mask pixel
  // must exceed. The rectangle is the fixture's own square, so only the byte value differs from a
  // normal run.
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
  zk::test::LogCapture log(32);
  // A one-pixel-wide vertical line: no 2x2 average exceeds 0.5.
  const std::vector<uint8_t> line = RectMask(kWidth, kHeight, 90, 30, 1, 80);
  Track t = Run(RenderFrame(texture_, kWidth, kHeight, {0.4, 0.3}), 0, &line);
  // A line one pixel wide fills half of a 2x2 block and averages exactly 0.5, which is not above
  // the threshold. Both coarse levels therefore lose the region and log, and the full level alone
  // finds the motion.
  EXPECT_EQ(log.Count(kTooMany, 32), 2);
  EXPECT_EQ(t.result, 1);
  EXPECT_NEAR(t.dx, 0.4, 0.1);
  EXPECT_NEAR(t.dy, 0.3, 0.1);
}

TEST_F(TrackerExports, PermutedColourBytesGiveIdenticalResults) {
  // Exchanges the first and third byte of each pixel. Equal results need a grey conversion that
  // weights those two alike.
  auto swap_bytes = [](std::vector<uint8_t> rgb) {
    for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    return rgb;
  };
  const std::vector<uint8_t> frame =
      RenderFrame(texture_, kWidth, kHeight, {1.3, -0.7, 1 * M_PI / 180, 1.02});
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    zk_begin_track(handle_.get(), reference_.data());
    Track a = Run(frame, mode);
    // The swapped copy is a temporary that dies at the end of this statement, so zk_begin_track
    // has to take what it needs during the call and keep no pointer to it. The reference must use
    // the same byte order as the frame that follows.
    zk_begin_track(handle_.get(), swap_bytes(reference_).data());
    Track b = Run(swap_bytes(frame), mode);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.dx, b.dx);
    EXPECT_EQ(a.dy, b.dy);
    EXPECT_EQ(a.aux_a, b.aux_a);
    EXPECT_EQ(a.aux_b, b.aux_b);
  }
}

TEST_F(TrackerExports, FrameImagesAreAllocatedOnceAndReferenceStartsBlack) {
  // FromHandle turns the opaque handle back into the tracker type, which gives access to its
  // images. The pointers are taken after SetUp stored a reference, and a pyramid run and a mode 1
  // run must both reuse the same buffers.
  auto *tracker = zk::FromHandle<zk::tracking::EsmRegionTracker>(handle_.get());
  const float *grey = tracker->reference_grey->data;
  const float *current = tracker->current_grey->data;
  const float *mask = tracker->mask_image->data;
  for (int mode : {0, 1}) Run(RenderFrame(texture_, kWidth, kHeight, {1, 1}), mode);
  EXPECT_EQ(tracker->reference_grey->data, grey);
  EXPECT_EQ(tracker->current_grey->data, current);
  EXPECT_EQ(tracker->mask_image->data, mask);

  const zk::TrackerHandle fresh(zk_init_tracker(5, 3, 10, 0.5));
  ASSERT_NE(fresh.get(), nullptr);
  const uint8_t *bytes =
      zk::FromHandle<zk::tracking::EsmRegionTracker>(fresh.get())->reference_frame.get();
  // 5 x 3 pixels of 3 bytes are 45. No zk_begin_track has run on this tracker, so the zeros come
  // from its creation.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 45), std::vector<uint8_t>(45, 0));
}

TEST_F(TrackerExports, RegionLeavingTheFrameFallsBackToTheWholePixelSearch) {
  // A square against the right border moving further right: the strip of its
  // points that leaves the frame samples zeros, which still count in the
  // correlation, so the minimisation bails and the search finds the nearest
  // whole-pixel offset.
  const std::vector<uint8_t> edge = RectMask(kWidth, kHeight, kWidth - 40, 40, 40, 40);
  // The mask covers columns 152 to 191. Shifted 5 to the right, its points from column 187 on fall
  // at 192 or beyond, outside the frame.
  for (const Motion &m : {Motion{5, 2}, Motion{4.6, 1.7}}) {
    SCOPED_TRACE(testing::Message() << m.dx << ", " << m.dy);
    zk::test::LogCapture log(32);
    Track t = Run(RenderFrame(texture_, kWidth, kHeight, m), 0, &edge);
    EXPECT_TRUE(log.Contains("or is nan; bailing", 32));
    EXPECT_EQ(t.result, 1);
    // The fallback knows whole pixels only: 4.6 and 1.7 give 5 and 2, the same answer as the first
    // motion.
    EXPECT_EQ(t.dx, std::round(m.dx));
    EXPECT_EQ(t.dy, std::round(m.dy));
  }
}

TEST(TrackerExportsArguments, BadArgumentsFailWithoutCrashing) {
  zk::test::LogCapture log(32);
  EXPECT_EQ(zk_init_tracker(-1, 10, 10, 0.5), nullptr);
  // 10^10 pixels do not fit a 32-bit count; the call has to return null and log a line.
  EXPECT_EQ(zk_init_tracker(100000, 100000, 10, 0.5), nullptr);
  EXPECT_TRUE(log.Contains("zk_init_tracker", 16));
  zk_free_tracker(nullptr);

  const zk::TrackerHandle handle(zk_init_tracker(8, 8, 10, 0.5));
  ASSERT_NE(handle.get(), nullptr);
  std::vector<uint8_t> frame(8 * 8 * 3, 100), mask(8 * 8 * 4, 255);
  float dx = 0, dy = 0, a = 0, b = 0;
  zk_begin_track(nullptr, frame.data());
  zk_begin_track(handle.get(), nullptr);
  EXPECT_EQ(zk_track(nullptr, frame.data(), mask.data(), 0, &dx, &dy, &a, &b), 0);
  EXPECT_EQ(zk_track(handle.get(), nullptr, mask.data(), 0, &dx, &dy, &a, &b), 0);
  EXPECT_EQ(zk_track(handle.get(), frame.data(), mask.data(), 0, nullptr, &dy, &a, &b), 0);
  EXPECT_TRUE(log.Contains("zk_track: null argument", 16));
  // A frame smaller than the coarse levels need: those levels have no pixels
  // and fail; the full level still tracks (its blur falls off at the borders,
  // so even a constant frame has texture there).
  const zk::TrackerHandle tiny(zk_init_tracker(3, 2, 10, 0.5));
  ASSERT_NE(tiny.get(), nullptr);
  std::vector<uint8_t> tiny_frame(3 * 2 * 3, 50), tiny_mask(3 * 2 * 4, 255);
  zk_begin_track(tiny.get(), tiny_frame.data());
  log.Clear();
  EXPECT_EQ(zk_track(tiny.get(), tiny_frame.data(), tiny_mask.data(), 0, &dx, &dy, &a, &b), 1);
  EXPECT_EQ(log.Count("Too many iterations; max is set to 10", 32), 2);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
}

// Every mode on one motion each, as the bytes of the result and the four
// outputs, on a frame big enough to split over workers.
struct ModeRun {
  int mode;
  Motion motion;
  int x0, y0, w, h;  // the mask rectangle
};

// The runs are compared with each other across worker counts, not with the true motion, so none of
// them has to succeed. The last one, 30 and 20 pixels with a turn, goes far beyond the other
// shifts.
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
  // The outputs get a fixed start because a mode may leave some unwritten; uninitialised bytes
  // could make equal runs compare as different.
  float out[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  const int32_t result =
      zk_track(tracker, frame.data(), mask.data(), mode, &out[0], &out[1], &out[2], &out[3]);
  // 16 bytes of floats, then 4 of result. Comparing bytes treats 0 and -0 as different and equal
  // NaN patterns as the same, unlike comparing floats.
  std::vector<uint8_t> bytes(sizeof out + sizeof result);
  std::memcpy(bytes.data(), out, sizeof out);
  std::memcpy(bytes.data() + sizeof out, &result, sizeof result);
  return bytes;
}

struct TrackedModes {
  std::vector<std::vector<uint8_t>> results;
};

// Creates its own tracker, so no tracker state carries over between calls and two threads can each
// make a call. Within a call the runs share one tracker and one reference, in table order.
TrackedModes TrackEveryMode(const WaveTexture &texture) {
  const int w = 240, h = 180;
  TrackedModes tracked;
  const zk::TrackerHandle tracker(zk_init_tracker(w, h, 50, 0.5));
  // An empty list means that no tracker could be made; TrackOnOneWorker, for one, checks the size
  // for that.
  if (tracker == nullptr) return tracked;
  const std::vector<uint8_t> reference = RenderFrame(texture, w, h);
  zk_begin_track(tracker.get(), reference.data());
  for (const ModeRun &run : kModeRuns)
    tracked.results.push_back(TrackBytes(tracker.get(), RenderFrame(texture, w, h, run.motion),
                                         RectMask(w, h, run.x0, run.y0, run.w, run.h), run.mode));
  return tracked;
}

TrackedModes TrackedOnOneWorker(const WaveTexture &texture) {
  zk::test::WorkerCountScope scope(1);
  return TrackEveryMode(texture);
}

TEST(TrackerExportsThreads, EveryModeGivesTheSameBitsOnEveryWorkerCount) {
  zk::test::LogCapture log(32);
  const WaveTexture texture;
  const TrackedModes one = TrackedOnOneWorker(texture);
  ASSERT_EQ(one.results.size(), std::size(kModeRuns));
  for (int32_t workers : {2, 3, 8, 0}) {
    zk::test::WorkerCountScope scope(workers);
    const TrackedModes many = TrackEveryMode(texture);
    for (size_t i = 0; i < one.results.size(); ++i)
      EXPECT_EQ(many.results[i], one.results[i])
          << "mode " << kModeRuns[i].mode << ", " << workers << " workers";
  }
}

TEST(TrackerExportsThreads, TwoHostThreadsAtOnceGetTheOneThreadResults) {
  zk::test::LogCapture log(32);
  const WaveTexture texture;
  const TrackedModes one = TrackedOnOneWorker(texture);
  zk::test::WorkerCountScope scope(0);
  // Each thread writes its own element and builds its own tracker; the texture is shared as const.
  // The results may be read only after both joins.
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
  // This has to come before any tracking call, as a pool started earlier would already have
  // counted its threads.
  zk_set_worker_threads(1);
  const TrackedModes tracked = TrackEveryMode(WaveTexture());
  // A tracker that could not be made would also leave the pool unstarted, so the zero count means
  // something only once all the runs are known to have happened.
  const bool all = tracked.results.size() == std::size(kModeRuns);
  std::exit(all && zk::PoolThreadsStarted() == 0 ? 0 : 1);
}

TEST(TrackerExportsDeathTest, OneWorkerStartsNoThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no pool yet
  EXPECT_EXIT(TrackOnOneWorker(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

TEST_F(TrackerExports, ConfidenceDescribesTheLastCallsResult) {
  zk::test::LogCapture log(16);
  // Before any track: no result to judge.
  EXPECT_TRUE(std::isnan(zk_track_confidence(handle_.get())));
  const std::vector<uint8_t> moved = RenderFrame(texture_, kWidth, kHeight, {2.5, -1.5});
  auto *tracker = zk::FromHandle<zk::tracking::EsmRegionTracker>(handle_.get());
  // Every mode's outputs, read back as a motion about the frame centre.
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    Track t = Run(moved, mode);
    ASSERT_EQ(t.result, 1);
    const float confidence = zk_track_confidence(handle_.get());
    EXPECT_GT(confidence, 0.99f);
    // The rating recomputed from the returned outputs must equal the call's exactly, so the
    // outputs carry the whole motion. It reads the images the tracker still holds, so it has to
    // run before another frame is tracked. The cast matches the float that the export returns.
    EXPECT_EQ(
        confidence,
        static_cast<float>(zk::tracking::RegionConfidence(
            *tracker->reference_grey, *tracker->current_grey, *tracker->mask_image,
            zk::tracking::ModeHomography(mode, kWidth, kHeight, t.dx, t.dy, t.aux_a, t.aux_b))));
    // Asking again, or storing a new reference, changes nothing.
    EXPECT_EQ(zk_track_confidence(handle_.get()), confidence);
    // If the confidence were worked out against the newest reference, the moved frame stored here
    // would alter it; the rating has to belong to the finished track.
    zk_begin_track(handle_.get(), moved.data());
    EXPECT_EQ(zk_track_confidence(handle_.get()), confidence);
    zk_begin_track(handle_.get(), reference_.data());
  }
  // A failed call is judged by the outputs it left: mode 1 on an empty mask
  // leaves the caller's values, so the confidence is that of a 42 px shift
  // and a 42 radian turn, over no pixels: not a number.
  const std::vector<uint8_t> empty = RectMask(kWidth, kHeight, 0, 0, 0, 0);
  EXPECT_EQ(Run(moved, 1, &empty, 42).result, 0);
  EXPECT_TRUE(std::isnan(zk_track_confidence(handle_.get())));
  // A call stopped by a null argument leaves no result.
  Run(moved, 0);
  float dx, dy, a, b;
  // The run just before this left a result that could be rated, so NaN afterwards shows that the
  // refused call dropped it.
  EXPECT_EQ(zk_track(handle_.get(), moved.data(), nullptr, 0, &dx, &dy, &a, &b), 0);
  EXPECT_TRUE(std::isnan(zk_track_confidence(handle_.get())));
  EXPECT_TRUE(std::isnan(zk_track_confidence(nullptr)));
  EXPECT_TRUE(log.Contains("zk_track_confidence: null handle", 16));
}

// Every failure of the tracking calls, with its reason: refused arguments
// named with their values, and a track that found nothing saying what the
// minimisation met. A track that succeeds leaves the reason alone.
TEST_F(TrackerExports, EachFailureSaysWhy) {
  zk::test::LogCapture log(ZK_LOG_QUIET);
  const std::vector<uint8_t> moved = RenderFrame(texture_, kWidth, kHeight, {2.5, -1.5});
  const std::vector<uint8_t> empty = RectMask(kWidth, kHeight, 0, 0, 0, 0);
  // A 3 x 1 rectangle marks three pixels, one short of the four points that fix a homography.
  const std::vector<uint8_t> three = RectMask(kWidth, kHeight, 20, 20, 3, 1);
  const std::vector<uint8_t> flat(moved.size(), 90);
  // Nothing like the reference: the whole-pixel search finds no match either.
  std::vector<uint8_t> noise(moved.size());
  // A fixed start and unsigned arithmetic, which wraps by definition, give the same noise in each
  // run. The top byte is taken because the low bits of such a generator repeat with short periods.
  uint32_t state = 12345;
  for (uint8_t &byte : noise)
    byte = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  // An unreachable correlation.
  const zk::TrackerHandle strict_owner(zk_init_tracker(kWidth, kHeight, 50, 1.5));
  void *strict = strict_owner.get();
  ASSERT_NE(strict, nullptr);
  // strict needs a reference of its own. A correlation does not exceed 1, so its limit of 1.5
  // turns even a perfect match into a failure.
  zk_begin_track(strict, reference_.data());
  void *h = handle_.get();
  float dx = 0, dy = 0, a = 0, b = 0;
  // out_dx is a parameter so that a row can pass null for it; the other outputs are fixed. True
  // means the call failed, which is what a table row has to report.
  auto track = [&](void *tracker, const uint8_t *frame, const uint8_t *mask, int mode,
                   float *out_dx) {
    return zk_track(tracker, frame, mask, mode, out_dx, &dy, &a, &b) == 0;
  };
  // start is a copy. True needs both a failed call and a matrix left exactly as it was given.
  auto perspective = [&](void *tracker, const uint8_t *frame, const std::vector<uint8_t> &mask,
                         std::array<double, 9> start) {
    const std::array<double, 9> before = start;
    return zk_track_perspective(tracker, frame, mask.data(), start.data()) == 0 && start == before;
  };
  const std::array<double, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Each row names the call, the text fragments to look for and a step that makes it fail. The
  // steps share h and strict, so their order matters: the last row replaces strict's reference
  // with a flat frame, which would spoil the earlier rows that track on it.
  zk::test::CheckFailures({
      {"zk_init_tracker",
       {"invalid frame size -1x10"},
       [] { return zk_init_tracker(-1, 10, 10, 0.5) == nullptr; }},
      {"zk_init_tracker",
       {"frame size 100000x100000 too large"},
       [] { return zk_init_tracker(100000, 100000, 10, 0.5) == nullptr; }},
      {"zk_begin_track",
       {"null handle or frame", "null handle"},
       [&] {
         // zk_begin_track returns nothing, so this step can only report true; the check rests on
         // the recorded reason.
         zk_begin_track(nullptr, reference_.data());
         return true;
       }},
      {"zk_begin_track",
       {"null handle or frame", "null frame"},
       [&] {
         zk_begin_track(h, nullptr);
         return true;
       }},
      {"zk_track",
       {"null argument: handle"},
       [&] { return track(nullptr, moved.data(), mask_.data(), 0, &dx); }},
      {"zk_track",
       {"null argument: mask_frame"},
       [&] { return track(h, moved.data(), nullptr, 0, &dx); }},
      {"zk_track",
       {"null argument: dx"},
       [&] { return track(h, moved.data(), mask_.data(), 0, nullptr); }},
      {"zk_track",
       {"the region was not found", "the minimisation did not settle within 50 iterations"},
       [&] { return track(h, moved.data(), empty.data(), 1, &dx); }},
      {"zk_track",
       {"the region was not found", "match scored", "not above the 1.50 it requires"},
       [&] { return track(strict, noise.data(), mask_.data(), 2, &dx); }},
      {"zk_track_perspective",
       {"null argument: inout_homography"},
       [&] { return zk_track_perspective(h, moved.data(), mask_.data(), nullptr) == 0; }},
      {"zk_track_perspective",
       {"the starting matrix is not a homography"},
       [&] {
         // The last element must not be zero, since a successful call returns the matrix scaled to
         // make it 1.
         return perspective(h, moved.data(), mask_, {1, 0, 0, 0, 1, 0, 0, 0, 0});
       }},
      {"zk_track_perspective",
       {"the starting matrix folds the region"},
       [&] {
         // 1 * 4 - 2 * 2 = 0: the upper 2 x 2 part is singular and flattens the square onto a
         // line.
         return perspective(h, moved.data(), mask_, {1, 2, 0, 2, 4, 0, 0, 0, 1});
       }},
      {"zk_track_perspective",
       {"the mask marks 3 pixels; at least 4 are needed"},
       [&] { return perspective(h, moved.data(), three, identity); }},
      {"zk_track_perspective",
       {"not converged: level 0 converged with correlation", "not above 1.5"},
       [&] { return perspective(strict, moved.data(), mask_, identity); }},
      {"zk_track_confidence",
       {"null handle"},
       [] { return std::isnan(zk_track_confidence(nullptr)); }},
      {"zk_track_confidence",
       {"no motion to rate"},
       [&] {
         track(h, moved.data(), nullptr, 0, &dx);
         return std::isnan(zk_track_confidence(h));
       }},
      {"zk_track_confidence",
       {"the reference region has one grey value throughout"},
       [&] {
         zk_begin_track(strict, flat.data());
         zk_track(strict, moved.data(), mask_.data(), 0, &dx, &dy, &a, &b);
         return std::isnan(zk_track_confidence(strict));
       }},
  });
  zk::test::CheckSuccessKeepsReason([&] {
    return zk_track(h, moved.data(), mask_.data(), 2, &dx, &dy, &a, &b) == 1 &&
           !std::isnan(zk_track_confidence(h));
  });
}

TEST_F(TrackerExports, ConfidenceDropsWhenTheResultIsWrong) {
  const std::vector<uint8_t> moved = RenderFrame(texture_, kWidth, kHeight, {9, -7});
  // Translation mode finds the shift; the same frame judged where the
  // region was (the perspective mode with no iterations leaves its start, the
  // identity) is a poor match.
  Run(moved, 0);
  const float right = zk_track_confidence(handle_.get());
  double h[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // With a limit of 0 iterations the matrix cannot move from the identity, so the call returns 0
  // yet still leaves a motion to rate.
  const zk::TrackerHandle strict(zk_init_tracker(kWidth, kHeight, 0, 0.9));
  zk_begin_track(strict.get(), reference_.data());
  EXPECT_EQ(zk_track_perspective(strict.get(), moved.data(), mask_.data(), h), 0);
  const float wrong = zk_track_confidence(strict.get());
  EXPECT_GT(right, 0.99f);
  EXPECT_LT(wrong, 0.8f);
}

TEST_F(TrackerExports, PerspectiveFollowsAViewAndNormalisesTheMatrix) {
  const zk::test::Matrix3 truth =
      zk::test::ViewHomography({8, -6, 3, 1.04, 2.5, -1.5}, kWidth / 2, kHeight / 2, kWidth);
  const std::vector<uint8_t> frame = zk::test::RenderPlane(texture_, kWidth, kHeight, truth);
  // The reference is drawn again with RenderPlane under the identity, so that both frames come
  // from the same renderer and differ only by truth.
  zk_begin_track(
      handle_.get(),
      zk::test::RenderPlane(texture_, kWidth, kHeight, {1, 0, 0, 0, 1, 0, 0, 0, 1}).data());
  // A homography is defined up to scale, so twice the identity is a valid start; on return element
  // 8 must be exactly 1.
  double h[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};  // the identity, scaled
  ASSERT_EQ(zk_track_perspective(handle_.get(), frame.data(), mask_.data(), h), 1);
  EXPECT_EQ(h[8], 1);
  zk::test::Matrix3 m;
  for (int i = 0; i < 9; ++i) m[i] = h[i];
  // The mask covers x 64 to 127 and y 40 to 103, so the last corner lies 63 pixels from the first,
  // not 64.
  const int x0 = kWidth / 2 - 32, y0 = kHeight / 2 - 32;
  EXPECT_LT(zk::test::CornerError(m, truth, x0, y0, x0 + 63, y0 + 63), 0.05);
  EXPECT_GT(zk_track_confidence(handle_.get()), 0.99f);
}

TEST(TrackerExportsArguments, PerspectiveRefusesBadInputWithALogLine) {
  constexpr int kW = 64, kH = 48;
  const zk::TrackerHandle handle(zk_init_tracker(kW, kH, 20, 0.8));
  ASSERT_NE(handle.get(), nullptr);
  const WaveTexture texture;
  const std::vector<uint8_t> frame = RenderFrame(texture, kW, kH);
  const std::vector<uint8_t> mask = RectMask(kW, kH, 16, 12, 32, 24);
  const std::vector<uint8_t> three = RectMask(kW, kH, 20, 20, 3, 1);
  zk_begin_track(handle.get(), frame.data());
  const double nan = std::nan("");
  struct Case {
    const char *name;
    // Each flag swaps one pointer for null; line is the text expected after the function name in
    // the log.
    bool null_handle, null_frame, null_mask, null_matrix;
    const std::vector<uint8_t> *mask;
    std::array<double, 9> matrix;
    const char *line;
  } cases[] = {
      {"null handle",
       true,
       false,
       false,
       false,
       &mask,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       "null argument"},
      {"null frame",
       false,
       true,
       false,
       false,
       &mask,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       "null argument"},
      {"null mask", false, false, true, false, &mask, {1, 0, 0, 0, 1, 0, 0, 0, 1}, "null argument"},
      {"null matrix", false, false, false, true, &mask, {}, "null argument"},
      {"not a number",
       false,
       false,
       false,
       false,
       &mask,
       {1, 0, 0, 0, nan, 0, 0, 0, 1},
       "the starting matrix is not a homography"},
      {"element 8 zero",
       false,
       false,
       false,
       false,
       &mask,
       {1, 0, 0, 0, 1, 0, 0, 0, 0},
       "the starting matrix is not a homography"},
      {"zero matrix",
       false,
       false,
       false,
       false,
       &mask,
       {},
       "the starting matrix is not a homography"},
      {"singular",
       false,
       false,
       false,
       false,
       &mask,
       {1, 2, 0, 2, 4, 0, 0, 0, 1},
       "the starting matrix folds the region"},
      {"three mask pixels",
       false,
       false,
       false,
       false,
       &three,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       "the mask marks 3 pixels; at least 4 are needed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zk::test::LogCapture log(16);
    std::array<double, 9> matrix = c.matrix;
    const int32_t result = zk_track_perspective(
        c.null_handle ? nullptr : handle.get(), c.null_frame ? nullptr : frame.data(),
        c.null_mask ? nullptr : c.mask->data(), c.null_matrix ? nullptr : matrix.data());
    EXPECT_EQ(result, 0);
    // Refused input must come back untouched. The bytes are compared because the NaN in one case
    // is not equal to itself.
    EXPECT_EQ(std::memcmp(matrix.data(), c.matrix.data(), sizeof matrix), 0);
    EXPECT_TRUE(log.Contains(std::string("zk_track_perspective: ") + c.line, 16));
    // With a null handle the call cannot reach this tracker; in the other cases the refusal must
    // leave nothing to rate.
    if (!c.null_handle) {
      EXPECT_TRUE(std::isnan(zk_track_confidence(handle.get())));
    }
  }
  // Frames too small for the coarse levels still track on the full one.
  const zk::TrackerHandle tiny(zk_init_tracker(3, 2, 10, 0.5));
  std::vector<uint8_t> tiny_frame = {10, 10, 10, 200, 200, 200, 30, 30, 30,
                                     90, 90, 90, 250, 250, 250, 0,  0,  0};
  std::vector<uint8_t> tiny_mask(3 * 2 * 4, 255);
  zk_begin_track(tiny.get(), tiny_frame.data());
  double h[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The return value is left unchecked; what counts is that the matrix stays finite on a frame of
  // six pixels.
  zk_track_perspective(tiny.get(), tiny_frame.data(), tiny_mask.data(), h);
  for (double v : h) EXPECT_TRUE(std::isfinite(v));
  // A zero-size tracker has no mask pixel.
  const zk::TrackerHandle empty(zk_init_tracker(0, 0, 10, 0.5));
  ASSERT_NE(empty.get(), nullptr);
  // A 0 x 0 frame has no bytes, but a null pointer would be refused for another reason, so one
  // byte serves as both frame and mask.
  uint8_t byte = 0;
  EXPECT_EQ(zk_track_perspective(empty.get(), &byte, &byte, h), 0);
}

// zk_track's outputs over a table of inputs, recorded bit for bit: every mode,
// whole and sub-pixel shifts, rotations and scales, a region leaving the frame,
// an empty mask, a short iteration cap and an unreachable correlation. Any
// change to the arithmetic of the existing modes shows up here.
namespace recorded {

constexpr int kW = 160;
constexpr int kH = 120;

struct Input {
  int mode;
  Motion motion;
  int mask;  // 0 centre square, 1 off-centre box, 2 against the right border, 3 empty, 4 line
  int32_t iteration_limit;
  double min_correlation;
};

struct Output {
  int32_t result;
  // The comparison reads 16 bytes from dx onwards, so these four floats must stay together and in
  // this order.
  float dx, dy, aux_a, aux_b;
};

// Row i here belongs to row i of kRecorded, so a case must be added or moved in both. The
// right-border rows with a motion of 4.6 and 1.7 record 5 and 2, the whole-pixel answer. In modes
// 1 and 2 they leave aux_a and aux_b at 42.
const Input kInputs[] = {
    {0, {}, 0, 50, 0.9},
    {0, {2.4, -1.3}, 0, 50, 0.9},
    {0, {-6.7, 4.2}, 1, 50, 0.9},
    {0, {1, 0.5, 2 * M_PI / 180, 1.02}, 0, 50, 0.9},
    {0, {4.6, 1.7}, 2, 50, 0.9},
    {0, {0.5, 0.5}, 3, 50, 0.9},
    {0, {0.5, 0.5}, 4, 50, 0.9},
    {0, {3.3, 2.2}, 0, 3, 0.9},
    {0, {0.3, 0.2}, 0, 50, 0.9999},
    {1, {}, 0, 50, 0.9},
    {1, {1.5, -0.5, -2 * M_PI / 180, 1}, 0, 50, 0.9},
    {1, {-0.8, 1.1, 3 * M_PI / 180, 1}, 1, 50, 0.9},
    {1, {4.6, 1.7}, 2, 50, 0.9},
    {1, {0.5, 0.5}, 3, 50, 0.9},
    {1, {0.7, -0.4, 1 * M_PI / 180, 1}, 0, 4, 0.9},
    {2, {}, 0, 50, 0.9},
    {2, {0.6, 0.9, 1.5 * M_PI / 180, 1.04}, 0, 50, 0.9},
    {2, {-1, 0.5, -2 * M_PI / 180, 0.97}, 1, 50, 0.9},
    {2, {4.6, 1.7}, 2, 50, 0.9},
    {2, {0.2, 0.1, 0, 1.01}, 0, 50, 0.9999},
    {3, {}, 0, 50, 0.9},
    {3, {0.5, 1, 0, 0.96}, 0, 50, 0.9},
    {3, {-0.7, 0.3, 2 * M_PI / 180, 1.05}, 1, 50, 0.9},
    {3, {0.5, 0.5}, 3, 50, 0.9},
    {7, {1.9, -2.8}, 1, 50, 0.9},
    {7, {-3.1, 0.6, 1 * M_PI / 180, 0.99}, 0, 50, 0.5},
};

std::vector<uint8_t> Mask(int kind) {
  switch (kind) {
    case 0:
      return RectMask(kW, kH, kW / 2 - 24, kH / 2 - 24, 48, 48);
    case 1:
      return RectMask(kW, kH, 30, 20, 56, 40);
    case 2:
      return RectMask(kW, kH, kW - 36, 40, 36, 36);
    case 3:
      return RectMask(kW, kH, 0, 0, 0, 0);
    // Kind 4, one column wide: it vanishes on the coarse levels, so only the full one can track
    // it.
    default:
      return RectMask(kW, kH, 70, 30, 1, 60);
  }
}

Output Run(const Input &in) {
  const WaveTexture texture;
  const zk::TrackerHandle handle(zk_init_tracker(kW, kH, in.iteration_limit, in.min_correlation));
  const std::vector<uint8_t> reference = RenderFrame(texture, kW, kH);
  const std::vector<uint8_t> frame = RenderFrame(texture, kW, kH, in.motion);
  const std::vector<uint8_t> mask = Mask(in.mask);
  zk_begin_track(handle.get(), reference.data());
  // 42 appears in kRecorded as 0x1.5p+5, which is 1.3125 * 32, and there marks an output the call
  // did not write.
  Output out{0, 42, 42, 42, 42};
  out.result = zk_track(handle.get(), frame.data(), mask.data(), in.mode, &out.dx, &out.dy,
                        &out.aux_a, &out.aux_b);
  return out;
}

// Recorded from the build before the confidence and perspective calls joined
// the tracker, with every output starting at 42.
const Output kRecorded[] = {
    {1, 0x0p+0f, 0x0p+0f, 0x0p+0f, 0x1p+0f},
    {1, 0x1.33d27p+1f, -0x1.4d1d88p+0f, 0x0p+0f, 0x1p+0f},
    {1, -0x1.acccb8p+2f, 0x1.0cee7p+2f, 0x0p+0f, 0x1p+0f},
    {1, 0x1.0b1028p+0f, 0x1.902d52p-1f, 0x0p+0f, 0x1p+0f},
    {1, 0x1.4p+2f, 0x1p+1f, 0x0p+0f, 0x1p+0f},
    {0, 0x0p+0f, 0x0p+0f, 0x0p+0f, 0x1p+0f},
    {1, 0x1.f7f37p-2f, 0x1.033b9cp-1f, 0x0p+0f, 0x1p+0f},
    {1, 0x1.a7111ap+1f, 0x1.198c76p+1f, 0x0p+0f, 0x1p+0f},
    {1, 0x1.374692p-2f, 0x1.9854eep-3f, 0x0p+0f, 0x1p+0f},
    {1, 0x0p+0f, 0x0p+0f, 0x0p+0f, 0x1.5p+5f},
    {1, 0x1.80743cp+0f, -0x1.010eacp-1f, -0x1.1e8cfp-5f, 0x1.5p+5f},
    {1, -0x1.99b2dap-1f, 0x1.1994bcp+0f, 0x1.ac1a9ap-5f, 0x1.5p+5f},
    {1, 0x1.4p+2f, 0x1p+1f, 0x1.5p+5f, 0x1.5p+5f},
    {0, 0x1.5p+5f, 0x1.5p+5f, 0x1.5p+5f, 0x1.5p+5f},
    {1, 0x1.676a86p-1f, -0x1.99f072p-2f, 0x1.1975aap-6f, 0x1.5p+5f},
    {1, 0x0p+0f, 0x0p+0f, 0x0p+0f, 0x0p+0f},
    {1, 0x1.34dac8p-1f, 0x1.cc92fp-1f, 0x1.465a98p-5f, 0x1.bbf26ap-6f},
    {1, -0x1.ff7f72p-1f, 0x1.00935ap-1f, -0x1.f45818p-6f, -0x1.1664dap-5f},
    {1, 0x1.4p+2f, 0x1p+1f, 0x1.5p+5f, 0x1.5p+5f},
    {1, 0x1.990b2ap-3f, 0x1.93f2ap-4f, 0x1.438ba8p-7f, -0x1.7532acp-13f},
    {1, 0x0p+0f, 0x0p+0f, 0x0p+0f, 0x0p+0f},
    {1, 0x1.004ae6p-1f, 0x1.ffb9f2p-1f, -0x1.490a18p-5f, 0x0p+0f},
    {1, -0x1.24acd8p-5f, -0x1.0bdb8ap-1f, 0x1.9e8fb8p-5f, 0x0p+0f},
    {0, 0x1.5p+5f, 0x1.5p+5f, 0x1.5p+5f, 0x1.5p+5f},
    {1, 0x1.e6447p+0f, -0x1.65f34ap+1f, 0x0p+0f, 0x1p+0f},
    {1, -0x1.8b8ec4p+1f, 0x1.57a71cp-1f, 0x0p+0f, 0x1p+0f},
};

}  // namespace recorded

TEST(TrackerExportsRecorded, EveryModeGivesTheRecordedResultsBitForBit) {
  zk_set_log_callback(nullptr, -8);
  static_assert(std::size(recorded::kInputs) == std::size(recorded::kRecorded));
  for (size_t i = 0; i < std::size(recorded::kInputs); ++i) {
    const recorded::Output out = recorded::Run(recorded::kInputs[i]);
    const recorded::Output &want = recorded::kRecorded[i];
    char row[160];
    // %a prints the float exactly and in the notation of kRecorded, so the row shown on a failure
    // can be set beside the table entry.
    std::snprintf(row, sizeof row, "{%d, %af, %af, %af, %af}", out.result, out.dx, out.dy,
                  out.aux_a, out.aux_b);
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << row);
    EXPECT_EQ(out.result, want.result);
    // Bit patterns, so that -0 and NaN compare too.
    EXPECT_EQ(std::memcmp(&out.dx, &want.dx, sizeof(float) * 4), 0);
  }
}
