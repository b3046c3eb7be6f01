// Opening, frame selection, reuse, end of input and the pictures of the plain
// path against the ffmpeg CLI's own conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "media/media_test_util.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "zk.h"

namespace {

using zkmediatest::Open;
using zkmediatest::Opened;

// 25 fps with a time base of 1/50: frames at pts 0, 2, 4, ... B-frames on.
std::string Clip25() {
  return zktest::MakeMedia(
      "dec_320x240_25fps_tb50.mp4",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 "
      "-preset veryfast -g 12 -bf 2 -pix_fmt yuv420p -video_track_timescale 50");
}

// Frame times are multiples of 1/50 s, exact in double precision to well
// within this.
constexpr double kTimeTolerance = 1e-9;

TEST(DecoderOpen, ReportsStreamProperties) {
  Opened o = Open(Clip25(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  EXPECT_EQ(o.width, 320);
  EXPECT_EQ(o.height, 240);
  EXPECT_EQ(o.video, 0);
  EXPECT_EQ(o.audio, -1);
  EXPECT_EQ(o.rotation, 0);
  EXPECT_FLOAT_EQ(o.frame_rate, 25.0f);
  EXPECT_NEAR(o.duration, 2.0f, 0.05f);
  EXPECT_EQ(o.pixel_format, 0);  // AV_PIX_FMT_YUV420P
  EXPECT_GT(o.kbps, 0.0f);
  zk_free_decoder(o.handle);
}

TEST(DecoderOpen, FactorSizesOnFullHd) {
  std::string clip = zktest::MakeMedia(
      "dec_1920x1080_short.mp4",
      "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=0.2 -c:v libx264 -preset ultrafast");
  struct Case {
    float scale;
    int width, height;
  } cases[] = {{1.0f, 1920, 1080}, {0.5f, 960, 540}, {0.3333f, 639, 359}, {0.25f, 480, 270}};
  for (const Case &c : cases) {
    Opened o = Open(clip, c.scale);
    ASSERT_NE(o.handle, nullptr) << c.scale;
    EXPECT_EQ(o.width, c.width) << c.scale;
    EXPECT_EQ(o.height, c.height) << c.scale;
    double t = -1;
    uint8_t *picture = zk_next_frame(o.handle, 0.0, 0, &t);
    ASSERT_NE(picture, nullptr) << c.scale;
    EXPECT_NEAR(t, 0.0, kTimeTolerance);
    zk_free_decoder(o.handle);
  }
}

TEST(DecoderOpen, MissingAndNonMediaFilesFail) {
  zktest::LogCapture log;
  std::string missing = zktest::FixturePath("no_such_file.mp4");
  EXPECT_EQ(Open(missing, 1.0f).handle, nullptr);
  EXPECT_TRUE(log.Contains("Could not open source file " + missing, 16));

  // An empty file has nothing to probe.
  std::string empty = zktest::FixturePath("dec_empty.mp4");
  std::fclose(std::fopen(empty.c_str(), "w"));
  EXPECT_EQ(Open(empty, 1.0f).handle, nullptr);

  // Plain text: FFmpeg may read it as a text-art video; either way every
  // call returns cleanly.
  std::string text = zktest::FixturePath("dec_not_media.txt");
  FILE *f = std::fopen(text.c_str(), "w");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 200; ++i) std::fputs("just some words, nothing to decode\n", f);
  std::fclose(f);
  Opened o = Open(text, 1.0f);
  if (o.handle != nullptr) {
    double t = 0;
    for (int i = 0; i < 3; ++i) zk_next_frame(o.handle, -1.0, 0, &t);
    zk_seek_to(o.handle, 0.0, &t);
    zk_free_decoder(o.handle);
  }
}

TEST(DecoderFrames, SelectionAndReuseOnHalfFrameTimeBase) {
  Opened o = Open(Clip25(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  double t = -1;
  uint8_t *first = zk_next_frame(o.handle, 0.0, 0, &t);
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(t, 0.0, kTimeTolerance);
  std::vector<uint8_t> frame0(first, first + 320 * 240 * 3);

  uint8_t *second = zk_next_frame(o.handle, 0.03, 0, &t);  // target pts 1: the frame at 0.04
  ASSERT_NE(second, nullptr);
  EXPECT_NEAR(t, 0.04, kTimeTolerance);
  std::vector<uint8_t> frame1(second, second + 320 * 240 * 3);
  EXPECT_NE(frame0, frame1);

  uint8_t *again = zk_next_frame(o.handle, 0.035, 0, &t);  // same target, reused
  ASSERT_NE(again, nullptr);
  EXPECT_NEAR(t, 0.04, kTimeTolerance);
  EXPECT_EQ(std::vector<uint8_t>(again, again + frame1.size()), frame1);

  uint8_t *next = zk_next_frame(o.handle, 0.035, 1, &t);  // no_reuse: the following frame
  ASSERT_NE(next, nullptr);
  EXPECT_NEAR(t, 0.08, kTimeTolerance);
  zk_free_decoder(o.handle);
}

TEST(DecoderFrames, BackwardRequestIsRefused) {
  zktest::LogCapture log;
  Opened o = Open(Clip25(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  double t = -1;
  ASSERT_NE(zk_next_frame(o.handle, 1.0, 0, &t), nullptr);
  EXPECT_NEAR(t, 1.0, kTimeTolerance);
  EXPECT_EQ(zk_next_frame(o.handle, 0.5, 0, &t), nullptr);
  EXPECT_EQ(t, -1.0);
  EXPECT_EQ(log.Count("Can not play backward, please reseek. 1.000000:0.500000\n", 16), 1);
  // Equal times are allowed, and a sequential request does not move the mark.
  EXPECT_NE(zk_next_frame(o.handle, 1.0, 0, &t), nullptr);
  EXPECT_NE(zk_next_frame(o.handle, -1.0, 0, &t), nullptr);
  EXPECT_NEAR(t, 1.04, kTimeTolerance);
  EXPECT_NE(zk_next_frame(o.handle, 1.0, 0, &t), nullptr);
  EXPECT_NEAR(t, 1.04, kTimeTolerance);
  zk_free_decoder(o.handle);
}

TEST(DecoderFrames, SequentialRequestsGiveEveryFrameInOrder) {
  std::string clip = Clip25();
  std::vector<int64_t> expected = zkmediatest::ProbePts(clip);
  ASSERT_EQ(expected.size(), 50u);
  Opened o = Open(clip, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  std::vector<int64_t> got;
  double t = 0;
  while (zk_next_frame(o.handle, -1.0, 0, &t) != nullptr) got.push_back(std::llround(t * 50));
  EXPECT_EQ(t, -1.0);
  EXPECT_EQ(got, expected);
  // Exhausted: stays null.
  EXPECT_EQ(zk_next_frame(o.handle, -1.0, 0, &t), nullptr);
  EXPECT_EQ(t, -1.0);
  zk_free_decoder(o.handle);
}

TEST(DecoderFrames, RequestPastTheEndDrains) {
  zktest::LogCapture log(32);
  Opened o = Open(Clip25(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  double t = 0;
  // The last frame is at 1.96 s and comes out of the drain.
  ASSERT_NE(zk_next_frame(o.handle, 1.95, 0, &t), nullptr);
  EXPECT_NEAR(t, 1.96, kTimeTolerance);
  EXPECT_EQ(zk_next_frame(o.handle, 5.0, 0, &t), nullptr);
  EXPECT_NEAR(t, -0.02, kTimeTolerance);
  EXPECT_TRUE(log.Contains("reach EOF", 32));
  zk_free_decoder(o.handle);
}

TEST(DecoderFrames, PlainPathMatchesCliNearestNeighbour) {
  std::string clip = Clip25();
  struct Case {
    float scale;
    int width, height;
  } cases[] = {{1.0f, 320, 240}, {0.5f, 160, 120}, {0.3333f, 106, 79}};
  for (const Case &c : cases) {
    size_t bytes = static_cast<size_t>(c.width) * c.height * 3;
    auto reference = zkmediatest::CliFrames(
        clip,
        "scale=" + std::to_string(c.width) + ":" + std::to_string(c.height) + ":flags=neighbor",
        bytes, 8);
    ASSERT_EQ(reference.size(), 8u);
    Opened o = Open(clip, c.scale);
    ASSERT_NE(o.handle, nullptr);
    ASSERT_EQ(o.width, c.width);
    for (size_t i = 0; i < reference.size(); ++i) {
      double t = 0;
      uint8_t *picture = zk_next_frame(o.handle, -1.0, 0, &t);
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(zkmediatest::CountDifferences(picture, reference[i].data(), bytes), 0u)
          << "scale " << c.scale << " frame " << i;
    }
    zk_free_decoder(o.handle);
  }
}

}  // namespace
