// The information text: against ffprobe's facts of real files, and the
// formatting rules (extension, duration rounding, start sign, frame-rate
// formats, cut at 255 characters) on records made up in the test.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "media/decoder.h"
#include "support/decoding.h"
#include "support/ffmpeg_cli.h"
#include "support/fixtures.h"
#include "zk.hpp"

namespace {

using zk::test::Open;
using zk::test::Opened;

// Checks the text that zk_dump_info builds, through a helper that copies it into a std::string and
// turns a null result into "(null)" so that it compares like any other text. Real clips are
// encoded, opened with the decoder and compared with ffprobe's values or with fixed strings.
// Formatting rules that are hard to get from real files run on a decoder record filled in by hand,
// which is passed as the handle without opening an input. The path argument supplies just the
// extension shown after "Format: ", so several tests pass a path unrelated to the opened clip.
std::string Info(void *handle, const char *path, int audio_only) {
  const zk::InfoText text(zk_dump_info(handle, path, audio_only));
  return text == nullptr ? "(null)" : std::string(text.get());
}

// key=value lines of ffprobe for one stream and the format.
std::map<std::string, std::string> ProbeFacts(const std::string &path, const std::string &stream) {
  std::map<std::string, std::string> facts;
  for (const std::string &line : zk::test::Lines(zk::test::Probe("-select_streams " + stream +
                                                                     " -show_streams -show_format "
                                                                     "-of default=nw=1",
                                                                 path))) {
    size_t eq = line.find('=');
    // The first value of a key wins. ffprobe prints the stream section before the format section
    // and both have bit_rate, so the stream's own rate is kept, not the container's total. Cutting
    // at the first '=' leaves later ones inside the value.
    if (eq != std::string::npos && !facts.count(line.substr(0, eq)))
      facts[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return facts;
}

TEST(MediaInfo, AgreesWithFfprobe) {
  std::string clip = zk::test::MakeMedia(
      "info_av.mov",
      "-f lavfi -i testsrc2=size=176x144:rate=30000/1001:duration=2 -f lavfi "
      "-i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:v libx264 -profile:v main "
      "-preset veryfast -b:v 300k -c:a aac -b:a 96k -shortest");
  Opened o = Open(clip, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  auto v = ProbeFacts(clip, "v:0");
  auto a = ProbeFacts(clip, "a:0");
  // Integer division drops the remainder, so the expected kb/s is truncated, not rounded: 300999
  // would give 300.
  long long vrate = std::atoll(v["bit_rate"].c_str()) / 1000;
  long long arate = std::atoll(a["bit_rate"].c_str()) / 1000;
  // The rate is spelled out because ffprobe reports it as a fraction; 30000/1001 is 29.97003,
  // shown with two decimals.
  std::string video = "Video: " + v["codec_name"] + " (" + v["profile"] + "), 29.97 fps, (" +
                      v["coded_width"] + "x" + v["coded_height"] + "), " + std::to_string(vrate) +
                      " kb/s";
  std::string audio = "Audio: " + a["codec_name"] + " (" + a["profile"] + "), " + a["sample_rate"] +
                      " Hz, " + a["channel_layout"] + ", " + a["sample_fmt"] + ", " +
                      std::to_string(arate) + " kb/s";
  std::string text = Info(o.handle.get(), clip.c_str(), 0);
  // Compares just the part before the duration, whose exact hundredths depend on the encoded file
  // and are checked loosely below.
  EXPECT_EQ(text.substr(0, text.find("|Duration: ")), "Format: mov|" + video + "|" + audio);
  // With audio_only set, the video part disappears together with its separator, although the clip
  // has a video stream.
  std::string audio_text = Info(o.handle.get(), clip.c_str(), 1);
  EXPECT_EQ(audio_text.substr(0, audio_text.find("|Duration: ")), "Format: mov|" + audio);
  // Duration and start from the container's values.
  EXPECT_NE(text.find("|Duration: 00:00:02.0"), std::string::npos) << text;
  EXPECT_NE(text.find(", start: 0.000000"), std::string::npos) << text;
}

TEST(MediaInfo, AudioOnlyFileAndAbsentStreams) {
  std::string clip = zk::test::MakeMedia(
      "info_audio.wav", "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:a pcm_u8");
  Opened o = Open(clip, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  // The extension is whatever follows the last dot, even one in a directory name, hence
  // "v2/noext". The rate follows from the format: 8000 samples of 8 bits in one channel are 64000
  // bit/s. The whole string is compared, so a start field would fail here.
  EXPECT_EQ(Info(o.handle.get(), "dir.v2/noext", 0),
            "Format: v2/noext|Audio: pcm_u8, 8000 Hz, 1 channels, u8, 64 kb/s|Duration: "
            "00:00:01.00");
  o.handle.reset();
  std::string video = zk::test::MakeMedia(
      "info_video.mp4",
      "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -c:v libx264 -preset ultrafast");
  o = Open(video, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  std::string text = Info(o.handle.get(), "clip", 1);
  // No extension, and no audio to show: both parts are empty but their bars stay. The 21
  // characters end at the first digit of the hours.
  EXPECT_EQ(text.substr(0, 21), "Format: ||Duration: 0") << text;
  EXPECT_EQ(Info(nullptr, "clip", 0), "(null)");
}

// The picture's size, not the coded one (MPEG-2 in a transport stream has
// none yet; DNxHR codes 1080 lines as 1088), and no bit rate where the file
// states none.
TEST(MediaInfo, PictureSizeAndOnlyKnownRates) {
  struct Case {
    const char *name, *args, *video;
    // Whether "kb/s" must appear in the text at all; a false here demands its absence.
    bool rate;
  } cases[] = {
      {"info_mpeg2.ts",
       "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v mpeg2video -b:v 1M -f mpegts",
       "Video: mpeg2video (Main), 25 fps, (320x240)", false},
      {"info_dnxhr.mov",
       "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=0.12 -c:v dnxhd -profile:v dnxhr_lb "
       "-pix_fmt yuv422p",
       "Video: dnxhd (DNXHR LB), 25 fps, (1920x1080), ", true},
  };
  for (const Case &c : cases) {
    const std::string clip = zk::test::MakeMedia(c.name, c.args);
    // Opened at scale 0.25, while the expected sizes are the full ones: the text must not report
    // scaled dimensions.
    Opened o = Open(clip, 0.25f);
    ASSERT_NE(o.handle, nullptr) << c.name;
    const std::string text = Info(o.handle.get(), clip.c_str(), 0);
    EXPECT_NE(text.find(c.video), std::string::npos) << text;
    EXPECT_EQ(text.find("kb/s") != std::string::npos, c.rate) << text;
    EXPECT_EQ(text.find(", 0 kb/s"), std::string::npos) << text;
  }
}

// A record with a made-up container and, optionally, one video stream.
struct FakeInput {
  // Held by value; its address serves as the handle, so the text must be taken while this object
  // lives.
  zk::media::zk_decoder record;
  FakeInput(int64_t duration, int64_t start) {
    record.format = avformat_alloc_context();
    // Both values are in FFmpeg's AV_TIME_BASE units, microseconds, and AV_NOPTS_VALUE means
    // unknown.
    record.format->duration = duration;
    record.format->start_time = start;
  }
  // The stream belongs to the format context and is freed with it, whereas the codec context is a
  // separate allocation that the destructor frees. The codec is never opened, so the fields the
  // text needs are set by hand. A second call would lose the first codec context.
  void AddVideo(AVRational rate, int width, int height, int64_t bit_rate) {
    AVStream *stream = avformat_new_stream(record.format, nullptr);
    stream->avg_frame_rate = rate;
    record.video_codec = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    record.video_codec->codec_type = AVMEDIA_TYPE_VIDEO;
    record.video_codec->codec_id = AV_CODEC_ID_H264;
    record.video_codec->profile = FF_PROFILE_UNKNOWN;
    record.video_codec->width = record.video_codec->coded_width = width;
    record.video_codec->height = record.video_codec->coded_height = height;
    record.video_codec->bit_rate = bit_rate;
    // Ties the codec context to the stream that carries the frame rate.
    record.video_stream = stream->index;
  }
  ~FakeInput() {
    avcodec_free_context(&record.video_codec);
    avformat_free_context(record.format);
  }
};

// Durations round to the nearest hundredth, and the carry must reach the larger units: 59.996 s
// becomes 00:01:00.00, while 59.994999 s stays at 00:00:59.99. An unknown duration prints N/A, but
// an unknown start drops its field. A start of -250 has zero whole seconds, so the sign cannot
// come from the seconds alone. The double bar is the empty stream part.
TEST(MediaInfo, DurationAndStartFormatting) {
  struct Case {
    int64_t duration, start;
    const char *expected;
  } cases[] = {
      {62034000, AV_NOPTS_VALUE, "Format: mp4||Duration: 00:01:02.03"},
      {59996000, AV_NOPTS_VALUE, "Format: mp4||Duration: 00:01:00.00"},
      {59994999, AV_NOPTS_VALUE, "Format: mp4||Duration: 00:00:59.99"},
      {3723450000LL, 0, "Format: mp4||Duration: 01:02:03.45, start: 0.000000"},
      {AV_NOPTS_VALUE, -1500000, "Format: mp4||Duration: N/A, start: -1.500000"},
      {1000000, 1400000, "Format: mp4||Duration: 00:00:01.00, start: 1.400000"},
      {1000000, -250, "Format: mp4||Duration: 00:00:01.00, start: -0.000250"},
  };
  for (const Case &c : cases) {
    FakeInput input(c.duration, c.start);
    EXPECT_EQ(Info(&input.record, "/tmp/a.b/clip.final.mp4", 0), c.expected) << c.duration;
  }
}

// Decimals depend on the rate: 24000/1001 rounds to 23.98, whole rates have none, 1/250 needs four
// to be visible, and 90000 is shortened to 90k. A rate of 0/0 must give no fps field and no
// division by zero; the size is then looked for.
TEST(MediaInfo, FrameRateFormatsAndExtensions) {
  struct Case {
    AVRational rate;
    const char *expected;
  } cases[] = {
      {{30000, 1001}, ", 29.97 fps"}, {{25, 1}, ", 25 fps"},          {{90000, 1}, ", 90k fps"},
      {{1, 250}, ", 0.0040 fps"},     {{24000, 1001}, ", 23.98 fps"}, {{0, 0}, ", (64x48)"},
      {{120, 1}, ", 120 fps"},
  };
  for (const Case &c : cases) {
    FakeInput input(AV_NOPTS_VALUE, AV_NOPTS_VALUE);
    input.AddVideo(c.rate, 64, 48, 0);
    std::string text = Info(&input.record, "x.mkv", 0);
    EXPECT_EQ(text.substr(0, std::strlen("Format: mkv|Video: h264")), "Format: mkv|Video: h264");
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    // Neither a bit rate nor a maximum rate: no rate field.
    EXPECT_EQ(text.find("kb/s"), std::string::npos) << text;
  }
  // A leading dot, as in ".hidden", does not start an extension, and a null path is accepted and
  // treated like one without an extension.
  struct Path {
    const char *path, *format;
  } paths[] = {{"clip.final.mov", "Format: mov|"},
               {"noext", "Format: |"},
               {".hidden", "Format: |"},
               {"/dir.d/file", "Format: d/file|"},
               {nullptr, "Format: |"}};
  for (const Path &p : paths) {
    FakeInput input(AV_NOPTS_VALUE, AV_NOPTS_VALUE);
    std::string text = Info(&input.record, p.path, 0);
    EXPECT_EQ(text.substr(0, std::strlen(p.format)), p.format) << (p.path ? p.path : "null");
  }
}

TEST(MediaInfo, LongTextIsCutAt255Characters) {
  FakeInput input(1000000, 0);
  input.AddVideo({25, 1}, 64, 48, 2000000);
  // The 300 leading characters never reach the text; the 240-character extension does. "Format: "
  // and the extension take 248 characters, so the cut leaves seven more, "|Video:".
  std::string path = std::string(300, 'x') + "." + std::string(240, 'e');
  std::string text = Info(&input.record, path.c_str(), 0);
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text, ("Format: " + std::string(240, 'e') + "|Video: h264").substr(0, 255));
  // With no bit rate the text falls back to the maximum rate, marked "max."; 5000000 bit/s gives
  // 5000 kb/s. The bar in the expected string shows that the rate ends the video part.
  input.record.video_codec->bit_rate = 0;
  input.record.video_codec->rc_max_rate = 5000000;
  EXPECT_NE(Info(&input.record, "a.mp4", 0).find(", (64x48), max. 5000 kb/s|"), std::string::npos);
}

}  // namespace
