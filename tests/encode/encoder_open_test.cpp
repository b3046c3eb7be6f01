// Encoders made from named settings: every codec and container pair read
// back by ffprobe and decoded by the CLI, exact frame rates and times, sound
// of exactly the samples given, colours within two code values of the
// pictures, alpha and more than 8 bits kept, refusals at start, calls out of
// order, and files that do not depend on the worker count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "support/audio_signals.h"
#include "support/ffmpeg_cli.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/worker_scope.h"
#include "zk.hpp"

namespace {

using zk::EncoderOptions;

// libx265 keeps a few blocks of every encoder it opens: under the leak
// checker, what an HEVC encoder allocates while it is set up is not counted.
zk::EncoderHandle Start(const std::string &path, const EncoderOptions &options) {
#if defined(__SANITIZE_ADDRESS__)
  bool hevc = false;
  for (const auto &o : options) hevc = hevc || o.second == "hevc";
  if (hevc) __lsan_disable();
  zk::EncoderHandle encoder = zk::StartEncoder(path, options);
  if (hevc) __lsan_enable();
  return encoder;
#else
  return zk::StartEncoder(path, options);
#endif
}

int BytesPerPixel(const std::string &input) {
  if (input == "rgb24") return 3;
  if (input == "rgb48") return 6;
  if (input == "rgba64") return 8;
  return 4;
}

// A moving pattern in the input format (16-bit formats use every bit).
std::vector<uint8_t> Pattern(const std::string &input, int width, int height, int index) {
  const int bpp = BytesPerPixel(input), channels = bpp == 3 || bpp == 6 ? 3 : 4;
  const bool deep = bpp >= 6;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * bpp);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        const double v = c == 3 ? 0.5 + 0.5 * std::sin(0.1 * x + 0.05 * y)
                                : 0.5 + 0.45 * std::sin(0.07 * x * (c + 1) + 0.11 * y + index);
        uint8_t *p = pixels.data() + (static_cast<size_t>(y) * width + x) * bpp;
        if (deep) {
          const uint16_t value = static_cast<uint16_t>(std::lround(v * 65535));
          std::memcpy(p + 2 * c, &value, 2);
        } else {
          p[c] = static_cast<uint8_t>(std::lround(v * 255));
        }
      }
  return pixels;
}

// key=value of one stream as ffprobe prints them.
std::map<std::string, std::string> StreamFields(const std::string &path, const std::string &stream,
                                                const std::string &fields) {
  std::map<std::string, std::string> values;
  for (const std::string &line : zk::test::Lines(zk::test::Probe(
           "-count_frames -select_streams " + stream + " -show_entries stream=" + fields +
               " -of default=noprint_wrappers=1",
           path))) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// What the CLI says while decoding every stream of the file (nothing when it
// decodes without error).
std::string DecodeErrors(const std::string &path) {
  std::string output;
  const int status = zk::test::RunCommand(
      std::string(zk::test::FfmpegCli()) + " -nostdin -v error -i '" + path + "' -f null - 2>&1",
      &output);
  return status == 0 ? output : "exit status " + std::to_string(status) + ": " + output;
}

constexpr int kSoundFrames = 10007;
// The CLI's conversion to RGB, rounding exactly, chroma at full resolution.
const char *const kAccurateDecode = "scale=flags=accurate_rnd+full_chroma_int";

// Encodes `pictures` pictures of the pattern and, with sound, the tone.
void Encode(zk_encoder *encoder, const std::string &input, int width, int height, int pictures,
            bool video, bool sound) {
  for (int i = 0; video && i < pictures; ++i) {
    const std::vector<uint8_t> pixels = Pattern(input, width, height, i);
    ASSERT_EQ(zk_encode_picture(encoder, pixels.data(), width * BytesPerPixel(input), i), 1) << i;
  }
  if (sound) {
    const std::vector<float> tone = zk::test::Sine(kSoundFrames, 2, 440.0, 48000, 0.5f);
    ASSERT_EQ(zk_encode_audio(encoder, tone.data(), kSoundFrames), 1);
  }
}

struct Output {
  const char *file;
  EncoderOptions options;
  int width, height;
  const char *input;
  // ffprobe's codec_name, profile, pix_fmt, r_frame_rate, color_range,
  // color_space, color_primaries, color_transfer; null: no video stream.
  const char *video[8];
  const char *audio;  // codec_name; null: no audio stream
};

void PrintTo(const Output &o, std::ostream *os) { *os << o.file; }

class Outputs : public ::testing::TestWithParam<Output> {};

// 5 pictures (where there is video) and 10,007 frames of sound (where there
// is sound): each stream as asked, the frames all there, and the CLI decodes
// every stream without a word.
TEST_P(Outputs, ReadBackAsAsked) {
  const Output &o = GetParam();
  const std::string path = zk::test::FixturePath(std::string("out-") + o.file);
  std::remove(path.c_str());
  EncoderOptions options = o.options;
  options.insert(options.begin(), {{"width", std::to_string(o.width)},
                                   {"height", std::to_string(o.height)},
                                   {"input_format", o.input}});
  zk::EncoderHandle encoder = Start(path, options);
  ASSERT_NE(encoder, nullptr) << o.file;
  Encode(encoder.get(), o.input, o.width, o.height, 5, o.video[0] != nullptr, o.audio != nullptr);
  ASSERT_EQ(zk::FinishEncoder(encoder), 1);

  const int streams = (o.video[0] != nullptr) + (o.audio != nullptr);
  EXPECT_EQ(zk::test::Probe("-show_entries format=nb_streams -of csv=p=0", path),
            std::to_string(streams) + "\n");
  if (o.video[0] != nullptr) {
    const char *names[] = {"codec_name",  "profile",     "pix_fmt",         "r_frame_rate",
                           "color_range", "color_space", "color_primaries", "color_transfer"};
    std::map<std::string, std::string> fields =
        StreamFields(path, "v:0",
                     "codec_name,profile,pix_fmt,r_frame_rate,avg_frame_rate,color_range,color_"
                     "space,color_primaries,color_transfer,nb_read_frames");
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fields[names[i]], o.video[i]) << names[i];
    EXPECT_EQ(fields["avg_frame_rate"], o.video[3]);
    EXPECT_EQ(fields["nb_read_frames"], "5");
  }
  if (o.audio != nullptr) {
    std::map<std::string, std::string> fields =
        StreamFields(path, "a:0", "codec_name,sample_rate,channels");
    EXPECT_EQ(fields["codec_name"], o.audio);
    EXPECT_EQ(fields["sample_rate"], "48000");
    EXPECT_EQ(fields["channels"], "2");
  }
  EXPECT_EQ(DecodeErrors(path), "");
}

