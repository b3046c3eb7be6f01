// Choosing streams on an open decoder: the second audio stream loads what
// `ffmpeg -map 0:a:1` decodes, the second video stream plays and is indexed
// as `-map 0:v:1`, and every refusal leaves the handle as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/decoding.h"
#include "support/ffmpeg_cli.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/picture_compare.h"
#include "zk.hpp"

namespace {

using zk::test::Open;
using zk::test::Opened;

// Streams: 0 video (testsrc2), 1 audio 440 Hz mono, 2 video (smptebars),
// 3 audio 660 Hz stereo at another rate.
std::string TwoOfEach() {
  return zk::test::MakeMedia(
      "sel_two_of_each.mkv",
      "-f lavfi -i testsrc2=size=96x64:rate=25:duration=0.6 -f lavfi -i "
      "sine=f=440:duration=0.6 -f lavfi -i smptebars=size=80x48:rate=10:duration=0.6 -f lavfi -i "
      "sine=f=660:duration=0.6:sample_rate=32000 -map 0 -map 1 -map 2 -map 3 -c:v libx264 "
      "-pix_fmt yuv420p -c:a flac -ac:a:1 2");
}

std::vector<float> CliSamplesOf(const std::string &path, const std::string &map) {
  std::string out;
  std::vector<float> samples;
  if (zk::test::CliConvert(path, "-map " + map + " -f f32le -ar 48000 -ac 2", &out) != 0)
    return samples;
  samples.resize(out.size() / sizeof(float));
  std::memcpy(samples.data(), out.data(), samples.size() * sizeof(float));
  return samples;
}

std::vector<float> Load(void *handle) {
  int32_t bytes = 0;
  const float *samples = zk_load_audio(handle, &bytes, 48000, 2);
  if (samples == nullptr) return {};
  return std::vector<float>(samples, samples + bytes / sizeof(float));
}

TEST(StreamSelection, SecondAudioStreamLoadsWhatTheCliMapsFromIt) {
  const std::string path = TwoOfEach();
  Opened o = Open(path, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_EQ(o.audio, 1);
  const std::vector<float> first = Load(o.handle.get());
  EXPECT_EQ(first, CliSamplesOf(path, "0:a:0"));
  ASSERT_EQ(zk_select_streams(o.handle.get(), ZK_STREAM_NONE, 3), 1);
  // The samples of the first load are released with the old stream.
  EXPECT_TRUE(std::isnan(zk_audio_start_offset(o.handle.get())));
  const std::vector<float> second = Load(o.handle.get());
  const std::vector<float> reference = CliSamplesOf(path, "0:a:1");
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(second, reference);
  EXPECT_NE(second, first);
  EXPECT_NEAR(zk_audio_start_offset(o.handle.get()), 0.0, 1e-3);
}

TEST(StreamSelection, SecondVideoStreamPlaysAndIsIndexed) {
  const std::string path = TwoOfEach();
  Opened o = Open(path, 0.5f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_EQ(o.video, 0);
  ASSERT_EQ(zk_build_index(o.handle.get()), 15);
  double t = 0;
  ASSERT_NE(zk_next_frame(o.handle.get(), 0.2, 0, &t), nullptr);
  ASSERT_EQ(zk_select_streams(o.handle.get(), 2, ZK_STREAM_NONE), 1);
  // The old index went with the old stream.
  EXPECT_EQ(zk_index_entry(o.handle.get(), 0, &t, nullptr), 0);
  // From the start, at the new stream's own size times the opening factor.
  const size_t bytes = 40 * 24 * 3;
  std::string raw;
  ASSERT_EQ(zk::test::CliConvert(path,
                                 "-map 0:v:1 -vf scale=40:24:flags=neighbor -pix_fmt rgb24 -f "
                                 "rawvideo",
                                 &raw),
            0);
  ASSERT_EQ(raw.size(), 6 * bytes);
  for (int i = 0; i < 6; ++i) {
    const uint8_t *picture = zk_next_frame(o.handle.get(), ZK_TIME_NEXT, 0, &t);
    ASSERT_NE(picture, nullptr) << i;
    EXPECT_NEAR(t, i * 0.1, 1e-9);
    EXPECT_EQ(zk::test::CountDifferences(
                  picture, reinterpret_cast<const uint8_t *>(raw.data()) + i * bytes, bytes),
              0u)
        << "frame " << i;
  }
  EXPECT_EQ(zk_build_index(o.handle.get()), 6);
  const uint8_t *fourth = zk_frame_at(o.handle.get(), 3, &t);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(zk::test::CountDifferences(
                fourth, reinterpret_cast<const uint8_t *>(raw.data()) + 3 * bytes, bytes),
            0u);
}

TEST(StreamSelection, RefusalsChangeNothing) {
  const std::string path = TwoOfEach();
  const std::string cover = zk::test::MakeMedia(
      "sel_cover.mp3",
      "-f lavfi -i sine=duration=0.5 -f lavfi -i testsrc2=size=64x64:duration=0.04 -map 0 -map 1 "
      "-c:a libmp3lame -c:v mjpeg -frames:v 1 -disposition:v attached_pic");
  Opened o = Open(path, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  struct Bad {
    int32_t video, audio;
    const char *named;
  } const bad[] = {
      {4, ZK_STREAM_NONE, "video stream 4 is out of range"},
      {-2, ZK_STREAM_NONE, "video stream -2 is out of range"},
      {1, ZK_STREAM_NONE, "video stream 1 is of another type"},
      {ZK_STREAM_NONE, 2, "audio stream 2 is of another type"},
      {ZK_STREAM_NONE, 9, "audio stream 9 is out of range"},
      // A good video choice does not go through with a bad audio one.
      {2, 0, "audio stream 0 is of another type"},
  };
  zk::test::LogCapture log;
  for (const Bad &b : bad) {
    EXPECT_EQ(zk_select_streams(o.handle.get(), b.video, b.audio), -1) << b.named;
    EXPECT_TRUE(log.Contains(b.named, ZK_LOG_ERROR)) << b.named;
    EXPECT_THAT(zk_last_error(), testing::HasSubstr("zk_select_streams: " + std::string(b.named)));
  }
  EXPECT_EQ(zk_select_streams(nullptr, 0, 1), -1);
  EXPECT_STREQ(zk_last_error(), "zk_select_streams: null handle");
  // Still the first streams: the first video's pictures and audio.
  double t = 0;
  const uint8_t *picture = zk_next_frame(o.handle.get(), 0.0, 0, &t);
  ASSERT_NE(picture, nullptr);
  const auto reference =
      zk::test::CliFrames(path, "scale=96:64:flags=neighbor", o.picture_bytes(), 1);
  ASSERT_EQ(reference.size(), 1u);
  EXPECT_EQ(zk::test::CountDifferences(picture, reference[0].data(), o.picture_bytes()), 0u);
  EXPECT_EQ(Load(o.handle.get()), CliSamplesOf(path, "0:a:0"));
  // A cover picture is not a video to choose.
  Opened song = Open(cover, 1.0f);
  ASSERT_NE(song.handle, nullptr);
  ASSERT_EQ(song.video, 1);
  EXPECT_EQ(zk_select_streams(song.handle.get(), 1, ZK_STREAM_NONE), -1);
  EXPECT_TRUE(log.Contains("video stream 1 is an attached picture", ZK_LOG_ERROR));
  EXPECT_EQ(zk_select_streams(song.handle.get(), ZK_STREAM_NONE, 0), 1);
}

}  // namespace
