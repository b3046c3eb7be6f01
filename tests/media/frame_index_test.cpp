// The frame index against ffprobe's own frame list (best-effort time stamps
// and key flags, presentation order) on the layouts a timeline meets, and
// its bad inputs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/decoding.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/timeline_checks.h"
#include "support/timeline_clips.h"
#include "zk.hpp"

namespace {

using zk::test::Open;
using zk::test::Opened;
using zk::test::TimelineClip;

struct ProbedFrame {
  double time;
  int key;
};

// ffprobe's frames of the video stream: best-effort time (seconds) and key
// flag, in the order it decodes them (presentation order).
std::vector<ProbedFrame> ProbeFrames(const std::string &path) {
  std::vector<ProbedFrame> frames;
  for (const std::string &line :
       zk::test::Lines(zk::test::Probe("-select_streams v:0 -show_entries "
                                       "frame=best_effort_timestamp_time,key_frame -of csv=p=0",
                                       path))) {
    // "key,time" (ffprobe prints the fields in its own order).
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    ProbedFrame f;
    f.key = std::atoi(line.substr(0, comma).c_str());
    const std::string time = line.substr(comma + 1);
    f.time = time == "N/A" ? NAN : std::atof(time.c_str());
    frames.push_back(f);
  }
  return frames;
}

double TimeBase(const std::string &path) {
  const std::string text =
      zk::test::Probe("-select_streams v:0 -show_entries stream=time_base -of csv=p=0", path);
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return 0.0;
  return std::atof(text.substr(0, slash).c_str()) / std::atof(text.substr(slash + 1).c_str());
}

class FrameIndexProbe : public testing::TestWithParam<TimelineClip> {};

TEST_P(FrameIndexProbe, MatchesFfprobeFrameList) {
  const std::string path = zk::test::MakeTimelineClip(GetParam());
  ASSERT_FALSE(path.empty());
  const std::vector<ProbedFrame> probed = ProbeFrames(path);
  ASSERT_GT(probed.size(), 10u);
  const double tb = TimeBase(path);
  ASSERT_GT(tb, 0.0);
  const Opened o = zk::test::OpenIndexed(path, 0.5f, static_cast<int32_t>(probed.size()));
  ASSERT_NE(o.handle, nullptr);
  int keys = 0;
  for (size_t i = 0; i < probed.size(); ++i) {
    double t = -7;
    uint8_t key = 7;
    ASSERT_EQ(zk_index_entry(o.handle.get(), static_cast<int32_t>(i), &t, &key), 1) << i;
    EXPECT_NEAR(t, probed[i].time, tb / 2) << "frame " << i;
    EXPECT_EQ(key, probed[i].key) << "frame " << i << " at " << t;
    keys += key;
  }
  EXPECT_GE(keys, 1);
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameIndexProbe, testing::ValuesIn(zk::test::kTimelineClips),
                         [](const testing::TestParamInfo<TimelineClip> &info) {
                           return std::string(info.param.name);
                         });

TEST(FrameIndex, DamagedPacketIsCountedAndLoggedOnce) {
  zk::test::LogCapture log(24);
  const std::string path = zk::test::MakeTimelineClip(zk::test::TimelineClipNamed("damaged_ts"));
  ASSERT_FALSE(path.empty());
  Opened o = Open(path, 0.5f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_GT(zk_build_index(o.handle.get()), 0);
  int damaged_lines = 0;
  for (const auto &line : log.Lines())
    if (line.second.find("zk_build_index: 1 damaged packets") != std::string::npos) ++damaged_lines;
  EXPECT_EQ(damaged_lines, 1);
}

TEST(FrameIndex, MissingTimeStampsAreInterpolatedAndSaid) {
  zk::test::LogCapture log(24);
  // A raw H.264 stream carries no time stamps at all.
  const Opened o = zk::test::OpenMedia(
      "index_raw_25fps.h264",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v libx264 -preset veryfast -g 25 "
      "-bf 0 -pix_fmt yuv420p",
      1.0f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_EQ(zk_build_index(o.handle.get()), 50);
  EXPECT_TRUE(log.Contains("50 of 50 frames have no time stamp; their times are interpolated", 24));
  for (int i = 0; i < 50; ++i) {
    double t = -7;
    uint8_t key = 7;
    ASSERT_EQ(zk_index_entry(o.handle.get(), i, &t, &key), 1);
    EXPECT_NEAR(t, i * 0.04, 1e-6) << i;
    EXPECT_EQ(key, i % 25 == 0 ? 1 : 0) << i;
  }
}

TEST(FrameIndex, SecondBuildRebuildsTheSameIndexAndRewinds) {
  const std::string path = zk::test::MakeTimelineClip(zk::test::TimelineClipNamed("h264_bframes"));
  ASSERT_FALSE(path.empty());
  const auto pictures = zk::test::AllPictures(path, 0.5f);
  const auto count = static_cast<int32_t>(pictures.size());
  const Opened o = zk::test::OpenIndexed(path, 0.5f, count);
  ASSERT_NE(o.handle, nullptr);
  std::vector<double> first(count);
  for (int32_t i = 0; i < count; ++i) zk_index_entry(o.handle.get(), i, &first[i], nullptr);
  // Play some, then build again: the same entries, and playback starts over.
  double t = -1;
  for (int i = 0; i < 10; ++i) ASSERT_NE(zk_next_frame(o.handle.get(), -1.0, 0, &t), nullptr);
  EXPECT_EQ(zk_build_index(o.handle.get()), count);
  for (int32_t i = 0; i < count; ++i) {
    double again = -7;
    ASSERT_EQ(zk_index_entry(o.handle.get(), i, &again, nullptr), 1);
    EXPECT_EQ(again, first[i]) << i;
  }
  uint8_t *picture = zk_next_frame(o.handle.get(), 0.0, 0, &t);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(t, first[0]);
  EXPECT_EQ(std::vector<uint8_t>(picture, picture + o.picture_bytes()), pictures[0]);
  EXPECT_EQ(zk_index_percentage(o.handle.get()), 1.0f);
}

TEST(FrameIndex, BadInput) {
  zk::test::LogCapture log;
  double t = 5;
  uint8_t key = 5;
  // Null handle.
  EXPECT_EQ(zk_build_index(nullptr), -1);
  EXPECT_EQ(zk_index_entry(nullptr, 0, &t, &key), 0);
  EXPECT_EQ(t, -1.0);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(zk_index_percentage(nullptr), 1.0f);

  // Audio only.
  Opened audio = Open(zk::test::ToneClip(), 1.0f);
  ASSERT_NE(audio.handle, nullptr);
  log.Clear();
  EXPECT_EQ(zk_build_index(audio.handle.get()), -1);
  EXPECT_TRUE(log.Contains("zk_build_index: the input has no video stream", 16));
  EXPECT_EQ(zk_index_entry(audio.handle.get(), 0, &t, &key), 0);
  EXPECT_EQ(zk_index_percentage(audio.handle.get()), 0.0f);
  audio.handle.reset();

  // Before any index, and out of range.
  const std::string path = zk::test::MakeTimelineClip(zk::test::TimelineClipNamed("h264_bframes"));
  Opened o = Open(path, 0.5f);
  ASSERT_NE(o.handle, nullptr);
  EXPECT_EQ(zk_index_percentage(o.handle.get()), 0.0f);
  log.Clear();
  EXPECT_EQ(zk_index_entry(o.handle.get(), 0, &t, &key), 0);
  EXPECT_TRUE(log.Contains("zk_index_entry: no frame index; call zk_build_index first", 16));
  const int32_t count = zk_build_index(o.handle.get());
  ASSERT_GT(count, 0);
  for (int32_t frame : {-1, count, INT32_MIN, INT32_MAX}) {
    t = 5;
    key = 5;
    log.Clear();
    EXPECT_EQ(zk_index_entry(o.handle.get(), frame, &t, &key), 0) << frame;
    EXPECT_EQ(t, -1.0);
    EXPECT_EQ(key, 0);
    EXPECT_TRUE(log.Contains("is out of range (the index has", 16)) << frame;
  }
  EXPECT_EQ(zk_index_entry(o.handle.get(), count - 1, nullptr, nullptr), 1);
}

TEST(FrameIndex, TruncatedFileIsIndexedAsFarAsReadableAndSaysSo) {
  zk::test::LogCapture log(24);
  const std::string whole = zk::test::MakeMedia(
      "index_faststart_4s.mp4",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v libx264 -preset veryfast "
      "-g 25 -bf 2 -pix_fmt yuv420p -movflags +faststart");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(zk::test::ReadFile(whole, &bytes));
  const std::string cut = zk::test::FixturePath("index_truncated_half.mp4");
  ASSERT_TRUE(zk::test::WriteFile(cut, bytes.data(), bytes.size() / 2));
  Opened o = Open(cut, 0.5f);
  ASSERT_NE(o.handle, nullptr);
  const int32_t count = zk_build_index(o.handle.get());
  EXPECT_GT(count, 10);
  EXPECT_LT(count, 100);
  EXPECT_TRUE(log.Contains("zk_build_index: reading stopped early", 24));
  // The frames before the cut are there to be had. (The last few may not
  // come out of FFmpeg's frame-threaded decoder once the packet after them
  // fails; zk_frame_at then says so.)
  double t = -1;
  EXPECT_NE(zk_frame_at(o.handle.get(), count / 2, &t), nullptr);
  EXPECT_NE(zk_frame_at(o.handle.get(), 0, &t), nullptr);
  EXPECT_EQ(t, 0.0);
}

TEST(FrameIndex, VideoStreamWithoutFrames) {
  zk::test::LogCapture log(24);
  // A video stream declared in the header (with its size and, for raw
  // video, its pixel format, so that it opens), and no packet of it: every
  // picture is trimmed away before the encoder.
  const Opened o = zk::test::OpenMedia(
      "index_raw_video_trimmed_away.mkv",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1,trim=start=5 -f lavfi "
      "-i sine=frequency=440:sample_rate=44100:duration=1 -map 0:v -map 1:a -c:v rawvideo "
      "-pix_fmt yuv420p -c:a pcm_s16le",
      1.0f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_GE(o.video, 0);
  EXPECT_EQ(zk_build_index(o.handle.get()), 0);
  EXPECT_TRUE(log.Contains("zk_build_index: the video stream has no frames", 24));
  double t = 5;
  EXPECT_EQ(zk_index_entry(o.handle.get(), 0, &t, nullptr), 0);
  EXPECT_EQ(zk_frame_at(o.handle.get(), 0, &t), nullptr);
  EXPECT_EQ(t, -1.0);
  zk_seek_keyframe(o.handle.get(), 0.0, &t);
  EXPECT_EQ(t, -1.0);
}

// The progress read from a watching thread while the build runs: it only
// rises, stays within 0..1 and ends at 1.
TEST(FrameIndexThread, PercentageWatchedWhileBuilding) {
  const Opened o = zk::test::OpenMedia(
      "index_watch_8s.mp4",
      "-f lavfi -i testsrc2=size=320x240:rate=50:duration=8 -c:v libx264 -preset ultrafast "
      "-g 50 -pix_fmt yuv420p",
      0.5f);
  ASSERT_NE(o.handle, nullptr);
  std::atomic<bool> done{false};
  std::vector<float> seen;
  std::thread watcher([&] {
    // Each change of value is kept.
    auto look = [&] {
      const float now = zk_index_percentage(o.handle.get());
      if (seen.empty() || now != seen.back()) seen.push_back(now);
    };
    while (!done.load()) look();
    look();
  });
  const int32_t count = zk_build_index(o.handle.get());
  done.store(true);
  watcher.join();
  EXPECT_EQ(count, 400);
  ASSERT_FALSE(seen.empty());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_GE(seen[i], 0.0f);
    EXPECT_LE(seen[i], 1.0f);
    if (i > 0) {
      EXPECT_GE(seen[i], seen[i - 1]);
    }
  }
  EXPECT_EQ(seen.back(), 1.0f);
}

}  // namespace