// MXF finds a ProRes picture's kind in the stream's profile, which prores_ks
// does not fill; each profile in turn (the CLI's demuxer gives these files no
// average rate, so they are not rows of the table above).
TEST(EncoderContainers, MxfHoldsProresOfEveryProfile) {
  const struct {
    const char *profile, *probed;
  } profiles[] = {{"proxy", "Proxy"}, {"lt", "LT"},     {"standard", "Standard"},
                  {"hq", "HQ"},       {"4444", "4444"}, {"4444xq", "XQ"}};
  for (const auto &p : profiles) {
    const std::string path = zk::test::FixturePath(std::string("prores-") + p.profile + ".mxf");
    zk::EncoderHandle encoder = Start(
        path,
        {{"width", "64"}, {"height", "48"}, {"video_codec", "prores"}, {"profile", p.profile}});
    ASSERT_NE(encoder, nullptr) << p.profile;
    Encode(encoder.get(), "rgba", 64, 48, 5, true, true);
    ASSERT_EQ(zk::FinishEncoder(encoder), 1) << p.profile << ": " << zk_last_error();
    std::map<std::string, std::string> fields =
        StreamFields(path, "v:0", "codec_name,profile,nb_read_frames");
    EXPECT_EQ(fields["codec_name"], "prores") << p.profile;
    EXPECT_EQ(fields["profile"], p.probed) << p.profile;
    EXPECT_EQ(fields["nb_read_frames"], "5") << p.profile;
    EXPECT_EQ(StreamFields(path, "a:0", "codec_name")["codec_name"], "pcm_s16le") << p.profile;
    EXPECT_EQ(DecodeErrors(path), "") << p.profile;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Encoder, Outputs,
    ::testing::Values(
        Output{"h264.mp4",
               {{"frame_rate", "30000/1001"}, {"color", "bt709"}, {"preset", "ultrafast"}},
               64,
               48,
               "rgba",
               {"h264", "Constrained Baseline", "yuv420p", "30000/1001", "tv", "bt709", "bt709",
                "bt709"},
               "aac"},
        Output{
            "h264-high.mov",
            {{"profile", "high"}, {"frame_rate", "24000/1001"}},
            64,
            48,
            "bgra",
            {"h264", "High", "yuv420p", "24000/1001", "tv", "smpte170m", "smpte170m", "smpte170m"},
            "aac"},
        Output{"h264.ts",
               {{"range", "pc"}, {"preset", "veryfast"}},
               64,
               48,
               "rgb24",
               // The H.264 decoder reports full-range 4:2:0 as yuvj420p.
               {"h264", "High", "yuvj420p", "25/1", "pc", "smpte170m", "smpte170m", "smpte170m"},
               "aac"},
        Output{"hevc.mp4",
               {{"video_codec", "hevc"}, {"audio_codec", "none"}, {"frame_rate", "50"}},
               64,
               48,
               "rgba",
               {"hevc", "Main", "yuv420p", "50/1", "tv", "smpte170m", "smpte170m", "smpte170m"},
               nullptr},
        Output{"hevc-10bit.mkv",
               {{"video_codec", "hevc"},
                {"pixel_format", "yuv420p10le"},
                {"color", "bt2020"},
                {"transfer", "smpte2084"}},
               64,
               48,
               "rgb48",
               {"hevc", "Main 10", "yuv420p10le", "25/1", "tv", "bt2020nc", "bt2020", "smpte2084"},
               "aac"},
        Output{"prores-proxy.mov",
               {{"video_codec", "prores"}, {"profile", "proxy"}, {"color", "bt709"}},
               64,
               48,
               "rgba",
               {"prores", "Proxy", "yuv422p10le", "25/1", "tv", "bt709", "bt709", "bt709"},
               "aac"},
        Output{"prores-lt.mov",
               {{"video_codec", "prores"}, {"profile", "lt"}, {"audio_codec", "pcm_s24le"}},
               64,
               48,
               "rgb48",
               {"prores", "LT", "yuv422p10le", "25/1", "tv", "smpte170m", "smpte170m", "smpte170m"},
               "pcm_s24le"},
        Output{"prores-standard.mov",
               {{"video_codec", "prores"}, {"profile", "standard"}, {"frame_rate", "30000/1001"}},
               64,
               48,
               "rgba",
               {"prores", "Standard", "yuv422p10le", "30000/1001", "tv", "smpte170m", "smpte170m",
                "smpte170m"},
               "aac"},
        Output{"prores-hq.mov",
               {{"video_codec", "prores"}, {"audio_codec", "pcm_s16le"}},
               64,
               48,
               "rgba",
               {"prores", "HQ", "yuv422p10le", "25/1", "tv", "smpte170m", "smpte170m", "smpte170m"},
               "pcm_s16le"},
        // The ProRes decoder gives 4444 pictures at 12 bits.
        Output{"prores-4444.mov",
               {{"video_codec", "prores"}, {"profile", "4444"}, {"color", "bt709"}},
               64,
               48,
               "rgba64",
               {"prores", "4444", "yuva444p12le", "25/1", "tv", "bt709", "bt709", "bt709"},
               "aac"},
        Output{
            "prores-4444xq.mkv",
            {{"video_codec", "prores"}, {"profile", "4444xq"}, {"audio_codec", "flac"}},
            64,
            48,
            "rgba",
            {"prores", "XQ", "yuva444p12le", "25/1", "tv", "smpte170m", "smpte170m", "smpte170m"},
            "flac"},
        Output{
            "dnxhr-lb.mov",
            {{"video_codec", "dnxhr"}, {"profile", "lb"}},
            256,
            128,
            "rgba",
            {"dnxhd", "DNXHR LB", "yuv422p", "25/1", "tv", "smpte170m", "smpte170m", "smpte170m"},
            "aac"},
        Output{"dnxhr-sq.mov",
               {{"video_codec", "dnxhr"}, {"profile", "sq"}, {"frame_rate", "24000/1001"}},
               256,
               128,
               "rgba",
               {"dnxhd", "DNXHR SQ", "yuv422p", "24000/1001", "tv", "smpte170m", "smpte170m",
                "smpte170m"},
               "aac"},
        Output{"dnxhr-hq.mxf",
               {{"color", "bt709"}, {"frame_rate", "25"}},
               256,
               128,
               "rgba",
               {"dnxhd", "DNXHR HQ", "yuv422p", "25/1", "tv", "bt709", "bt709", "bt709"},
               "pcm_s16le"},
        Output{"dnxhr-hqx.mov",
               {{"video_codec", "dnxhr"}, {"profile", "hqx"}, {"audio_codec", "pcm_s24le"}},
               256,
               128,
               "rgb48",
               {"dnxhd", "DNXHR HQX", "yuv422p10le", "25/1", "tv", "smpte170m", "smpte170m",
                "smpte170m"},
               "pcm_s24le"},
        Output{"dnxhr-444.mov",
               {{"video_codec", "dnxhr"}, {"profile", "444"}, {"color", "bt709"}},
               256,
               128,
               "rgb48",
               {"dnxhd", "DNXHR 444", "yuv444p10le", "25/1", "tv", "bt709", "bt709", "bt709"},
               "aac"},
        Output{"vp9.webm",
               {{"video:deadline", "realtime"}, {"video:cpu-used", "8"}},
               64,
               48,
               "rgba",
               {"vp9", "Profile 0", "yuv420p", "25/1", "tv", "smpte170m", "smpte170m", "smpte170m"},
               "opus"},
        Output{"vp9.mp4",
               {{"video_codec", "vp9"}, {"video:deadline", "realtime"}, {"color", "bt709"}},
               64,
               48,
               "rgba",
               {"vp9", "Profile 0", "yuv420p", "25/1", "tv", "bt709", "bt709", "bt709"},
               "aac"},
        Output{"av1.mkv",
               {{"video_codec", "av1"}, {"preset", "12"}, {"audio_codec", "opus"}},
               64,
               64,
               "rgba",
               {"av1", "Main", "yuv420p", "25/1", "tv", "smpte170m", "smpte170m", "smpte170m"},
               "opus"},
        // Below 64x64: libaom-av1.
        Output{"av1-small.webm",
               {{"video_codec", "av1"}, {"video:cpu-used", "8"}},
               32,
               24,
               "rgba",
               {"av1", "Main", "yuv420p", "25/1", "tv", "smpte170m", "smpte170m", "smpte170m"},
               "opus"},
        Output{
            "av1.mp4",
            {{"video_codec", "av1"}, {"preset", "12"}, {"frame_rate", "30000/1001"}},
            64,
            64,
            "rgba",
            {"av1", "Main", "yuv420p", "30000/1001", "tv", "smpte170m", "smpte170m", "smpte170m"},
            "aac"},
        Output{"ffv1.mkv",
               {{"video_codec", "ffv1"}, {"audio_codec", "flac"}},
               64,
               48,
               "rgba",
               {"ffv1", "unknown", "yuv444p", "25/1", "tv", "smpte170m", "smpte170m", "smpte170m"},
               "flac"},
        Output{"aac.m4a", {}, 64, 48, "rgba", {nullptr}, "aac"},
        Output{"opus.ogg", {}, 64, 48, "rgba", {nullptr}, "opus"},
        Output{"opus.webm", {{"video_codec", "none"}}, 64, 48, "rgba", {nullptr}, "opus"},
        Output{"flac.flac", {}, 64, 48, "rgba", {nullptr}, "flac"},
        Output{"pcm16.wav", {}, 64, 48, "rgba", {nullptr}, "pcm_s16le"},
        Output{"pcm24.wav", {{"audio_codec", "pcm_s24le"}}, 64, 48, "rgba", {nullptr}, "pcm_s24le"},
        Output{
            "pcmf32.wav", {{"audio_codec", "pcm_f32le"}}, 64, 48, "rgba", {nullptr}, "pcm_f32le"},
        Output{"pcm24.mkv",
               {{"video_codec", "none"}, {"audio_codec", "pcm_s24le"}},
               64,
               48,
               "rgba",
               {nullptr},
               "pcm_s24le"}),
    [](const ::testing::TestParamInfo<Output> &info) {
      std::string name = info.param.file;
      for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The samples of a file as the CLI decodes them at 48 kHz stereo.
std::vector<float> DecodedSound(const std::string &path) {
  return zk::test::CliSamples(path, 48000, 2);
}

// 10,007 frames given in ragged pieces (buffered to each codec's frame size)
// come back as exactly 10,007 from PCM and FLAC, and within the codec's
// priming (1024 for AAC, 312 for Opus, which the container's edit list or
// pre-skip mostly hides); PCM brings back the samples (32-bit float PCM the
// very floats).
TEST(EncoderSound, LastsTheSamplesGiven) {
  const struct {
    const char *file, *codec;
    int slack;  // frames the decoder may give beyond those sent
  } outputs[] = {{"sound.wav", "pcm_s16le", 0},    {"sound24.wav", "pcm_s24le", 0},
                 {"sound.flac", "flac", 0},        {"sound-flac.mkv", "flac", 0},
                 {"sound.m4a", "aac", 1024},       {"sound.ogg", "opus", 312},
                 {"sound.webm", "opus", 312},      {"sound-pcm.mov", "pcm_s16le", 0},
                 {"sound-f32.wav", "pcm_f32le", 0}};
  const std::vector<float> tone = zk::test::Sine(kSoundFrames, 2, 440.0, 48000, 0.5f);
  const int pieces[] = {1, 7, 999, 1024, 1023, 2048, 3};
  for (const auto &o : outputs) {
    const std::string path = zk::test::FixturePath(o.file);
    zk::EncoderHandle encoder = Start(path, {{"video_codec", "none"}, {"audio_codec", o.codec}});
    ASSERT_NE(encoder, nullptr) << o.file;
    int sent = 0;
    for (int i = 0; sent < kSoundFrames; ++i) {
      const int n = std::min(i < 7 ? pieces[i] : 4096, kSoundFrames - sent);
      ASSERT_EQ(zk_encode_audio(encoder.get(), tone.data() + 2 * sent, n), 1);
      sent += n;
    }
    ASSERT_EQ(zk::FinishEncoder(encoder), 1);
    const std::vector<float> decoded = DecodedSound(path);
    const int frames = static_cast<int>(decoded.size() / 2);
    EXPECT_GE(frames, kSoundFrames) << o.file;
    EXPECT_LE(frames, kSoundFrames + o.slack) << o.file;
    if (o.slack == 0 && frames == kSoundFrames) {
      const std::string codec = o.codec;
      const double quantum = codec == "pcm_f32le"   ? 0.0  // the very floats
                             : codec == "pcm_s24le" ? 1.0 / (1 << 23)
                                                    : 1.0 / 32768;
      double worst = 0;
      for (size_t i = 0; i < tone.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(decoded[i]) - tone[i]));
      EXPECT_LE(worst, quantum) << o.file << ": the samples came back in another order";
    }
  }
}

// Pictures at 30000/1001: frame k at exactly k x 1001 / 30000 s.
TEST(EncoderTimes, PicturesAtExactRationalTimes) {
  const std::string path = zk::test::FixturePath("times-ntsc.mov");
  zk::EncoderHandle encoder = Start(path, {{"width", "64"},
                                           {"height", "48"},
                                           {"frame_rate", "30000/1001"},
                                           {"audio_codec", "none"},
                                           {"preset", "ultrafast"}});
  ASSERT_NE(encoder, nullptr);
  for (int64_t pts : {0, 1, 2, 5, 6}) {
    const std::vector<uint8_t> pixels = Pattern("rgba", 64, 48, static_cast<int>(pts));
    ASSERT_EQ(zk_encode_picture(encoder.get(), pixels.data(), 64 * 4, pts), 1);
  }
  ASSERT_EQ(zk::FinishEncoder(encoder), 1);
  EXPECT_EQ(zk::test::Probe("-select_streams v -show_entries stream=time_base -of csv=p=0", path),
            "1/30000\n");
  std::vector<int64_t> pts = zk::test::ProbePts(path);
  EXPECT_EQ(pts, (std::vector<int64_t>{0, 1001, 2002, 5005, 6006}));
}

// Colour bars, converted with the BT.709 matrix (and with full range), come
// back from the CLI's decode (its scaler rounding exactly, chroma
// interpolated at full resolution) within two code values inside each bar.
TEST(EncoderColour, Bt709BarsComeBackWithinTwoCodeValues) {
  const int width = 128, height = 32, bar = width / 8;
  const uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                              {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memcpy(&rgb[(static_cast<size_t>(y) * width + x) * 3], bars[x / bar], 3);
  for (const char *range : {"tv", "pc"}) {
    const std::string path = zk::test::FixturePath(std::string("bars-709-") + range + ".mkv");
    zk::EncoderHandle encoder = Start(path, {{"width", std::to_string(width)},
                                             {"height", std::to_string(height)},
                                             {"input_format", "rgb24"},
                                             {"color", "bt709"},
                                             {"range", range},
                                             {"crf", "0"},
                                             {"preset", "ultrafast"},
                                             {"audio_codec", "none"}});
    ASSERT_NE(encoder, nullptr);
    ASSERT_EQ(zk_encode_picture(encoder.get(), rgb.data(), width * 3, 0), 1);
    ASSERT_EQ(zk::FinishEncoder(encoder), 1);
    std::vector<std::vector<uint8_t>> decoded =
        zk::test::CliFrames(path, kAccurateDecode, rgb.size(), 1);
    ASSERT_EQ(decoded.size(), 1u);
    int worst = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if (x % bar < 3 || x % bar >= bar - 3) continue;  // chroma spreads across a bar's edge
        for (int c = 0; c < 3; ++c) {
          const size_t i = (static_cast<size_t>(y) * width + x) * 3 + c;
          worst = std::max(worst, std::abs(decoded[0][i] - rgb[i]));
        }
      }
    EXPECT_LE(worst, 2) << range;
  }
}

// ProRes 4444 keeps the alpha of RGBA pictures: the CLI's RGBA decode is
// within two code values of the pictures given.
TEST(EncoderColour, Prores4444KeepsAlpha) {
  const int width = 64, height = 48;
  const std::string path = zk::test::FixturePath("alpha-4444.mov");
  zk::EncoderHandle encoder = Start(path, {{"width", std::to_string(width)},
                                           {"height", std::to_string(height)},
                                           {"video_codec", "prores"},
                                           {"profile", "4444xq"},
                                           {"color", "bt709"},
                                           {"audio_codec", "none"}});
  ASSERT_NE(encoder, nullptr);
  const std::vector<uint8_t> rgba = Pattern("rgba", width, height, 0);
  ASSERT_EQ(zk_encode_picture(encoder.get(), rgba.data(), width * 4, 0), 1);
  ASSERT_EQ(zk::FinishEncoder(encoder), 1);
  std::string raw;
  ASSERT_EQ(zk::test::CliConvert(path, "-frames:v 1 -f rawvideo -pix_fmt rgba", &raw), 0);
  ASSERT_EQ(raw.size(), rgba.size());
  int worst = 0, worst_alpha = 0;
  for (size_t i = 0; i < rgba.size(); ++i) {
    const int difference = std::abs(static_cast<uint8_t>(raw[i]) - rgba[i]);
    worst = std::max(worst, difference);
    if (i % 4 == 3) worst_alpha = std::max(worst_alpha, difference);
  }
  EXPECT_LE(worst, 2);
  EXPECT_LE(worst_alpha, 2);
  // The alpha is not flat: it was carried, not made opaque.
  std::set<uint8_t> alphas;
  for (size_t i = 3; i < raw.size(); i += 4) alphas.insert(static_cast<uint8_t>(raw[i]));
  EXPECT_GT(alphas.size(), 100u);
}

// A 16-bit grey ramp written at 10 bits (full range) keeps more than 8 bits:
// the CLI's rgb48le decode has over 900 distinct values (FFV1, lossless HEVC)
// where 8 bits give 256 at most.
TEST(EncoderColour, TenBitsFromRgb48KeepMoreThanEightBits) {
  const int width = 1024, height = 16;
  std::vector<uint8_t> ramp(static_cast<size_t>(width) * height * 6);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint16_t value = static_cast<uint16_t>(x * 65535 / (width - 1));
        std::memcpy(&ramp[(static_cast<size_t>(y) * width + x) * 6 + 2 * c], &value, 2);
      }
  // ProRes is limited range only: its 10 bits hold 877 greys.
  const struct {
    const char *file, *codec, *pixel_format, *range, *option, *value;
    size_t low, high;  // distinct values decoded
  } outputs[] = {
      {"ramp-ffv1-10.mkv", "ffv1", "yuv444p10le", "pc", "video:slicecrc", "1", 901, 1024},
      {"ramp-hevc-10.mkv", "hevc", "yuv420p10le", "pc", "video:x265-params", "lossless=1", 901,
       1024},
      {"ramp-prores-hq.mov", "prores", "yuv422p10le", "tv", "video:quant_mat", "hq", 800, 877},
      {"ramp-ffv1-8.mkv", "ffv1", "yuv444p", "pc", "video:slicecrc", "1", 1, 256}};
  for (const auto &o : outputs) {
    const std::string path = zk::test::FixturePath(o.file);
    zk::EncoderHandle encoder = Start(path, {{"width", std::to_string(width)},
                                             {"height", std::to_string(height)},
                                             {"input_format", "rgb48"},
                                             {"video_codec", o.codec},
                                             {"pixel_format", o.pixel_format},
                                             {"range", o.range},
                                             {o.option, o.value},
                                             {"audio_codec", "none"}});
    ASSERT_NE(encoder, nullptr) << o.file;
    ASSERT_EQ(zk_encode_picture(encoder.get(), ramp.data(), width * 6, 0), 1);
    ASSERT_EQ(zk::FinishEncoder(encoder), 1);
    std::string raw;
    ASSERT_EQ(zk::test::CliConvert(path, "-frames:v 1 -f rawvideo -pix_fmt rgb48le", &raw), 0);
    ASSERT_EQ(raw.size(), ramp.size()) << o.file;
    std::set<uint16_t> values;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
      uint16_t value;
      std::memcpy(&value, raw.data() + i, 2);
      values.insert(value);
    }
    EXPECT_GE(values.size(), o.low) << o.file;
    EXPECT_LE(values.size(), o.high) << o.file;
  }
}

