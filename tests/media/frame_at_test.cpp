// Frame-exact access: every zk_frame_at(n) picture equals the n-th picture of
// sequential decoding (bytes), whatever order the frames are visited in, on
// every timeline clip; playback goes on from it; bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/decoding.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/timeline_checks.h"
#include "support/timeline_clips.h"
#include "zk.hpp"

namespace {

using zk::test::Open;
using zk::test::Opened;
using zk::test::TimelineClip;

constexpr float kScale = 0.5f;

struct Visit {
  const char *name;
  std::vector<int32_t> (*order)(int32_t count);
};

std::vector<int32_t> Forwards(int32_t count) {
  std::vector<int32_t> order(count);
  for (int32_t i = 0; i < count; ++i) order[i] = i;
  return order;
}
std::vector<int32_t> Backwards(int32_t count) {
  std::vector<int32_t> order = Forwards(count);
  std::reverse(order.begin(), order.end());
  return order;
}
std::vector<int32_t> Shuffled(int32_t count) {
  std::vector<int32_t> order = Forwards(count);
  std::mt19937 random(19);
  std::shuffle(order.begin(), order.end(), random);
  return order;
}
// Strides forward and back: small steps ahead (decoded on), long jumps
// ahead (past key frames), and the same frame twice.
std::vector<int32_t> Strides(int32_t count) {
  std::vector<int32_t> order;
  for (int32_t i = 0; i < count; i += 3) order.push_back(i);
  for (int32_t i = count - 1; i >= 0; i -= 29) order.push_back(i);
  order.push_back(order.back());
  for (int32_t i = 1; i < count; i += 31) order.push_back(i);
  return order;
}

const Visit kVisits[] = {
    {"forwards", Forwards}, {"backwards", Backwards}, {"random", Shuffled}, {"strides", Strides}};

class FrameAtClip : public testing::TestWithParam<TimelineClip> {};

TEST_P(FrameAtClip, EveryFrameEqualsSequentialDecoding) {
  const std::string path = zk::test::MakeTimelineClip(GetParam());
  ASSERT_FALSE(path.empty());
  const auto pictures = zk::test::AllPictures(path, kScale);
  ASSERT_GT(pictures.size(), 10u);
  const auto count = static_cast<int32_t>(pictures.size());
  for (const Visit &visit : kVisits) {
    SCOPED_TRACE(visit.name);
    const Opened o = zk::test::OpenIndexed(path, kScale, count);
    ASSERT_NE(o.handle, nullptr);
    const size_t bytes = o.picture_bytes();
    const auto concealed = zk::test::ConcealedFrames(o.handle.get(), count, GetParam());
    for (int32_t n : visit.order(count)) {
      double t = -7, indexed = -8;
      ASSERT_EQ(zk_index_entry(o.handle.get(), n, &indexed, nullptr), 1);
      uint8_t *picture = zk_frame_at(o.handle.get(), n, &t);
      ASSERT_NE(picture, nullptr) << visit.name << " frame " << n;
      EXPECT_EQ(t, indexed) << visit.name << " frame " << n;
      if (n >= concealed.first && n < concealed.second) continue;
      ASSERT_EQ(std::memcmp(picture, pictures[n].data(), bytes), 0)
          << visit.name << " frame " << n << " at " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameAtClip, testing::ValuesIn(zk::test::kTimelineClips),
                         [](const testing::TestParamInfo<TimelineClip> &info) {
                           return std::string(info.param.name);
                         });

TEST(FrameAt, PlaybackGoesOnFromTheFrame) {
  const std::string path = zk::test::MakeTimelineClip(zk::test::TimelineClipNamed("h264_bframes"));
  const auto pictures = zk::test::AllPictures(path, kScale);
  ASSERT_EQ(pictures.size(), 75u);
  const Opened o = zk::test::OpenIndexed(path, kScale, 75);
  ASSERT_NE(o.handle, nullptr);
  const size_t bytes = o.picture_bytes();
  double t = -1;
  ASSERT_NE(zk_frame_at(o.handle.get(), 40, &t), nullptr);
  EXPECT_NEAR(t, 1.6, 1e-9);
  // The next frame in file order, then a timed request ahead.
  uint8_t *next = zk_next_frame(o.handle.get(), -1.0, 0, &t);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(std::memcmp(next, pictures[41].data(), bytes), 0);
  next = zk_next_frame(o.handle.get(), 2.0, 0, &t);
  ASSERT_NE(next, nullptr);
  EXPECT_NEAR(t, 2.0, 1e-9);
  EXPECT_EQ(std::memcmp(next, pictures[50].data(), bytes), 0);
  // Behind the frame is refused as backward play.
  ASSERT_NE(zk_frame_at(o.handle.get(), 60, &t), nullptr);
  EXPECT_EQ(zk_next_frame(o.handle.get(), 1.0, 0, &t), nullptr);
  // The current frame again decodes nothing and is the same picture.
  uint8_t *again = zk_frame_at(o.handle.get(), 60, &t);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::memcmp(again, pictures[60].data(), bytes), 0);
  // After a seek elsewhere and an audio-less load attempt, still exact.
  ASSERT_NE(zk_seek_to(o.handle.get(), 0.5, &t), nullptr);
  uint8_t *after = zk_frame_at(o.handle.get(), 13, &t);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(std::memcmp(after, pictures[13].data(), bytes), 0);
}

TEST(FrameAt, ExactAfterTheInputWasReadToItsEnd) {
  // Audio loading reads the whole input; a later frame ahead of the current
  // picture is found all the same.
  const std::string path = zk::test::MakeMedia(
      "frame_at_with_tone.mp4",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi "
      "-i sine=frequency=440:sample_rate=44100:duration=2 -c:v libx264 -preset veryfast -g 25 "
      "-bf 2 -pix_fmt yuv420p -c:a aac");
  const auto pictures = zk::test::AllPictures(path, kScale);
  ASSERT_EQ(pictures.size(), 50u);
  const Opened o = zk::test::OpenIndexed(path, kScale, 50);
  ASSERT_NE(o.handle, nullptr);
  double t = -1;
  ASSERT_NE(zk_frame_at(o.handle.get(), 3, &t), nullptr);
  int32_t loaded = 0;
  ASSERT_NE(zk_load_audio(o.handle.get(), &loaded, 44100, 1), nullptr);
  uint8_t *picture = zk_frame_at(o.handle.get(), 5, &t);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(std::memcmp(picture, pictures[5].data(), o.picture_bytes()), 0);
}

TEST(FrameAt, FramesWithoutTimeStampsAreCounted) {
  const std::string path = zk::test::MakeMedia(
      "frame_at_raw_bframes.h264",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v libx264 -preset veryfast -g 25 "
      "-bf 2 -pix_fmt yuv420p");
  const Opened o = zk::test::OpenIndexed(path, 1.0f, 50);
  ASSERT_NE(o.handle, nullptr);
  // Sequential requests never deliver a frame without a time stamp, so the
  // reference is the CLI's decoding.
  const size_t bytes = o.picture_bytes();
  const auto frames = zk::test::CliFrames(path, "scale=160:120:flags=neighbor", bytes, 1000);
  ASSERT_EQ(frames.size(), 50u);
  for (int32_t n : {0, 1, 2, 30, 31, 49, 10, 11, 10}) {
    double t = -1;
    uint8_t *picture = zk_frame_at(o.handle.get(), n, &t);
    ASSERT_NE(picture, nullptr) << n;
    EXPECT_NEAR(t, n * 0.04, 1e-6);
    EXPECT_EQ(std::memcmp(picture, frames[n].data(), bytes), 0) << n;
  }
}

// zk_frame_at(decoder, frame) as a call of the time alone.
std::function<const uint8_t *(double *)> FrameAtCall(void *decoder, int32_t frame) {
  return [decoder, frame](double *t) { return zk_frame_at(decoder, frame, t); };
}

TEST(FrameAt, BadInput) {
  zk::test::LogCapture log;
  zk::test::ExpectRefusal(log, "", FrameAtCall(nullptr, 0));
  {
    const Opened audio = Open(zk::test::ToneClip(), 1.0f);
    ASSERT_NE(audio.handle, nullptr);
    zk::test::ExpectRefusal(log, "zk_frame_at: the input has no video stream",
                            FrameAtCall(audio.handle.get(), 0));
  }
  const std::string path = zk::test::MakeTimelineClip(zk::test::TimelineClipNamed("h264_bframes"));
  const Opened o = Open(path, kScale);
  ASSERT_NE(o.handle, nullptr);
  zk::test::ExpectRefusal(log, "zk_frame_at: no frame index; call zk_build_index first",
                          FrameAtCall(o.handle.get(), 0));
  const int32_t count = zk_build_index(o.handle.get());
  ASSERT_GT(count, 0);
  for (int32_t frame : {-1, count, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(frame);
    zk::test::ExpectRefusal(log, "is out of range (the index has",
                            FrameAtCall(o.handle.get(), frame));
  }
  // A null out-parameter is allowed.
  EXPECT_NE(zk_frame_at(o.handle.get(), count - 1, nullptr), nullptr);
}

}  // namespace
