// Seeking: into a group of pictures, after the end of input, past the end,
// the backward mark it sets, and handles without video.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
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

constexpr double kTimeTolerance = 1e-9;
constexpr size_t kBytes = 320 * 240 * 3;

// 3 s at 25 fps, time base 1/50, a key frame every 25 frames.
std::string GopClip() {
  return zk::test::MakeMedia("seek_320x240_gop25.mp4",
                             "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -c:v libx264 "
                             "-preset veryfast -g 25 -keyint_min 25 -sc_threshold 0 -bf 2 "
                             "-pix_fmt yuv420p -video_track_timescale 50");
}

// The clip's pictures from sequential requests, and a fresh decoder of it.
std::pair<std::vector<std::vector<uint8_t>>, Opened> OpenGopClip() {
  const std::string clip = GopClip();
  return {zk::test::AllPictures(clip, 1.0f), Open(clip, 1.0f)};
}

TEST(DecoderSeek, IntoAGopGivesTheFirstFrameAtOrAfterTheTarget) {
  auto [pictures, o] = OpenGopClip();
  ASSERT_EQ(pictures.size(), 75u);
  ASSERT_NE(o.handle, nullptr);
  // Times are taken to the nearest tick (1/50 s) first: a microsecond after
  // a frame is that frame's time, half a tick after it the next frame's.
  struct Case {
    double time;
    size_t index;  // the first frame at or after the time, frame index = pts / 2
  } cases[] = {{1.51, 38},    {1.47, 37}, {0.0, 0},   {2.95, 74},     {1.01, 26},
               {1.0, 25},     {0.31, 8},  {2.51, 63}, {1.04, 26},     {0.050001, 2},
               {0.040001, 1}, {0.05, 2},  {0.049, 1}, {1.999999, 50}, {1.9900001, 50}};
  for (const Case &c : cases) {
    double t = -5;
    uint8_t *picture = zk_seek_to(o.handle.get(), c.time, &t);
    ASSERT_NE(picture, nullptr) << c.time;
    EXPECT_NEAR(t, c.index * 0.04, kTimeTolerance) << c.time;
    EXPECT_EQ(std::memcmp(picture, pictures[c.index].data(), kBytes), 0) << c.time;
  }
}

TEST(DecoderSeek, SetsTheBackwardMarkAndPlaysOn) {
  zk::test::LogCapture log;
  auto [pictures, o] = OpenGopClip();
  ASSERT_EQ(pictures.size(), 75u);
  ASSERT_NE(o.handle, nullptr);
  double t = 0;
  ASSERT_NE(zk_next_frame(o.handle.get(), 2.9, 0, &t), nullptr);
  ASSERT_NE(zk_seek_to(o.handle.get(), 1.01, &t), nullptr);
  EXPECT_NEAR(t, 1.04, kTimeTolerance);  // the frame at 1.00 lies before 1.01
  uint8_t *later = zk_next_frame(o.handle.get(), 1.25, 0, &t);
  ASSERT_NE(later, nullptr);
  EXPECT_NEAR(t, 1.28, kTimeTolerance);  // the frame at 1.24 lies before 1.25
  EXPECT_EQ(std::memcmp(later, pictures[32].data(), kBytes), 0);
  EXPECT_EQ(zk_next_frame(o.handle.get(), 0.9, 0, &t), nullptr);
  EXPECT_EQ(t, -1.0);
  EXPECT_TRUE(log.Contains("Can not play backward, please reseek. 1.250000:0.900000", 16));
}

TEST(DecoderSeek, PastTheEndAndBackAfterEndOfInput) {
  auto [pictures, o] = OpenGopClip();
  ASSERT_EQ(pictures.size(), 75u);
  ASSERT_NE(o.handle, nullptr);
  double t = 0;
  // A seek to a time after the last frame (2.96 s).
  EXPECT_EQ(zk_seek_to(o.handle.get(), 2.99, &t), nullptr);
  EXPECT_LE(t, 0.0);
  // Sequential to the end, then a timed request beyond it.
  while (zk_next_frame(o.handle.get(), -1.0, 0, &t) != nullptr) {
  }
  EXPECT_EQ(zk_next_frame(o.handle.get(), 10.0, 0, &t), nullptr);
  EXPECT_LE(t, 0.0);
  EXPECT_EQ(zk_seek_to(o.handle.get(), 10.0, &t), nullptr);
  EXPECT_LE(t, 0.0);
  // Usable again after a seek.
  uint8_t *picture = zk_seek_to(o.handle.get(), 0.5, &t);
  ASSERT_NE(picture, nullptr);
  EXPECT_NEAR(t, 0.52, kTimeTolerance);  // the frame at 0.48 lies before 0.5
  EXPECT_EQ(std::memcmp(picture, pictures[13].data(), kBytes), 0);
  uint8_t *next = zk_next_frame(o.handle.get(), 0.6, 1, &t);
  ASSERT_NE(next, nullptr);
  EXPECT_NEAR(t, 0.6, kTimeTolerance);
}