// zk_encoder_start's refusals: the reason and every setting given, no file
// left, and the settings kept for another try.
TEST(EncoderStart, RefusalsNameTheReasonAndTheSettings) {
  const std::string blocker = zk::test::FixturePath("start-not-a-directory");
  std::ofstream(blocker) << "x";
  const struct {
    std::string path;
    EncoderOptions options;
    std::string message;
  } refused[] = {
      {"start-no-size.mp4",
       {{"height", "48"}},
       "zk_encoder_start: width is not set (h264 video); settings: height=48\n"},
      {"start-unknown.zzq",
       {{"width", "64"}, {"height", "48"}},
       "FFmpeg has no container for the name"},
      {"start-nothing.h264", {{"video_codec", "none"}}, "nothing to write"},
      {"start-no-maxrate.mp4",
       {{"width", "64"}, {"height", "48"}, {"bufsize", "1M"}},
       "bufsize needs maxrate as well"},
      {"start-profile.mp4",
       {{"width", "64"}, {"height", "48"}, {"profile", "nonsense"}},
       "zk_encoder_start: the libx264 encoder refused the settings width=64, height=48, "
       "profile=nonsense\n"},
      {"start-option.mp4",
       {{"width", "64"}, {"height", "48"}, {"video:no-such-option", "1"}},
       "zk_encoder_start: the libx264 encoder has no option 'no-such-option'\n"},
      {"start-audio-option.mp4",
       {{"width", "64"}, {"height", "48"}, {"audio:nope", "1"}},
       "zk_encoder_start: the aac encoder has no option 'nope'\n"},
      {"start-muxer-option.mp4",
       {{"width", "64"}, {"height", "48"}, {"container:nope", "1"}},
       "zk_encoder_start: the 'mp4' container has no option 'nope'\n"},
      {"start-preset.mov",
       {{"width", "64"}, {"height", "48"}, {"video_codec", "prores"}, {"preset", "fast"}},
       "prores_ks has no presets"},
      {"start-dnxhr-small.mov",
       {{"width", "64"}, {"height", "48"}, {"video_codec", "dnxhr"}},
       "zk_encoder_start: the dnxhd encoder refused the settings width=64, height=48, "
       "video_codec=dnxhr\n"},
      {"start-x264-10.mp4",
       {{"width", "64"}, {"height", "48"}, {"pixel_format", "yuva420p"}},
       "libx264 does not write yuva420p"},
      {"start-opus-rate.webm",
       {{"width", "64"}, {"height", "48"}, {"sample_rate", "44100"}},
       "libopus does not take 44100 Hz"},
      {blocker + "/out.mp4", {{"width", "64"}, {"height", "48"}}, "Could not open '" + blocker},
  };
  for (const auto &r : refused) {
    const std::string path = r.path[0] == '/' ? r.path : zk::test::FixturePath(r.path);
    std::remove(path.c_str());
    zk::EncoderHandle encoder(zk_encoder_create(path.c_str()));
    ASSERT_NE(encoder, nullptr);
    for (const auto &o : r.options)
      ASSERT_EQ(zk_encoder_set(encoder.get(), o.first.c_str(), o.second.c_str()), 1) << o.first;
    zk::test::LogCapture log(16);
    EXPECT_EQ(zk_encoder_start(encoder.get()), -1) << r.path;
    EXPECT_TRUE(log.Contains(r.message, 16)) << r.path << " wanted: " << r.message;
    // The reason for zk_last_error names the call and says the same.
    std::string reason = r.message;
    if (reason.back() == '\n') reason.pop_back();
    if (reason.rfind("zk_encoder_start: ", 0) == 0) reason = reason.substr(18);
    EXPECT_THAT(zk_last_error(), ::testing::StartsWith("zk_encoder_start: ")) << r.path;
    EXPECT_THAT(zk_last_error(), ::testing::HasSubstr(reason)) << r.path;
    EXPECT_EQ(zk_encode_picture(encoder.get(), "x", 4, 0), -1);
    EXPECT_EQ(zk::FinishEncoder(encoder), 1);
    EXPECT_FALSE(std::ifstream(path).good()) << path << " was left behind";
  }
  // Settings survive a refused start: given the missing one, it starts.
  const std::string path = zk::test::FixturePath("start-retry.mp4");
  zk::EncoderHandle encoder(zk_encoder_create(path.c_str()));
  ASSERT_EQ(zk_encoder_set(encoder.get(), "height", "48"), 1);
  ASSERT_EQ(zk_encoder_set(encoder.get(), "preset", "ultrafast"), 1);
  EXPECT_EQ(zk_encoder_start(encoder.get()), -1);
  ASSERT_EQ(zk_encoder_set(encoder.get(), "width", "64"), 1);
  ASSERT_EQ(zk_encoder_start(encoder.get()), 1);
  Encode(encoder.get(), "rgba", 64, 48, 2, true, true);
  ASSERT_EQ(zk::FinishEncoder(encoder), 1);
  EXPECT_EQ(zk::test::ProbePts(path).size(), 2u);
}

