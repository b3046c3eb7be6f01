// The frame index against ffprobe's own frame list (best-effort time stamps
// and key flags, in the order the decoder gives them) on the layouts a
// timeline meets, on streams cut at either end, presentation times that say
// nothing of the order and a splice whose times overlap, and its bad inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/damaged_media.h"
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

double TimeBase(const std::string &path) {
  int num = 0, den = 1;
  return zk::test::ProbeTimeBase(path, &num, &den) ? static_cast<double>(num) / den : 0.0;
}

class FrameIndexProbe : public testing::TestWithParam<TimelineClip> {};

TEST_P(FrameIndexProbe, MatchesFfprobeFrameList) {
  const std::string path = zk::test::MakeTimelineClip(GetParam());
  ASSERT_FALSE(path.empty());
  const std::vector<zk::test::ProbedFrame> probed = zk::test::ProbeFrames(path);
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

// MPEG-4 with B-frames in AVI: only the B-frames' packets carry times, and
// the others' decode times lie a frame before the times the decoder gives
// their pictures. The index lists the times playback gives, and a seek to
// each gives that frame.
TEST(FrameIndex, ReorderedFramesWithoutTimesTakeThePlayedTimes) {
  const std::string path = zk::test::MakeMedia(
      "index_mpeg4_bframes.avi",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v mpeg4 -g 12 -bf 2 -q:v 5");
  Opened played = Open(path, 1.0f);
  ASSERT_NE(played.handle, nullptr);
  std::vector<double> times;
  double t = -1;
  while (zk_next_frame(played.handle.get(), -1.0, 0, &t) != nullptr) times.push_back(t);
  ASSERT_EQ(times.size(), 50u);
  const auto count = static_cast<int32_t>(times.size());
  const Opened o = zk::test::OpenIndexed(path, 1.0f, count);
  ASSERT_NE(o.handle, nullptr);
  for (int32_t i = count - 1; i >= 0; --i) {
    double indexed = -7;
    ASSERT_EQ(zk_index_entry(o.handle.get(), i, &indexed, nullptr), 1);
    EXPECT_EQ(indexed, times[i]) << "frame " << i;
    ASSERT_NE(zk_seek_to(o.handle.get(), indexed, &t), nullptr) << "frame " << i;
    EXPECT_EQ(t, times[i]) << "frame " << i;
  }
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

// Every frame of the index by number, in order and at random, is the n-th
// picture of sequential decoding with its time; the index is as long as
// sequential decoding. Returns the index's times.
std::vector<double> ExpectIndexIsSequentialDecoding(const std::string &path) {
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<double> times;
  {
    const Opened o = Open(path, 0.5f);
    if (o.handle == nullptr) {
      ADD_FAILURE() << path << " does not open";
      return times;
    }
    double t = 0;
    while (const uint8_t *p = zk_next_frame(o.handle.get(), -1.0, 0, &t)) {
      pictures.emplace_back(p, p + o.picture_bytes());
      times.push_back(t);
    }
  }
  const Opened o = zk::test::OpenIndexed(path, 0.5f, static_cast<int32_t>(pictures.size()));
  if (o.handle == nullptr) return {};
  std::vector<int32_t> order(pictures.size());
  for (size_t n = 0; n < order.size(); ++n) order[n] = static_cast<int32_t>(n);
  std::vector<int32_t> shuffled = order;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  order.insert(order.end(), shuffled.begin(), shuffled.end());
  for (int32_t n : order) {
    double t = -7, indexed = -8;
    EXPECT_EQ(zk_index_entry(o.handle.get(), n, &indexed, nullptr), 1);
    EXPECT_EQ(indexed, times[static_cast<size_t>(n)]) << "frame " << n;
    const uint8_t *picture = zk_frame_at(o.handle.get(), n, &t);
    if (picture == nullptr) {
      ADD_FAILURE() << "no picture for frame " << n;
      continue;
    }
    EXPECT_EQ(t, indexed);
    EXPECT_EQ(std::memcmp(picture, pictures[static_cast<size_t>(n)].data(), o.picture_bytes()), 0)
        << "frame " << n;
  }
  return times;
}

// A capture started late: the first part of a transport stream is missing,
// so its first frames refer to pictures the file no longer has.
TEST(FrameIndex, TransportStreamCutMidStream) {
  const std::string whole = zk::test::MakeMedia(
      "index_ts_whole.ts",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=duration=4 "
      "-c:v libx264 -preset veryfast -g 50 -bf 2 -pix_fmt yuv420p -c:a aac -f mpegts");
  // The first 200 transport packets cut off, the first key frame among them.
  const std::string path = zk::test::CutShare(whole, "index_ts_cut_late.ts", 0.18, 1.0);
  ASSERT_FALSE(path.empty());
  const std::vector<zk::test::ProbedFrame> probed = zk::test::ProbeFrames(path);
  ASSERT_GT(probed.size(), 20u);
  ASSERT_EQ(probed[0].key, 1);
  zk::test::LogCapture log(24);
  const std::vector<double> times = ExpectIndexIsSequentialDecoding(path);
  // The index holds ffprobe's decodable frames, and says what it left out.
  ASSERT_EQ(times.size(), probed.size());
  for (size_t n = 0; n < times.size(); ++n) EXPECT_NEAR(times[n], probed[n].time, 1e-6) << n;
  EXPECT_TRUE(log.Contains("zk_build_index: the video starts in the middle of a group of pictures",
                           ZK_LOG_WARNING));
  // A key-frame seek before the first key frame gives it, with and without
  // an index.
  const auto first = zk::test::AllPictures(path, 0.5f).front();
  for (bool indexed : {false, true}) {
    const Opened o = indexed ? zk::test::OpenIndexed(path, 0.5f, static_cast<int32_t>(times.size()))
                             : Open(path, 0.5f);
    ASSERT_NE(o.handle, nullptr);
    double t = -7;
    const uint8_t *picture = zk_seek_keyframe(o.handle.get(), 0.0, &t);
    ASSERT_NE(picture, nullptr) << indexed;
    EXPECT_EQ(t, times[0]) << indexed;
    EXPECT_EQ(std::memcmp(picture, first.data(), o.picture_bytes()), 0) << indexed;
  }
  // The sound's start is measured from the first picture there is.
  const Opened o = Open(path, 0.5f);
  ASSERT_NE(o.handle, nullptr);
  int32_t loaded = 0;
  ASSERT_NE(zk_load_audio(o.handle.get(), &loaded, 48000, 1), nullptr);
  EXPECT_NEAR(zk_audio_start_offset(o.handle.get()),
              zk::test::ProbeFirstFrameTime(path, "a:0") - probed[0].time, 1e-3);
}

// Presentation times made up as the decode times of a stream with B-frames
// (`-fflags +genpts` on an elementary stream): the decoder's order is not
// the times' order.
TEST(FrameIndex, PresentationTimesThatAreDecodeTimes) {
  const std::string raw = zk::test::MakeMedia(
      "index_genpts_source.h264",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v libx264 -preset veryfast -g 25 "
      "-bf 3 -pix_fmt yuv420p -f h264");
  ASSERT_FALSE(raw.empty());
  const std::string path =
      zk::test::MakeMedia("index_genpts.mp4", "-fflags +genpts -r 25 -i '" + raw + "' -c copy");
  ASSERT_FALSE(path.empty());
  const std::vector<double> times = ExpectIndexIsSequentialDecoding(path);
  ASSERT_GT(times.size(), 90u);
  const Opened o = Open(path, 0.5f);
  ASSERT_NE(o.handle, nullptr);
  int keys = 0;
  const int32_t count = zk_build_index(o.handle.get());
  for (int32_t n = 0; n < count; ++n) {
    uint8_t key = 0;
    zk_index_entry(o.handle.get(), n, nullptr, &key);
    keys += key;
  }
  EXPECT_GE(keys, 3);
}

// Two transport streams joined as a broadcast recorder (or the concat
// protocol) joins them: the second piece's times start before the first's
// end. Frame n is the n-th picture the decoder gives, with its time.
TEST(FrameIndex, SpliceWhoseTimesOverlap) {
  const std::string first = zk::test::MakeMedia(
      "index_splice_a.ts",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 -preset veryfast -g 12 "
      "-bf 2 -pix_fmt yuv420p -f mpegts");
  const std::string second = zk::test::MakeMedia(
      "index_splice_b.ts",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2,hue=h=90 -c:v libx264 -preset "
      "veryfast -g 12 -bf 2 -pix_fmt yuv420p -output_ts_offset 0.5 -f mpegts");
  const std::string path = zk::test::JoinedCopy({first, second}, "index_splice.ts");
  ASSERT_FALSE(path.empty());
  const std::vector<double> times = ExpectIndexIsSequentialDecoding(path);
  ASSERT_EQ(times.size(), 100u);
  // The times go back once, at the join.
  int back = 0;
  for (size_t n = 1; n < times.size(); ++n) back += times[n] < times[n - 1];
  EXPECT_EQ(back, 1);
  // Key flags belong to the pictures: ffprobe's.
  const auto probed = zk::test::ProbeFrames(path);
  ASSERT_EQ(probed.size(), times.size());
  const Opened o = zk::test::OpenIndexed(path, 0.5f, static_cast<int32_t>(times.size()));
  ASSERT_NE(o.handle, nullptr);
  for (size_t n = 0; n < probed.size(); ++n) {
    double t = 0;
    uint8_t key = 7;
    zk_index_entry(o.handle.get(), static_cast<int32_t>(n), &t, &key);
    EXPECT_NEAR(t, probed[n].time, 1e-6) << n;
    EXPECT_EQ(key, probed[n].key) << n;
  }
  // A key-frame seek into the second piece plays on from there.
  const auto pictures = zk::test::AllPictures(path, 0.5f);
  size_t key = 60;
  while (key < probed.size() && !probed[key].key) ++key;
  ASSERT_LT(key + 1, probed.size());
  double t = -1;
  const uint8_t *picture = zk_seek_keyframe(o.handle.get(), probed[key].time, &t);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(std::memcmp(picture, pictures[key].data(), o.picture_bytes()), 0);
  picture = zk_next_frame(o.handle.get(), -1.0, 0, &t);
  ASSERT_NE(picture, nullptr);
  EXPECT_NEAR(t, probed[key + 1].time, 1e-6);
  EXPECT_EQ(std::memcmp(picture, pictures[key + 1].data(), o.picture_bytes()), 0);
}

struct CutContainer {
  const char *file, *args;
};

void PrintTo(const CutContainer &c, std::ostream *os) { *os << c.file; }

class CutFile : public testing::TestWithParam<CutContainer> {};

// A file cut short says so, whatever its container, and every frame indexed
// can be had.
TEST_P(CutFile, SaysReadingStoppedEarly) {
  const std::string whole =
      zk::test::MakeMedia(std::string("whole_") + GetParam().file, GetParam().args);
  const std::string path = zk::test::CutShare(whole, GetParam().file, 0.0, 0.6);
  ASSERT_FALSE(path.empty());
  zk::test::LogCapture log(24);
  const std::vector<double> times = ExpectIndexIsSequentialDecoding(path);
  EXPECT_GT(times.size(), 20u);
  EXPECT_TRUE(log.Contains("zk_build_index: reading stopped early", ZK_LOG_WARNING));
  // The whole file does not.
  log.Clear();
  const Opened o = Open(whole, 0.5f);
  ASSERT_NE(o.handle, nullptr);
  EXPECT_GT(zk_build_index(o.handle.get()), static_cast<int32_t>(times.size()));
  EXPECT_FALSE(log.Contains("zk_build_index: reading stopped early"));
}

const CutContainer kCutContainers[] = {
    {"index_cut.mkv",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v libx264 "
     "-preset veryfast -g 25 -bf 2 -pix_fmt yuv420p"},
    {"index_cut.webm",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v libvpx-vp9 "
     "-b:v 200k -deadline realtime -cpu-used 8"},
    {"index_cut.ts",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v libx264 "
     "-preset veryfast -g 25 -bf 2 -pix_fmt yuv420p -f mpegts"},
};

INSTANTIATE_TEST_SUITE_P(Containers, CutFile, testing::ValuesIn(kCutContainers),
                         [](const testing::TestParamInfo<CutContainer> &info) {
                           const std::string name = info.param.file;
                           return name.substr(name.rfind('.') + 1);
                         });

}  // namespace
