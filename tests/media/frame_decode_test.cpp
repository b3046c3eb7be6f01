// Picture decoding on the files people bring: decoders that hold frames back
// (VP9, AV1), intra-only AVI, every width and pixel format, and still images,
// each against what ffprobe lists and what the ffmpeg CLI converts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/decoder.h"
#include "support/decoding.h"
#include "support/ffmpeg_cli.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/picture_compare.h"
#include "zk.hpp"

namespace {

using zk::test::Open;
using zk::test::Opened;

constexpr int kWidth = 160;
constexpr int kHeight = 96;
constexpr size_t kBytes = kWidth * kHeight * 3;

struct Clip {
  const char *name, *args;
};

void PrintTo(const Clip &c, std::ostream *os) { *os << c.name; }

// VP9 in WebM comes in superframes (a hidden frame with a shown one), which
// the decoder splits: it refuses the next packet until their frames are
// taken. libdav1d decodes AV1 on threads and refuses packets while its queue
// is full. MJPEG and MPEG-4 in AVI count time in whole frames (time base
// 1/25).
const Clip kClips[] = {
    {"fd_vp9_160x96.webm",
     "-f lavfi -i testsrc2=size=160x96:rate=25:duration=2 -c:v libvpx-vp9 -b:v 300k "
     "-deadline realtime -cpu-used 8"},
    {"fd_av1_160x96.mkv",
     "-f lavfi -i testsrc2=size=160x96:rate=25:duration=1 -c:v libaom-av1 -cpu-used 8 -b:v 200k"},
    {"fd_mjpeg_160x96.avi", "-f lavfi -i testsrc2=size=160x96:rate=25:duration=1 -c:v mjpeg"},
    {"fd_mpeg4_160x96.avi", "-f lavfi -i testsrc2=size=160x96:rate=25:duration=1 -c:v mpeg4"},
};

class CodecClip : public ::testing::TestWithParam<Clip> {
 protected:
  void SetUp() override {
    path_ = zk::test::MakeMedia(GetParam().name, GetParam().args);
    ASSERT_FALSE(path_.empty());
    pts_ = zk::test::ProbePts(path_);
    ASSERT_GE(pts_.size(), 25u);
    reference_ = zk::test::CliFrames(path_, "scale=160:96:flags=neighbor", kBytes, 1000);
    ASSERT_EQ(reference_.size(), pts_.size());
  }

  // The pts of a delivered time.
  static int64_t PtsOf(void *handle, double time) {
    return std::llround(time / static_cast<zk::media::zk_decoder *>(handle)->time_base);
  }

  static AVRational TimeBaseOf(void *handle) {
    const auto *d = static_cast<zk::media::zk_decoder *>(handle);
    return d->format->streams[d->video_stream]->time_base;
  }