// What the host did not give is decided at start, and zk_encoder_get says
// what: the container's codecs, the codec's pixel format, the colour by the
// picture's height, the rates; before the start only what was given.
TEST(EncoderStart, DecidedSettingsAreReported) {
  const struct {
    const char *file;
    EncoderOptions options;
    std::map<std::string, std::string> decided;
  } cases[] = {
      {"decided.webm",
       {{"width", "64"}, {"height", "48"}},
       {{"container", "webm"},
        {"video_codec", "vp9"},
        {"video_encoder", "libvpx-vp9"},
        {"pixel_format", "yuv420p"},
        {"frame_rate", "25"},
        {"matrix", "smpte170m"},
        {"range", "tv"},
        {"crf", "31"},
        {"audio_codec", "opus"},
        {"sample_rate", "48000"},
        {"channels", "2"},
        {"audio_bitrate", "128000"},
        {"audio_frame_size", "960"},
        {"preset", ""}}},
      {"decided-hd.mov",
       {{"width", "1279"}, {"height", "720"}, {"video_codec", "prores"}, {"channels", "6"}},
       {{"container", "mov"},
        {"pixel_format", "yuv422p10le"},
        {"profile", "hq"},
        {"coded_width", "1280"},
        {"matrix", "bt709"},
        {"transfer", "bt709"},
        {"crf", ""},
        {"audio_codec", "aac"},
        {"audio_bitrate", "384000"},
        {"audio_frame_size", "1024"}}},
      {"decided.wav", {}, {{"video_codec", "none"}, {"audio_codec", "pcm_s16le"}, {"width", ""}}},
  };
  for (const auto &c : cases) {
    const std::string path = zk::test::FixturePath(c.file);
    zk::EncoderHandle encoder(zk_encoder_create(path.c_str()));
    for (const auto &o : c.options)
      ASSERT_EQ(zk_encoder_set(encoder.get(), o.first.c_str(), o.second.c_str()), 1);
    if (!c.options.empty()) {
      EXPECT_STREQ(zk_encoder_get(encoder.get(), c.options[0].first.c_str()),
                   c.options[0].second.c_str());
    }
    EXPECT_STREQ(zk_encoder_get(encoder.get(), "pixel_format"), "") << "decided before start";
    ASSERT_EQ(zk_encoder_start(encoder.get()), 1) << c.file;
    for (const auto &d : c.decided) {
      const char *value = zk_encoder_get(encoder.get(), d.first.c_str());
      ASSERT_NE(value, nullptr) << d.first;
      EXPECT_EQ(value, d.second) << c.file << " " << d.first;
    }
    zk::test::LogCapture log(16);
    EXPECT_EQ(zk_encoder_get(encoder.get(), "colour"), nullptr);
    EXPECT_TRUE(log.Contains("zk_encoder_get: unknown key 'colour'", 16));
    EXPECT_EQ(zk_encoder_get(encoder.get(), nullptr), nullptr);
    ASSERT_EQ(zk::FinishEncoder(encoder), 1);
  }
  int32_t frame_size = 0;
  const std::string design = zk::test::FixturePath("decided-design.mp4");
  zk::EncoderHandle encoder(zk_init_encoder(design.c_str(), ZK_CODEC_HEVC, 64, 48, 29.97f, 1, 44100,
                                            96000, 0, 28, nullptr, nullptr, "ultrafast",
                                            &frame_size));
  ASSERT_NE(encoder, nullptr);
  for (const auto &d : std::map<std::string, std::string>{{"video_codec", "hevc"},
                                                          {"frame_rate", "2997000/100000"},
                                                          {"matrix", "smpte170m"},
                                                          {"channels", "1"},
                                                          {"audio_frame_size", "1024"}})
    EXPECT_STREQ(zk_encoder_get(encoder.get(), d.first.c_str()), d.second.c_str()) << d.first;
  ASSERT_EQ(zk::FinishEncoder(encoder), 1);
  EXPECT_EQ(zk_encoder_get(nullptr, "width"), nullptr);
}