// Transport and program streams find a time by searching the file, and land
// between key frames or after the one a time needs; every seek must still
// give the frame at or after the time, the same picture sequential decoding
// gives. The streams start 1.48 s in (the muxers' default offset).
TEST(DecoderSeek, SearchedContainersGiveTheFrameAtOrAfterTheTime) {
  const char *kContainers[][2] = {{"seek_gop25.ts", "mpegts"}, {"seek_gop25.mpg", "mpeg"}};
  for (const auto &container : kContainers) {
    const std::string clip = zk::test::MakeMedia(
        container[0], std::string("-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 "
                                  "-c:v mpeg2video -g 25 -bf 2 -b:v 2M -f ") +
                          container[1]);
    const auto pictures = zk::test::AllPictures(clip, 1.0f);
    ASSERT_EQ(pictures.size(), 75u) << container[0];
    Opened o = Open(clip, 1.0f);
    ASSERT_NE(o.handle, nullptr);
    double start = -1;
    ASSERT_NE(zk_next_frame(o.handle.get(), -1.0, 0, &start), nullptr);
    // Forwards, backwards, the first and last frames, and times between frames.
    const double offsets[] = {2.0, 0.5, 1.01, 0.0, 2.96, 1.52, 0.12, 2.51, 0.98, 1.0};
    for (double offset : offsets) {
      // A microsecond early, so that the sum's rounding cannot pass a frame.
      double t = -5;
      uint8_t *picture = zk_seek_to(o.handle.get(), start + offset - 1e-6, &t);
      ASSERT_NE(picture, nullptr) << container[0] << " at +" << offset;
      const size_t index = static_cast<size_t>(std::ceil(offset / 0.04 - 1e-3));
      EXPECT_NEAR(t, start + index * 0.04, 1e-6) << container[0] << " at +" << offset;
      EXPECT_EQ(std::memcmp(picture, pictures[index].data(), kBytes), 0)
          << container[0] << " at +" << offset;
    }
  }
}

// Muxers shift the video by the sound's priming (AAC's 1024 samples: the
// pictures of an MKV start 21 ms in) or by their own offset (TS 1.4 s); a
// copy cut in the middle of a group of pictures starts with packets that
// need pictures it no longer has, and its first picture is its first key
// frame. A time before the first frame, 0 included, gives the first frame,
// after reading elsewhere too.
TEST(DecoderSeek, BeforeTheFirstFrameGivesTheFirstFrame) {
  struct Clip {
    const char *file;
    const char *format;
    const char *cut_from =
        nullptr;  // copied from 0.3 s of this clip, packets before its key frame kept
  } const kClips[] = {{"seek_aac_shift.mkv", "matroska"},
                      {"seek_aac_shift.mp4", "mp4"},
                      {"seek_aac_shift.ts", "mpegts"},
                      {"seek_cut_mid_gop.mkv", "matroska", "seek_aac_shift.mkv"},
                      {"seek_cut_mid_gop.mp4", "mp4", "seek_aac_shift.mp4"}};
  for (const Clip &c : kClips) {
    const std::string args =
        c.cut_from != nullptr
            ? "-i " + zk::test::FixturePath(c.cut_from) + " -ss 0.3 -c copy -copyinkf -f " +
                  c.format
            : std::string(
                  "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i "
                  "sine=frequency=440:duration=2:sample_rate=48000 -c:v libx264 -preset "
                  "veryfast -g 25 -bf 2 -pix_fmt yuv420p -c:a aac -f ") +
                  c.format;
    const std::string clip = zk::test::MakeMedia(c.file, args);
    const auto pictures = zk::test::AllPictures(clip, 1.0f);
    ASSERT_FALSE(pictures.empty()) << c.file;
    Opened o = Open(clip, 1.0f);
    ASSERT_NE(o.handle, nullptr) << c.file;
    double first = -1;
    ASSERT_NE(zk_next_frame(o.handle.get(), -1.0, 0, &first), nullptr);
    for (double time : {0.0, first / 2, first - 1e-3, 0.0}) {
      double t = -5;
      ASSERT_NE(zk_seek_to(o.handle.get(), 1.5, &t), nullptr) << c.file;
      const uint8_t *picture = zk_seek_to(o.handle.get(), time, &t);
      ASSERT_NE(picture, nullptr) << c.file << " at " << time << ": " << zk_last_error();
      EXPECT_NEAR(t, first, kTimeTolerance) << c.file << " at " << time;
      EXPECT_EQ(std::memcmp(picture, pictures[0].data(), kBytes), 0) << c.file;
    }
  }
}

