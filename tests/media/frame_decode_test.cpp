// Picture decoding on the files people bring: decoders that hold frames back
// (VP9, AV1), intra-only AVI, every width and pixel format, still images,
// times on the time bases of broadcast, phone and camera files, elementary
// streams without time stamps, a cover picture and files cut while being
// written, each against what ffprobe lists and what the ffmpeg CLI converts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/decoder.h"
#include "support/damaged_media.h"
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

// ---- Times in the stream's ticks ---------------------------------------------

// A time as ffprobe and `zk index --csv` print it: six decimals.
std::string Printed(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

struct TimeBaseClip {
  std::string file, args;
};

void PrintTo(const TimeBaseClip &c, std::ostream *os) { *os << c.file; }

const std::string kTimeBaseSource =
    "-f lavfi -i testsrc2=size=160x96:rate=25:duration=2 -c:v libx264 -preset veryfast -g 12 "
    "-bf 2 -pix_fmt yuv420p ";

// The time bases an editor meets: a transport stream's 1/90000 (starting at
// 1.48 s), MP4 with a 1 MHz track clock (what a variable-rate join writes)
// and a 48 kHz one (cameras that clock pictures by their sound), and the
// 1001/30000 of a 29.97 fps AVI, one tick a frame.
const TimeBaseClip kTimeBaseClips[] = {
    {"tb_90k.ts", kTimeBaseSource + "-f mpegts"},
    {"tb_1m.mp4", kTimeBaseSource + "-video_track_timescale 1000000"},
    {"tb_48k.mp4", kTimeBaseSource + "-video_track_timescale 48000"},
    {"tb_1001_30000.avi",
     "-f lavfi -i testsrc2=size=160x96:rate=30000/1001:duration=2 -c:v mpeg4 -q:v 5 -g 12"},
};

class TimeBaseTicks : public ::testing::TestWithParam<TimeBaseClip> {
 protected:
  void SetUp() override {
    path_ = zk::test::MakeMedia(GetParam().file, GetParam().args);
    ASSERT_FALSE(path_.empty());
    frames_ = zk::test::ProbeFrames(path_);
    pictures_ = zk::test::AllPictures(path_, 1.0f);
    ASSERT_GT(frames_.size(), 40u);
    ASSERT_EQ(pictures_.size(), frames_.size());
    ASSERT_TRUE(zk::test::ProbeTimeBase(path_, &num_, &den_));
  }

  int64_t Tick(double seconds) const { return zk::test::CliStartTick(seconds, num_, den_); }

  // The frame a request for the printed time `text` must give: the first at
  // or after the time in ticks (the CLI's rule).
  size_t FrameFor(const std::string &text) const {
    size_t n = 0;
    while (n < frames_.size() && Tick(frames_[n].time) < Tick(std::stod(text))) ++n;
    return n;
  }

  // The key frame a key-frame seek to `text` must give: the last at or
  // before the time in ticks.
  size_t KeyFor(const std::string &text) const {
    size_t key = 0;
    for (size_t n = 0; n < frames_.size() && Tick(frames_[n].time) <= Tick(std::stod(text)); ++n)
      if (frames_[n].key) key = n;
    return key;
  }

  // Each frame's own time and the time halfway to the next, as printed.
  std::vector<std::string> Times() const {
    std::vector<std::string> times;
    for (size_t n = 0; n < frames_.size(); ++n) {
      times.push_back(frames_[n].text);
      if (n + 1 < frames_.size())
        times.push_back(Printed((frames_[n].time + frames_[n + 1].time) / 2));
    }
    return times;
  }

  bool Same(const uint8_t *picture, size_t n) const {
    return picture != nullptr && n < pictures_.size() &&
           std::memcmp(picture, pictures_[n].data(), kBytes) == 0;
  }

  // Which frames of the plain decode a picture equals, for failure messages.
  std::string Matches(const uint8_t *picture) const {
    std::string found = picture == nullptr ? "no picture" : "equal to frames:";
    for (size_t n = 0; picture != nullptr && n < pictures_.size(); ++n)
      if (Same(picture, n)) found += " " + std::to_string(n);
    return found;
  }

  std::string path_;
  std::vector<zk::test::ProbedFrame> frames_;
  std::vector<std::vector<uint8_t>> pictures_;
  int num_ = 0, den_ = 1;
};

TEST_P(TimeBaseTicks, EveryFrameAtItsOwnTimeAndHalfwayToTheNext) {
  const std::vector<std::string> times = Times();
  // In order, as timed requests; then every one again by a seek, backwards.
  Opened o = Open(path_, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  for (const std::string &text : times) {
    const size_t want = FrameFor(text);
    double t = -5;
    const uint8_t *picture = zk_next_frame(o.handle.get(), std::stod(text), 0, &t);
    ASSERT_TRUE(Same(picture, want)) << "zk_next_frame " << text << " gave " << t << ", want frame "
                                     << want << ", " << Matches(picture);
    EXPECT_NEAR(t, frames_[want].time, 1e-6) << text;
  }
  // The last frame at its own time, again.
  double t = -5;
  EXPECT_TRUE(Same(zk_next_frame(o.handle.get(), std::stod(frames_.back().text), 0, &t),
                   frames_.size() - 1));
  for (size_t i = times.size(); i-- > 0;) {
    const size_t want = FrameFor(times[i]);
    const uint8_t *picture = zk_seek_to(o.handle.get(), std::stod(times[i]), &t);
    ASSERT_TRUE(Same(picture, want)) << "zk_seek_to " << times[i] << " gave " << t
                                     << ", want frame " << want << ", " << Matches(picture);
    EXPECT_NEAR(t, frames_[want].time, 1e-6) << times[i];
  }
}

// The CLI's input seek is the reference: its picture for a sample of the
// times (own and halfway) is the one a seek delivers. (Its -ss counts from
// the file's start. A transport stream is left out: there the CLI's seek
// itself lands on a later key frame and decodes from it.)
class CliSeekTicks : public TimeBaseTicks {};

TEST_P(CliSeekTicks, TheFrameTheCliSeeksTo) {
  const std::vector<std::string> times = Times();
  const double start =
      std::stod(zk::test::Probe("-show_entries format=start_time -of csv=p=0", path_));
  Opened o = Open(path_, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  for (size_t i = 0; i < times.size(); i += 9) {
    const auto cli = zk::test::CliFrames(path_, "scale=160:96:flags=neighbor", kBytes, 1,
                                         "-ss " + Printed(std::stod(times[i]) - start));
    ASSERT_EQ(cli.size(), 1u) << times[i];
    double t = -5;
    const uint8_t *picture = zk_seek_to(o.handle.get(), std::stod(times[i]), &t);
    ASSERT_NE(picture, nullptr) << times[i];
    EXPECT_EQ(std::memcmp(picture, cli[0].data(), kBytes), 0) << times[i] << " gave " << t;
    EXPECT_TRUE(Same(picture, FrameFor(times[i]))) << times[i];
  }
}

// A key frame asked at its own time, as an index lists it, is that key
// frame; halfway before it (in ticks), the one before.
TEST_P(TimeBaseTicks, KeyFramesAtTheirOwnTimes) {
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "not indexed");
    Opened o = Open(path_, 1.0f);
    ASSERT_NE(o.handle, nullptr);
    if (indexed) {
      ASSERT_EQ(zk_build_index(o.handle.get()), static_cast<int32_t>(frames_.size()));
    }
    int keys = 0;
    for (size_t n = 0; n < frames_.size(); ++n) {
      if (!frames_[n].key) continue;
      ++keys;
      double t = -5;
      const uint8_t *picture = zk_seek_keyframe(o.handle.get(), std::stod(frames_[n].text), &t);
      EXPECT_TRUE(Same(picture, n)) << frames_[n].text << " gave " << t;
      EXPECT_NEAR(t, frames_[n].time, 1e-6) << frames_[n].text;
      if (n == 0) continue;
      const std::string before = Printed((frames_[n - 1].time + frames_[n].time) / 2);
      picture = zk_seek_keyframe(o.handle.get(), std::stod(before), &t);
      EXPECT_TRUE(Same(picture, KeyFor(before))) << before << " gave " << t;
    }
    EXPECT_GT(keys, 2);
  }
}

std::string TimeBaseName(const ::testing::TestParamInfo<TimeBaseClip> &info) {
  std::string name = info.param.file;
  for (char &c : name)
    if (c == '.') c = '_';
  return name.substr(3);
}

INSTANTIATE_TEST_SUITE_P(TimeBases, TimeBaseTicks, ::testing::ValuesIn(kTimeBaseClips),
                         TimeBaseName);
INSTANTIATE_TEST_SUITE_P(TimeBases, CliSeekTicks,
                         ::testing::ValuesIn(std::begin(kTimeBaseClips) + 1,
                                             std::end(kTimeBaseClips)),
                         TimeBaseName);

// ---- Streams without clean time stamps --------------------------------------

// Elementary streams from cameras and encoders carry no time stamps at all,
// B-frames included: their frames are timed by counting, 1/25 s apart.
const Clip kElementaryClips[] = {
    {"raw_bframes.h264",
     "-f lavfi -i testsrc2=size=160x96:rate=25:duration=2 -c:v libx264 "
     "-preset veryfast -g 25 -bf 3 -pix_fmt yuv420p -f h264"},
    {"raw_bframes.hevc",
     "-f lavfi -i testsrc2=size=160x96:rate=25:duration=2 -c:v libx265 "
     "-preset ultrafast -x265-params log-level=error:keyint=25:bframes=3 "
     "-pix_fmt yuv420p -f hevc"},
};

class ElementaryStream : public ::testing::TestWithParam<Clip> {};

TEST_P(ElementaryStream, EveryFrameInTheCliOrderTimedByCounting) {
  const std::string path = zk::test::MakeMedia(GetParam().name, GetParam().args);
  ASSERT_FALSE(path.empty());
  const auto cli = zk::test::CliFrames(path, "scale=160:96:flags=neighbor", kBytes, 1000);
  ASSERT_EQ(cli.size(), 50u);
  const auto same = [&](const uint8_t *picture, size_t n) {
    return picture != nullptr && std::memcmp(picture, cli[n].data(), kBytes) == 0;
  };
  Opened o = Open(path, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  size_t n = 0;
  double t = -5;
  while (const uint8_t *picture = zk_next_frame(o.handle.get(), -1.0, 0, &t)) {
    ASSERT_LT(n, cli.size());
    EXPECT_TRUE(same(picture, n)) << "frame " << n;
    EXPECT_NEAR(t, n * 0.04, 1e-9) << "frame " << n;
    ++n;
  }
  EXPECT_EQ(n, cli.size());
  // Timed requests and seeks, forwards and back, find the frames by their
  // counted times.
  o = Open(path, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  EXPECT_TRUE(same(zk_next_frame(o.handle.get(), 0.5, 0, &t), 13));
  EXPECT_TRUE(same(zk_next_frame(o.handle.get(), 1.0, 0, &t), 25));
  EXPECT_NEAR(t, 1.0, 1e-9);
  EXPECT_TRUE(same(zk_seek_to(o.handle.get(), 0.2, &t), 5));
  EXPECT_TRUE(same(zk_next_frame(o.handle.get(), -1.0, 0, &t), 6));
  EXPECT_TRUE(same(zk_seek_to(o.handle.get(), 1.96, &t), 49));
  EXPECT_EQ(zk_next_frame(o.handle.get(), -1.0, 0, &t), nullptr);
  EXPECT_TRUE(same(zk_seek_to(o.handle.get(), 0.0, &t), 0));
}

INSTANTIATE_TEST_SUITE_P(Raw, ElementaryStream, ::testing::ValuesIn(kElementaryClips),
                         [](const ::testing::TestParamInfo<Clip> &info) {
                           const std::string name = info.param.name;
                           return name.substr(name.rfind('.') + 1);
                         });

// A cover picture (an attached picture without a time stamp) is one still at
// time 0, with no frame rate.
TEST(DecoderPictures, CoverPictureIsOneStillAtZero) {
  const std::string path = zk::test::MakeMedia(
      "fd_cover.mp3",
      "-f lavfi -i sine=frequency=440:duration=2 -f lavfi -i testsrc2=size=160x96:duration=0.1 "
      "-map 0 -map 1 -frames:v 1 -c:a libmp3lame -c:v png -disposition:v attached_pic");
  ASSERT_FALSE(path.empty());
  const auto cli = zk::test::CliFrames(path, "scale=160:96:flags=neighbor", kBytes, 10);
  ASSERT_EQ(cli.size(), 1u);
  const auto same = [&](const uint8_t *picture) {
    return picture != nullptr && std::memcmp(picture, cli[0].data(), kBytes) == 0;
  };
  Opened o = Open(path, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_GE(o.video, 0);
  EXPECT_EQ(o.frame_rate, 0.0f);
  double t = -5;
  EXPECT_TRUE(same(zk_next_frame(o.handle.get(), -1.0, 0, &t)));
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(zk_next_frame(o.handle.get(), -1.0, 0, &t), nullptr);
  EXPECT_TRUE(same(zk_seek_to(o.handle.get(), 0.0, &t)));
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(zk_seek_to(o.handle.get(), 0.5, &t), nullptr);
  o = Open(path, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  EXPECT_TRUE(same(zk_next_frame(o.handle.get(), 0.0, 0, &t)));
  EXPECT_TRUE(same(zk_seek_keyframe(o.handle.get(), 1.0, &t)));
  EXPECT_EQ(t, 0.0);
}

// ---- Files cut while being written --------------------------------------------

// Cut at 60 %: moov first (the sample table lists frames past the cut) and
// fragmented (the last fragment ends short).
const Clip kCutClips[] = {
    {"cut_faststart.mp4", "-movflags +faststart"},
    {"cut_fragmented.mp4", "-movflags +frag_keyframe+empty_moov"},
};

class CutWhileWritten : public ::testing::TestWithParam<Clip> {};

// The decoder is drained when reading stops early: sequential decoding, the
// index and frames by number give as many frames as the CLI, and the same.
TEST_P(CutWhileWritten, AsManyFramesAsTheCli) {
  const std::string whole = zk::test::MakeMedia(
      std::string("whole_") + GetParam().name,
      std::string("-f lavfi -i testsrc2=size=160x96:rate=25:duration=4 -c:v libx264 -preset "
                  "veryfast -g 25 -bf 2 -pix_fmt yuv420p ") +
          GetParam().args);
  const std::string path = zk::test::CutShare(whole, GetParam().name, 0.0, 0.6);
  ASSERT_FALSE(path.empty());
  const auto cli = zk::test::CliFrames(path, "scale=160:96:flags=neighbor", kBytes, 1000);
  ASSERT_GT(cli.size(), 40u);
  const auto pictures = zk::test::AllPictures(path, 1.0f);
  ASSERT_EQ(pictures.size(), cli.size());
  for (size_t n = 0; n < cli.size(); ++n) {
    EXPECT_EQ(pictures[n], cli[n]) << "frame " << n;
  }
  Opened o = Open(path, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_EQ(zk_build_index(o.handle.get()), static_cast<int32_t>(cli.size()));
  for (int32_t n = static_cast<int32_t>(cli.size()); n-- > 0;) {
    double t = -5;
    const uint8_t *picture = zk_frame_at(o.handle.get(), n, &t);
    ASSERT_NE(picture, nullptr) << n;
    EXPECT_EQ(std::memcmp(picture, cli[static_cast<size_t>(n)].data(), kBytes), 0) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Mp4, CutWhileWritten, ::testing::ValuesIn(kCutClips),
                         [](const ::testing::TestParamInfo<Clip> &info) {
                           const std::string name = info.param.name;
                           return name.substr(4, name.find('.') - 4);
                         });

}  // namespace