// Calls that do not fit the encoder's state or its streams are refused with
// a line naming the call; the file stays finishable.
TEST(EncoderCalls, OutOfOrderOrWrongCallsAreRefused) {
  const std::string never = zk::test::FixturePath("calls-never-started.mp4");
  std::remove(never.c_str());
  zk::EncoderHandle unstarted(zk_encoder_create(never.c_str()));
  zk::test::LogCapture log(16);
  const std::vector<uint8_t> rgba = Pattern("rgba", 64, 48, 0);
  const std::vector<float> tone = zk::test::Sine(100, 2, 440.0, 48000, 0.5f);
  EXPECT_EQ(zk_encode_picture(unstarted.get(), rgba.data(), 256, 0), -1);
  EXPECT_EQ(zk_encode_audio(unstarted.get(), tone.data(), 100), -1);
  EXPECT_TRUE(
      log.Contains("zk_encode_picture: the encoder has not started (zk_encoder_start)\n", 16));
  EXPECT_EQ(zk::FinishEncoder(unstarted), 1);
  EXPECT_FALSE(std::ifstream(never).good()) << "an encoder never started wrote a file";

  const std::string path = zk::test::FixturePath("calls.mp4");
  zk::EncoderHandle encoder =
      Start(path, {{"width", "64"}, {"height", "48"}, {"preset", "ultrafast"}});
  ASSERT_NE(encoder, nullptr);
  void *const handle = encoder.get();
  const struct {
    std::function<int32_t()> call;
    const char *reason;  // for zk_last_error, as logged after the call's name
  } calls[] = {
      {[&] { return zk_encoder_set(handle, "width", "32"); },
       "zk_encoder_set: width: the encoder has started; its settings can no longer change"},
      {[&] { return zk_encoder_start(handle); },
       "zk_encoder_start: the encoder has started already"},
      {[&] { return zk_encode_at(handle, rgba.data(), 0, nullptr, 0); },
       "zk_encode_at: the encoder was made by zk_encoder_create: give it pictures with "
       "zk_encode_picture and sound with zk_encode_audio"},
      {[&] { return zk_encode_picture(handle, nullptr, 256, 0); }, "zk_encode_picture: no pixels"},
      {[&] { return zk_encode_picture(handle, rgba.data(), 255, 0); },
       "zk_encode_picture: stride 255 is shorter than a row of 64 rgba pixels (256 bytes)"},
      {[&] { return zk_encode_audio(handle, tone.data(), -1); },
       "zk_encode_audio: frames must not be negative, not -1"},
      {[&] { return zk_encode_audio(handle, nullptr, 10); },
       "zk_encode_audio: no samples for 10 frames"},
      {[&] { return zk_encoder_get(handle, "colour") != nullptr ? 1 : -1; },
       "zk_encoder_get: unknown key 'colour'"},
  };
  for (const auto &c : calls) {
    EXPECT_EQ(c.call(), -1) << c.reason;
    EXPECT_TRUE(log.Contains(c.reason, 16)) << c.reason;
    // Each refusal's own reason, for zk_last_error.
    EXPECT_STREQ(zk_last_error(), c.reason);
  }
  EXPECT_EQ(zk_encode_audio(encoder.get(), nullptr, 0), 1);  // nothing to take
  ASSERT_EQ(zk_encode_picture(encoder.get(), rgba.data(), 256, 3), 1);
  EXPECT_EQ(zk_encode_picture(encoder.get(), rgba.data(), 256, 3), -1);
  EXPECT_TRUE(log.Contains(
      "zk_encode_picture: picture time 3 is not after the previous picture's 3; nothing was "
      "written for this call\n",
      16));
  // Rows further apart than they are long.
  std::vector<uint8_t> padded(64 * 48 * 4 + 48 * 16, 0);
  for (int y = 0; y < 48; ++y) std::memcpy(&padded[y * 272], &rgba[y * 256], 256);
  ASSERT_EQ(zk_encode_picture(encoder.get(), padded.data(), 272, 4), 1);
  ASSERT_EQ(zk::FinishEncoder(encoder), 1);
  EXPECT_EQ(zk::test::ProbePts(path).size(), 2u);

  const std::string sound_only = zk::test::FixturePath("calls-sound.m4a");
  zk::EncoderHandle audio = Start(sound_only, {});
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(zk_encode_picture(audio.get(), rgba.data(), 256, 0), -1);
  EXPECT_TRUE(log.Contains("zk_encode_picture: the output has no video stream", 16));
  ASSERT_EQ(zk::FinishEncoder(audio), 1);
  const std::string picture_only = zk::test::FixturePath("calls-pictures.mp4");
  zk::EncoderHandle video =
      Start(picture_only, {{"width", "64"}, {"height", "48"}, {"audio_codec", "none"}});
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(zk_encode_audio(video.get(), tone.data(), 100), -1);
  EXPECT_TRUE(log.Contains("zk_encode_audio: the output has no audio stream", 16));
  ASSERT_EQ(zk::FinishEncoder(video), 1);
  EXPECT_STREQ(zk_last_error(), "zk_encode_audio: the output has no audio stream");
  EXPECT_EQ(zk_encoder_create(nullptr), nullptr);
  EXPECT_STREQ(zk_last_error(), "zk_encoder_create: no output file name");
  EXPECT_EQ(zk_encoder_start(nullptr), -1);
  EXPECT_STREQ(zk_last_error(), "zk_encoder_start: no encoder");
  EXPECT_EQ(zk_encode_picture(nullptr, rgba.data(), 256, 0), -1);
  EXPECT_STREQ(zk_last_error(), "zk_encode_picture: no encoder");
  EXPECT_EQ(zk_encode_audio(nullptr, tone.data(), 1), -1);
  EXPECT_STREQ(zk_last_error(), "zk_encode_audio: no encoder");
}