  std::string path_;
  std::vector<int64_t> pts_;  // every frame, as ffprobe lists them
  std::vector<std::vector<uint8_t>> reference_;
};

TEST_P(CodecClip, SequentialRequestsGiveEveryFrame) {
  zk::test::LogCapture log(16);
  Opened o = Open(path_, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  std::vector<int64_t> got;
  double t = 0;
  while (uint8_t *picture = zk_next_frame(o.handle.get(), -1.0, 0, &t)) {
    const size_t i = got.size();
    got.push_back(PtsOf(o.handle.get(), t));
    if (i < reference_.size()) {
      EXPECT_EQ(zk::test::CountDifferences(picture, reference_[i].data(), kBytes), 0u)
          << "frame " << i;
    }
  }
  EXPECT_EQ(got, pts_);
  EXPECT_FALSE(log.Contains("Error while sending a packet")) << "a packet was dropped";
}

TEST_P(CodecClip, TimedRequestsGiveTheFirstFrameAtOrAfterTheTime) {
  zk::test::LogCapture log(16);
  Opened o = Open(path_, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  const double tb = static_cast<zk::media::zk_decoder *>(o.handle.get())->time_base;
  // Each frame's own time, then a time just after it (the next frame's turn),
  // never reusing: every frame is asked for once, in order, two at a step.
  for (size_t i = 0; i + 1 < pts_.size(); i += 2) {
    double t = -5;
    uint8_t *picture = zk_next_frame(o.handle.get(), pts_[i] * tb, 0, &t);
    ASSERT_NE(picture, nullptr) << i;
    EXPECT_EQ(PtsOf(o.handle.get(), t), pts_[i]) << i;
    EXPECT_EQ(zk::test::CountDifferences(picture, reference_[i].data(), kBytes), 0u) << i;
    const double between = (pts_[i] + 0.5 * (pts_[i + 1] - pts_[i])) * tb;
    picture = zk_next_frame(o.handle.get(), between, 0, &t);
    ASSERT_NE(picture, nullptr) << i;
    EXPECT_EQ(PtsOf(o.handle.get(), t), pts_[i + 1]) << "asked " << between;
    EXPECT_GE(t, between);
  }
  EXPECT_FALSE(log.Contains("Error while sending a packet")) << "a packet was dropped";
}

// The CLI's input seek (-ss) delivers the first frame at or after the time;
// so must a timed request and a seek.
TEST_P(CodecClip, HalfASecondAsTheCliSeeksIt) {
  auto cli = zk::test::CliFrames(path_, "scale=160:96:flags=neighbor", kBytes, 1, "-ss 0.5");
  ASSERT_EQ(cli.size(), 1u);
  for (bool seek : {false, true}) {
    Opened o = Open(path_, 1.0f);
    ASSERT_NE(o.handle, nullptr);
    double t = -5;
    uint8_t *picture =
        seek ? zk_seek_to(o.handle.get(), 0.5, &t) : zk_next_frame(o.handle.get(), 0.5, 0, &t);
    ASSERT_NE(picture, nullptr) << seek;
    EXPECT_GE(t, 0.5) << seek;
    EXPECT_LT(t, 0.5 + 0.04) << seek;
    EXPECT_EQ(zk::test::CountDifferences(picture, cli[0].data(), kBytes), 0u) << "seek " << seek;
  }
}

TEST_P(CodecClip, SeeksGiveTheFramesOfAPlainDecode) {
  zk::test::LogCapture log(16);
  Opened o = Open(path_, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  const double tb = static_cast<zk::media::zk_decoder *>(o.handle.get())->time_base;
  // Backward and forward, into the clip's last part where VP9 sends
  // superframes, and to times between frames.
  const double last = pts_.back() * tb;
  for (double time : {last * 0.9, last * 0.3, last * 0.71, 0.0, last, last * 0.5 + 0.001}) {
    double t = -5;
    uint8_t *picture = zk_seek_to(o.handle.get(), time, &t);
    ASSERT_NE(picture, nullptr) << time;
    // The first frame at or after the time taken to the nearest tick.
    const AVRational ticks = TimeBaseOf(o.handle.get());
    const int64_t at = zk::test::CliStartTick(time, ticks.num, ticks.den);
    size_t i = 0;
    while (i < pts_.size() && pts_[i] < at) ++i;
    ASSERT_LT(i, pts_.size());
    EXPECT_EQ(PtsOf(o.handle.get(), t), pts_[i]) << time;
    EXPECT_EQ(zk::test::CountDifferences(picture, reference_[i].data(), kBytes), 0u) << time;
    // Playing on from there gives the following frames.
    for (size_t k = i + 1; k < std::min(i + 4, pts_.size()); ++k) {
      picture = zk_next_frame(o.handle.get(), -1.0, 0, &t);
      ASSERT_NE(picture, nullptr) << time << " then frame " << k;
      EXPECT_EQ(PtsOf(o.handle.get(), t), pts_[k]) << time;
      EXPECT_EQ(zk::test::CountDifferences(picture, reference_[k].data(), kBytes), 0u) << k;
    }
  }
  EXPECT_FALSE(log.Contains("Error while sending a packet")) << "a packet was dropped";
}

INSTANTIATE_TEST_SUITE_P(Decoder, CodecClip, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<Clip> &info) {
                           std::string name = info.param.name;
                           return name.substr(3, name.find('_', 3) - 3);
                         });

// Frames by number go on from where sequential requests stopped on the
// decoders whose packets the decode step holds back (VP9, AV1): the timeline
// calls send the held packets first.
TEST(DecoderPictures, FramesByNumberAfterSequentialRequests) {
  for (const Clip &clip : {kClips[0], kClips[1]}) {
    const std::string path = zk::test::MakeMedia(clip.name, clip.args);
    ASSERT_FALSE(path.empty());
    const std::vector<int64_t> pts = zk::test::ProbePts(path);
    const auto reference = zk::test::CliFrames(path, "scale=160:96:flags=neighbor", kBytes, 1000);
    ASSERT_EQ(reference.size(), pts.size()) << clip.name;
    Opened o = Open(path, 1.0f);
    ASSERT_NE(o.handle, nullptr) << clip.name;
    ASSERT_EQ(zk_build_index(o.handle.get()), static_cast<int32_t>(pts.size())) << clip.name;
    const double tb = static_cast<zk::media::zk_decoder *>(o.handle.get())->time_base;
    double t = 0;
    const size_t played = pts.size() / 2;
    for (size_t i = 0; i < played; ++i) {
      uint8_t *picture = zk_next_frame(o.handle.get(), -1.0, 0, &t);
      ASSERT_NE(picture, nullptr) << clip.name << " " << i;
      ASSERT_EQ(std::llround(t / tb), pts[i]) << clip.name << " " << i;
    }
    for (size_t frame : {played, played + 2, played + 3, pts.size() - 1}) {
      uint8_t *picture = zk_frame_at(o.handle.get(), static_cast<int32_t>(frame), &t);
      ASSERT_NE(picture, nullptr) << clip.name << " " << frame;
      EXPECT_EQ(std::llround(t / tb), pts[frame]) << clip.name << " " << frame;
      EXPECT_EQ(zk::test::CountDifferences(picture, reference[frame].data(), kBytes), 0u)
          << clip.name << " " << frame;
    }
  }
}

// At scale 1 the scaler's vector code converts 4:2:0 in groups of 8 pixels:
// into rows packed at width x 3 bytes it would leave the last width mod 8
// columns black. Every width and pixel format must give the CLI's picture.
TEST(DecoderPictures, EveryWidthAndPixelFormatMatchesCli) {
  struct Case {
    int width;
    const char *format;
  } cases[] = {{2, "yuv420p"},     {6, "yuv420p"},      {14, "yuv420p"},      {34, "yuv420p"},
               {322, "yuv420p"},   {854, "yuv420p"},    {1366, "yuv420p"},    {320, "yuv420p"},
               {6, "yuv422p10le"}, {34, "yuv422p10le"}, {854, "yuv422p10le"}, {6, "yuv444p"},
               {34, "yuv444p"},    {854, "yuv444p"}};
  constexpr int kRows = 16;
  for (const Case &c : cases) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(kRows);
    const std::string clip = zk::test::MakeMedia(
        "fd_w" + size + "_" + c.format + ".mp4",
        "-f lavfi -i testsrc2=size=" + size +
            ":rate=25:duration=0.12 -c:v libx264 -preset ultrafast -pix_fmt " + c.format);
    ASSERT_FALSE(clip.empty());
    const size_t bytes = static_cast<size_t>(c.width) * kRows * 3;
    auto reference = zk::test::CliFrames(
        clip, "scale=" + std::to_string(c.width) + ":" + std::to_string(kRows) + ":flags=neighbor",
        bytes, 3);
    ASSERT_EQ(reference.size(), 3u) << size << " " << c.format;
    Opened o = Open(clip, 1.0f);
    ASSERT_NE(o.handle, nullptr) << size << " " << c.format;
    ASSERT_EQ(o.width, c.width);
    double t = 0;
    uint8_t *picture = zk_next_frame(o.handle.get(), -1.0, 0, &t);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(zk::test::CountDifferences(picture, reference[0].data(), bytes), 0u)
        << size << " " << c.format << " sequential";
    picture = zk_next_frame(o.handle.get(), 0.08, 0, &t);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(zk::test::CountDifferences(picture, reference[2].data(), bytes), 0u)
        << size << " " << c.format << " timed";
    picture = zk_seek_to(o.handle.get(), 0.04, &t);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(zk::test::CountDifferences(picture, reference[1].data(), bytes), 0u)
        << size << " " << c.format << " seek";
  }
}

// A still is one frame at time 0. JPEG and TGA files are read by FFmpeg's
// image demuxer, whose seek leaves its byte stream at the end of the image;
// PNG, BMP, TIFF and WebP by demuxers of their own.
TEST(DecoderPictures, StillsGiveTheirPictureAtZeroAndInOrder) {
  constexpr int kStillWidth = 96, kStillHeight = 64;
  constexpr size_t kStillBytes = kStillWidth * kStillHeight * 3;
  for (const char *extension : {"jpg", "png", "bmp", "tiff", "tga", "webp", "gif"}) {
    const std::string still = zk::test::MakeMedia(std::string("fd_still.") + extension,
                                                  "-f lavfi -i testsrc2=size=96x64 -frames:v 1");
    ASSERT_FALSE(still.empty());
    auto reference = zk::test::CliFrames(still, "scale=96:64:flags=neighbor", kStillBytes, 1);
    ASSERT_EQ(reference.size(), 1u) << extension;
    auto same = [&](const uint8_t *picture) {
      return picture != nullptr &&
             zk::test::CountDifferences(picture, reference[0].data(), kStillBytes) == 0;
    };
    double t = -5;
    // Time 0, then a seek back to it, then time 0 again.
    Opened o = Open(still, 1.0f);
    ASSERT_NE(o.handle, nullptr) << extension;
    EXPECT_TRUE(same(zk_next_frame(o.handle.get(), 0.0, 0, &t))) << extension << " at 0";
    EXPECT_EQ(t, 0.0) << extension;
    EXPECT_TRUE(same(zk_seek_to(o.handle.get(), 0.0, &t))) << extension << " seek to 0";
    EXPECT_EQ(t, 0.0) << extension;
    EXPECT_TRUE(same(zk_next_frame(o.handle.get(), 0.0, 0, &t))) << extension << " at 0 again";
    o.handle.reset();
    // A seek first, then the next frame in order (there is none after it).
    o = Open(still, 1.0f);
    ASSERT_NE(o.handle, nullptr) << extension;
    EXPECT_TRUE(same(zk_seek_to(o.handle.get(), 0.0, &t))) << extension << " first seek";
    EXPECT_EQ(zk_next_frame(o.handle.get(), -1.0, 0, &t), nullptr) << extension;
    EXPECT_TRUE(same(zk_seek_to(o.handle.get(), 0.0, &t))) << extension << " seek after the end";
    o.handle.reset();
    // In order from the start, then from the start again after a seek.
    o = Open(still, 1.0f);
    ASSERT_NE(o.handle, nullptr) << extension;
    EXPECT_TRUE(same(zk_next_frame(o.handle.get(), -1.0, 0, &t))) << extension << " next frame";
    EXPECT_EQ(zk_next_frame(o.handle.get(), -1.0, 0, &t), nullptr) << extension;
    ASSERT_TRUE(same(zk_seek_to(o.handle.get(), 0.0, &t))) << extension;
  }
}

}  // namespace
