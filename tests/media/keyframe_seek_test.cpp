// Key-frame seeking: the picture of the last key frame at or before the time
// (bytes equal to that frame of sequential decoding), labelled with its own
// time, with and without a frame index, on every timeline clip; playback
// goes on from it; bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/decoder.h"
#include "support/decoding.h"
#include "support/ffmpeg_cli.h"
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

struct Frame {
  double time;
  bool key;
};

std::vector<Frame> IndexOf(void *handle) {
  std::vector<Frame> frames;
  const int32_t count = zk_build_index(handle);
  for (int32_t n = 0; n < count; ++n) {
    Frame f{};
    uint8_t key = 0;
    zk_index_entry(handle, n, &f.time, &key);
    f.key = key != 0;
    frames.push_back(f);
  }
  return frames;
}

// A time in ticks of the video stream's time base: taken to the nearest tick
// as the ffmpeg CLI takes a start time.
int64_t TickOf(void *handle, double time) {
  const auto *d = static_cast<zk::media::zk_decoder *>(handle);
  const AVRational tb = d->format->streams[d->video_stream]->time_base;
  return zk::test::CliStartTick(time, tb.num, tb.den);
}

// The frame a key-frame seek to `time` must deliver: the last key frame at
// or before it (in ticks); the first key frame for a time before it; the
// first frame when the first frames follow a key frame an edit list hides.
size_t ExpectedFrame(void *handle, const std::vector<Frame> &frames, double time) {
  const int64_t at = TickOf(handle, time);
  auto before = [&](size_t n) { return TickOf(handle, frames[n].time) <= at; };
  size_t first_key = frames.size(), last = frames.size();
  for (size_t n = 0; n < frames.size(); ++n) {
    if (!frames[n].key) continue;
    if (first_key == frames.size()) first_key = n;
    if (before(n)) last = n;
  }
  if (last != frames.size()) return last;
  return first_key == 0 || before(0) ? 0 : first_key;
}

// Times across the clip: random ones, each key frame's own time, and just
// before and after it.
std::vector<double> TimesToAsk(const std::vector<Frame> &frames) {
  std::vector<double> times;
  std::mt19937 random(7);
  const double end = frames.back().time + 0.1;
  std::uniform_real_distribution<double> any(0.0, end);
  for (int i = 0; i < 25; ++i) times.push_back(any(random));
  for (const Frame &f : frames) {
    if (!f.key) continue;
    times.push_back(f.time);
    times.push_back(f.time - 0.001);
    times.push_back(f.time + 0.001);
  }
  return times;
}

class KeyframeSeekClip : public testing::TestWithParam<TimelineClip> {};