// SVT-AV1 waits forever for a first picture when drained or closed without
// one: an output with none, and a start that fails once the encoder is open
// (a file that cannot be created), end all the same.
TEST(EncoderCalls, AnAv1EncoderGivenNoPictureEnds) {
  const EncoderOptions av1 = {
      {"video_codec", "av1"}, {"width", "64"}, {"height", "64"}, {"preset", "12"}};
  const std::string path = zk::test::FixturePath("av1-no-picture.mkv");
  EncoderOptions with_sound = av1;
  with_sound.push_back({"audio_codec", "opus"});
  zk::EncoderHandle encoder = Start(path, with_sound);
  ASSERT_NE(encoder, nullptr);
  EXPECT_STREQ(zk_encoder_get(encoder.get(), "video_encoder"), "libsvtav1");
  const std::vector<float> tone = zk::test::Sine(4800, 2, 440.0, 48000, 0.5f);
  ASSERT_EQ(zk_encode_audio(encoder.get(), tone.data(), 4800), 1);
  ASSERT_EQ(zk::FinishEncoder(encoder), 1);
  EXPECT_TRUE(zk::test::ProbePts(path).empty()) << "a picture no host gave was written";

  zk::EncoderHandle unwritable = zk::EncoderHandle(zk_encoder_create("/no-such-dir/av1.mkv"));
  for (const auto &o : av1)
    ASSERT_EQ(zk_encoder_set(unwritable.get(), o.first.c_str(), o.second.c_str()), 1);
  zk::test::LogCapture log(16);
  EXPECT_EQ(zk_encoder_start(unwritable.get()), -1);
  EXPECT_EQ(zk::FinishEncoder(unwritable), 1);
}