// A seek to each frame's time (as the index lists it), backwards from the
// last frame, gives that frame: the picture sequential decoding gives.
class SeekToFrameClip : public testing::TestWithParam<zk::test::TimelineClip> {};

TEST_P(SeekToFrameClip, EachFrameTimeGivesThatFrame) {
  const std::string path = zk::test::MakeTimelineClip(GetParam());
  ASSERT_FALSE(path.empty());
  const auto pictures = zk::test::AllPictures(path, 0.5f);
  const auto count = static_cast<int32_t>(pictures.size());
  const Opened o = zk::test::OpenIndexed(path, 0.5f, count);
  ASSERT_NE(o.handle, nullptr);
  const auto concealed = zk::test::ConcealedFrames(o.handle.get(), count, GetParam());
  for (int32_t n = count - 1; n >= 0; --n) {
    double indexed = -8, t = -7;
    ASSERT_EQ(zk_index_entry(o.handle.get(), n, &indexed, nullptr), 1);
    const uint8_t *picture = zk_seek_to(o.handle.get(), indexed, &t);
    ASSERT_NE(picture, nullptr) << "frame " << n << " at " << indexed;
    EXPECT_NEAR(t, indexed, kTimeTolerance) << "frame " << n;
    if (n >= concealed.first && n < concealed.second) continue;
    EXPECT_EQ(std::memcmp(picture, pictures[n].data(), o.picture_bytes()), 0)
        << "frame " << n << " at " << indexed;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, SeekToFrameClip, testing::ValuesIn(zk::test::kTimelineClips),
                         [](const testing::TestParamInfo<zk::test::TimelineClip> &info) {
                           return std::string(info.param.name);
                         });

TEST(DecoderSeek, HandleWithoutVideo) {
  zk::test::LogCapture log;
  std::string audio = zk::test::MakeMedia(
      "seek_audio_only.wav", "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1");
  Opened o = Open(audio, 0.5f);
  ASSERT_NE(o.handle, nullptr);
  EXPECT_EQ(o.video, -1);
  EXPECT_EQ(o.audio, 0);
  EXPECT_EQ(o.rotation, 0);
  EXPECT_EQ(o.pixel_format, 0);
  // Untouched without video.
  EXPECT_EQ(o.width, -7);
  EXPECT_EQ(o.height, -7);
  EXPECT_EQ(o.frame_rate, -7.0f);
  EXPECT_EQ(o.kbps, -7.0f);
  EXPECT_NEAR(o.duration, 1.0f, 1e-6f);
  double t = 0;
  EXPECT_EQ(zk_next_frame(o.handle.get(), 0.0, 0, &t), nullptr);
  EXPECT_EQ(t, -1.0);
  t = 0;
  EXPECT_EQ(zk_seek_to(o.handle.get(), 0.0, &t), nullptr);
  EXPECT_EQ(t, -1.0);
  EXPECT_TRUE(log.Contains("Could not find video stream in input file", 24));
  o.handle.reset();
  t = 0;
  EXPECT_EQ(zk_seek_to(nullptr, 1.0, &t), nullptr);
  EXPECT_EQ(t, -1.0);
  zk_free_decoder(nullptr);
}

}  // namespace