TEST_P(KeyframeSeekClip, LastKeyFrameAtOrBeforeTheTime) {
  const std::string path = zk::test::MakeTimelineClip(GetParam());
  ASSERT_FALSE(path.empty());
  const auto pictures = zk::test::AllPictures(path, kScale);
  Opened probe = Open(path, kScale);
  ASSERT_NE(probe.handle, nullptr);
  const std::vector<Frame> frames = IndexOf(probe.handle.get());
  probe.handle.reset();
  ASSERT_EQ(frames.size(), pictures.size());
  const std::vector<double> times = TimesToAsk(frames);
  for (bool indexed : {false, true}) {
    const Opened o = indexed
                         ? zk::test::OpenIndexed(path, kScale, static_cast<int32_t>(frames.size()))
                         : Open(path, kScale);
    ASSERT_NE(o.handle, nullptr);
    const size_t bytes = o.picture_bytes();
    for (double time : times) {
      const size_t want = ExpectedFrame(o.handle.get(), frames, time);
      double t = -7;
      uint8_t *picture = zk_seek_keyframe(o.handle.get(), time, &t);
      ASSERT_NE(picture, nullptr) << (indexed ? "indexed " : "") << time;
      EXPECT_NEAR(t, frames[want].time, 1e-9) << (indexed ? "indexed " : "") << time;
      if (TickOf(o.handle.get(), t) > TickOf(o.handle.get(), time)) {
        EXPECT_EQ(want, ExpectedFrame(o.handle.get(), frames, -1.0)) << time;
      }
      EXPECT_EQ(std::memcmp(picture, pictures[want].data(), bytes), 0)
          << (indexed ? "indexed " : "") << time << " gave " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, KeyframeSeekClip, testing::ValuesIn(zk::test::kTimelineClips),
                         [](const testing::TestParamInfo<TimelineClip> &info) {
                           return std::string(info.param.name);
                         });

TEST(KeyframeSeek, PlaybackGoesOnFromTheKeyFrame) {
  const std::string path = zk::test::MakeTimelineClip(zk::test::TimelineClipNamed("h264_bframes"));
  const auto pictures = zk::test::AllPictures(path, kScale);
  ASSERT_EQ(pictures.size(), 75u);
  const Opened o = Open(path, kScale);
  ASSERT_NE(o.handle, nullptr);
  const size_t bytes = o.picture_bytes();
  double t = -1;
  // Key frames every 25 frames (1 s): 1.7 s gives the one at 1.0 s.
  uint8_t *key = zk_seek_keyframe(o.handle.get(), 1.7, &t);
  ASSERT_NE(key, nullptr);
  EXPECT_NEAR(t, 1.0, 1e-9);
  // The next frame in file order is the one after the key frame.
  uint8_t *next = zk_next_frame(o.handle.get(), -1.0, 0, &t);
  ASSERT_NE(next, nullptr);
  EXPECT_NEAR(t, 1.04, 1e-9);
  EXPECT_EQ(std::memcmp(next, pictures[26].data(), bytes), 0);

  // The key frame's own time again reuses its picture; a later time plays on.
  ASSERT_NE(zk_seek_keyframe(o.handle.get(), 2.5, &t), nullptr);
  EXPECT_NEAR(t, 2.0, 1e-9);
  uint8_t *same = zk_next_frame(o.handle.get(), 2.0, 0, &t);
  ASSERT_NE(same, nullptr);
  EXPECT_NEAR(t, 2.0, 1e-9);
  EXPECT_EQ(std::memcmp(same, pictures[50].data(), bytes), 0);
  uint8_t *later = zk_next_frame(o.handle.get(), 2.3, 0, &t);
  ASSERT_NE(later, nullptr);
  EXPECT_NEAR(t, 2.32, 1e-9);
  EXPECT_EQ(std::memcmp(later, pictures[58].data(), bytes), 0);

  // Without reuse the same time gives the following frame, not the key again.
  ASSERT_NE(zk_seek_keyframe(o.handle.get(), 0.5, &t), nullptr);
  uint8_t *following = zk_next_frame(o.handle.get(), 0.0, 1, &t);
  ASSERT_NE(following, nullptr);
  EXPECT_NEAR(t, 0.04, 1e-9);
  EXPECT_EQ(std::memcmp(following, pictures[1].data(), bytes), 0);

  // Times before the key frame are refused as backward play; an exact seek
  // there works.
  ASSERT_NE(zk_seek_keyframe(o.handle.get(), 1.5, &t), nullptr);
  EXPECT_EQ(zk_next_frame(o.handle.get(), 0.9, 0, &t), nullptr);
  uint8_t *exact = zk_seek_to(o.handle.get(), 0.6, &t);
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(std::memcmp(exact, pictures[15].data(), bytes), 0);
  EXPECT_EQ(std::memcmp(zk_next_frame(o.handle.get(), -1.0, 0, &t), pictures[16].data(), bytes), 0);
}

TEST(KeyframeSeek, BadInput) {
  zk::test::LogCapture log;
  zk::test::ExpectRefusal(log, "", [](double *t) { return zk_seek_keyframe(nullptr, 0.0, t); });
  {
    const Opened audio = Open(zk::test::ToneClip(), 1.0f);
    ASSERT_NE(audio.handle, nullptr);
    zk::test::ExpectRefusal(log, "zk_seek_keyframe: the input has no video stream", [&](double *t) {
      return zk_seek_keyframe(audio.handle.get(), 0.0, t);
    });
  }

  // Far past the end, negative, not a number: the nearest key frame, never a
  // picture labelled with the time asked.
  const std::string path = zk::test::MakeTimelineClip(zk::test::TimelineClipNamed("h264_bframes"));
  const Opened o = Open(path, kScale);
  ASSERT_NE(o.handle, nullptr);
  double t = 5;
  ASSERT_NE(zk_seek_keyframe(o.handle.get(), 1e9, &t), nullptr);
  EXPECT_NEAR(t, 2.0, 1e-9);
  ASSERT_NE(zk_seek_keyframe(o.handle.get(), -3.0, &t), nullptr);
  EXPECT_NEAR(t, 0.0, 1e-9);
  zk_seek_keyframe(o.handle.get(), NAN, &t);
  EXPECT_TRUE(t == 0.0 || t == -1.0);
  EXPECT_NE(zk_seek_keyframe(o.handle.get(), 1.0, nullptr), nullptr);
}

}  // namespace