std::string FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The pictures converted on the pool beside the host make the very file that
// converting each one in its call makes (one worker: no queue at all). The
// encoders here give the same bytes for the same pictures; libx264 does not
// once libx265 has run in the same process, whatever feeds it.
TEST(EncoderQueue, FilesAreTheSameBytesForAnyWorkerCount) {
  const struct {
    const char *codec, *file;
  } outputs[] = {{"ffv1", "queue-ffv1.nut"}, {"prores", "queue-prores.mov"}};
  for (const auto &o : outputs) {
    std::string first;
    for (int32_t workers : {1, 2, 8, 0}) {
      zk::test::WorkerCountScope scope(workers);
      const std::string path = zk::test::FixturePath(o.file);
      zk::EncoderHandle encoder = Start(path, {{"width", "322"},
                                               {"height", "242"},
                                               {"video_codec", o.codec},
                                               {"audio_codec", "none"},
                                               {"threads", "1"},
                                               {"container:fflags", "+bitexact"},
                                               {"input_format", "rgb48"}});
      ASSERT_NE(encoder, nullptr);
      Encode(encoder.get(), "rgb48", 322, 242, 12, true, false);
      ASSERT_EQ(zk::FinishEncoder(encoder), 1);
      const std::string bytes = FileBytes(path);
      ASSERT_GT(bytes.size(), 1000u);
      if (first.empty()) first = bytes;
      EXPECT_TRUE(bytes == first) << o.codec << " with " << workers << " workers";
    }
  }
}

// A packet the sender cannot write (a full disk) is reported by the host's
// next call, or by zk_finish_encode, with its reason; with one worker the
// call that encodes the picture says so itself.
TEST(EncoderQueue, FailuresOnThePoolComeBackThroughTheHostsCalls) {
  // A link to a device that is always full: removing the link on failure
  // leaves the device alone.
  const std::string path = zk::test::FixturePath("queue-full-disk.mkv");
  std::remove(path.c_str());
  ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
  const std::vector<uint8_t> noise = [] {
    std::vector<uint8_t> pixels(size_t{256} * 256 * 4);
    uint32_t state = 12345;
    for (uint8_t &p : pixels)
      p = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    return pixels;
  }();
  for (int32_t workers : {1, 4}) {
    zk::test::WorkerCountScope scope(workers);
    zk::test::LogCapture log(16);
    zk::EncoderHandle encoder = Start(path, {{"width", "256"},
                                             {"height", "256"},
                                             {"video_codec", "ffv1"},
                                             {"audio_codec", "none"},
                                             {"threads", "1"}});
    ASSERT_NE(encoder, nullptr) << zk_last_error();
    int32_t result = 1;
    int64_t pts = 0;
    for (; pts < 40 && result == 1; ++pts)
      result = zk_encode_picture(encoder.get(), noise.data(), 256 * 4, pts);
    EXPECT_EQ(result, -1) << workers << " workers: a full disk went unreported";
    EXPECT_LT(pts, 40) << workers;
    EXPECT_THAT(zk_last_error(), ::testing::HasSubstr("No space left on device")) << workers;
    if (workers > 1) {
      EXPECT_THAT(zk_last_error(),
                  ::testing::StartsWith("zk_encode_picture: an earlier picture was not written: "));
    }
    EXPECT_EQ(zk::FinishEncoder(encoder), -1);
    EXPECT_THAT(zk_last_error(), ::testing::HasSubstr("No space left on device")) << workers;
  }
  std::remove(path.c_str());
}

}  // namespace
