// The encoder: containers and streams, time stamps, audio blocks, failures,
// and pictures and samples that survive a round trip through a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "encode/encoder.h"
#include "support/audio_signals.h"
#include "support/decoding.h"
#include "support/failure_table.h"
#include "support/ffmpeg_cli.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/picture_compare.h"
#include "support/worker_scope.h"
#include "zk.hpp"

namespace {

// What zk_init_encoder is given: 64 x 48 H.264 (choice 0; 1 is HEVC) at
// 25 fps with 48 kHz stereo sound, crf 23, libx264's "ultrafast".
struct Settings {
  int32_t choice = 0, width = 64, height = 48;
  float frame_rate = 25.0f;
  int32_t channels = 2, sample_rate = 48000, crf = 23;
  const char *profile = nullptr, *preset = "ultrafast";
};

zk::EncoderHandle OpenEncoder(const std::string &path, const Settings &s, int32_t *frame_size) {
#if defined(__SANITIZE_ADDRESS__)
  // libx265 keeps a few blocks of every encoder it opens (an open and close
  // with no pictures leaks them too): the leak checker ignores what is
  // allocated while an HEVC encoder is set up.
  struct LeakScope {
    bool on;
    explicit LeakScope(bool hevc) : on(hevc) {
      if (on) __lsan_disable();
    }
    ~LeakScope() {
      if (on) __lsan_enable();
    }
  } scope(s.choice == 1);
#endif
  return zk::EncoderHandle(zk_init_encoder(path.c_str(), s.choice, s.width, s.height, s.frame_rate,
                                           s.channels, s.sample_rate, 128000, 400000, s.crf,
                                           s.profile, nullptr, s.preset, frame_size));
}

// A moving colour pattern, smooth enough that 4:2:0 chroma loses little.
std::vector<uint8_t> Picture(int width, int height, int index) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>((x * 255) / std::max(width - 1, 1));
      p[1] = static_cast<uint8_t>((y * 255) / std::max(height - 1, 1));
      p[2] = static_cast<uint8_t>((128 + 8 * index + x / 2 + y / 2) & 0xff);
      p[3] = 255;
    }
  return rgba;
}

// `blocks` interleaved blocks of a 440 Hz sine at half scale on every
// channel, continuing from frame `first`.
std::vector<float> Tone(int frame_size, int blocks, int channels, int rate, int64_t first = 0) {
  return zk::test::Sine(static_cast<int64_t>(frame_size) * blocks, channels, 440.0, rate, 0.5f,
                        first);
}

const double kAacSineError = 0.05;     // relative RMS error of a 128 kb/s AAC tone
const double kLossless420Psnr = 35.0;  // crf 0 loses only the 4:2:0 chroma detail
// The CLI's conversion to RGB, rounding exactly, chroma at full resolution.
const char *const kAccurateDecode = "scale=flags=accurate_rnd+full_chroma_int";

// Relative RMS error of the decoded sound of a clip made with 40 blocks of
// the 1024-frame stereo 440 Hz sine, against that sine, over interleaved
// samples [4096, 36 * 1024 * 2): clear of the start and the end of the track.
double SentSineError(const float *decoded) {
  std::vector<float> sent = Tone(1024, 40, 2, 48000);
  double error = 0, power = 0;
  for (size_t i = 4096; i < 36 * 1024 * 2; ++i) {
    error += (decoded[i] - sent[i]) * (decoded[i] - sent[i]);
    power += sent[i] * sent[i];
  }
  return std::sqrt(error / power);
}

std::vector<double> PacketTimes(const std::string &path, const char *stream) {
  std::vector<double> times;
  for (const std::string &line : zk::test::Lines(zk::test::Probe(
           std::string("-select_streams ") + stream + " -show_entries packet=pts_time -of csv=p=0",
           path)))
    times.push_back(std::stod(line));
  std::sort(times.begin(), times.end());
  return times;
}

int PacketCount(const std::string &path) {
  return static_cast<int>(
      zk::test::Lines(zk::test::Probe("-show_entries packet=size -of csv=p=0", path)).size());
}

// The round trips' settings: 96 x 64 at crf 0.
Settings Lossless() {
  Settings s;
  s.width = 96;
  s.height = 64;
  s.crf = 0;
  return s;
}

// Encodes `pictures` pictures and `blocks` audio blocks (one block per call
// after each picture while any are left) and finishes the file.
void EncodeClip(const std::string &path, const Settings &s, int pictures, int blocks) {
  int32_t frame_size = -1;
  zk::EncoderHandle encoder = OpenEncoder(path, s, &frame_size);
  ASSERT_NE(encoder, nullptr);
  int64_t written = 0;
  for (int i = 0; i < std::max(pictures, blocks); ++i) {
    std::vector<uint8_t> rgba = Picture(s.width, s.height, i);
    std::vector<float> audio;
    if (i < blocks) audio = Tone(frame_size, 1, s.channels, s.sample_rate, written);
    ASSERT_EQ(zk_encode_at(encoder.get(), i < pictures ? rgba.data() : nullptr, i,
                           i < blocks ? audio.data() : nullptr, 1),
              1);
    if (i < blocks) written += frame_size;
  }
  ASSERT_EQ(zk::FinishEncoder(encoder), 1);
}

struct ContainerCase {
  const char *name;
  int32_t choice;
  const char *format;   // ffprobe's format_name
  const char *streams;  // ffprobe "index,codec_name,codec_tag_string" lines
  int32_t frame_size;
  bool mpeg_message;
};

// Names the case in test listings (gtest would otherwise dump the record's
// bytes, padding included).
void PrintTo(const ContainerCase &c, std::ostream *os) { *os << c.name; }

class Container : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(Container, StreamsAndFrameSize) {
  const ContainerCase &c = GetParam();
  zk::test::LogCapture log(32);
  std::string path = zk::test::FixturePath(std::string("enc_container_") + c.name);
  std::remove(path.c_str());
  Settings s;
  s.choice = c.choice;
  int32_t frame_size = -1;
  zk::EncoderHandle encoder = OpenEncoder(path, s, &frame_size);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(frame_size, c.frame_size);
  auto *record = static_cast<zk::encode::zk_encoder_context *>(encoder.get());
  EXPECT_EQ(record->has_audio, c.frame_size != 0 ? 1 : 0);
  std::vector<uint8_t> rgba = Picture(s.width, s.height, 0);
  std::vector<float> audio = Tone(std::max(frame_size, 1), 1, s.channels, s.sample_rate);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(zk_encode_at(encoder.get(), rgba.data(), i, frame_size ? audio.data() : nullptr, 1),
              1);
  ASSERT_EQ(zk::FinishEncoder(encoder), 1);
  EXPECT_EQ(log.Contains("Could not deduce output format from file extension: using MPEG.\n", 16),
            c.mpeg_message);
  // av_dump_format describes the output at info level.
  EXPECT_TRUE(log.Contains("Output #0", 32));
  std::string format =
      zk::test::Probe("-show_entries format=format_name -of default=nw=1:nk=1", path);
  EXPECT_EQ(format, std::string(c.format) + "\n");
  EXPECT_EQ(
      zk::test::Probe("-show_entries stream=index,codec_name,codec_tag_string -of csv=p=0", path),
      c.streams);
}

INSTANTIATE_TEST_SUITE_P(
    Encoder, Container,
    ::testing::Values(ContainerCase{"h264.mp4", 0, "mov,mp4,m4a,3gp,3g2,mj2",
                                    "0,h264,avc1\n1,aac,mp4a\n", 1024, false},
                      ContainerCase{"hevc.mp4", 1, "mov,mp4,m4a,3gp,3g2,mj2",
                                    "0,hevc,hvc1\n1,aac,mp4a\n", 1024, false},
                      ContainerCase{"h264.mkv", 0, "matroska,webm",
                                    "0,h264,[0][0][0][0]\n1,aac,[0][0][0][0]\n", 1024, false},
                      // An unknown extension falls back to an MPEG program stream,
                      // which cannot carry AAC: video only.
                      ContainerCase{"unknown.zzq", 0, "mpeg", "0,h264,[0][0][0][0]\n", 0, true},
                      // The raw H.264 container has no default audio codec: no audio stream.
                      ContainerCase{"raw.h264", 0, "h264", "0,h264,[0][0][0][0]\n", 0, false}),
    [](const ::testing::TestParamInfo<ContainerCase> &info) {
      std::string name = info.param.name;
      for (char &ch : name)
        if (ch == '.') ch = '_';
      return name;
    });

TEST(Encoder, VideoTimeBaseFromFrameRate) {
  struct Case {
    float frame_rate;
    int den;                // 100000 / den seconds per frame
    const char *file_rate;  // ffprobe's r_frame_rate, reduced
  };
  for (const Case &c : {Case{25.0f, 2500000, "25/1\n"}, Case{29.97f, 2997000, "2997/100\n"},
                        Case{23.976f, 2397600, "2997/125\n"}}) {
    std::string path = zk::test::FixturePath("enc_timebase.mp4");
    Settings s;
    s.frame_rate = c.frame_rate;
    zk::EncoderHandle encoder = OpenEncoder(path, s, nullptr);
    ASSERT_NE(encoder, nullptr);
    auto *record = static_cast<zk::encode::zk_encoder_context *>(encoder.get());
    EXPECT_EQ(record->video.codec->time_base.num, 100000) << c.frame_rate;
    EXPECT_EQ(record->video.codec->time_base.den, c.den) << c.frame_rate;
    std::vector<uint8_t> rgba = Picture(s.width, s.height, 0);
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(zk_encode_at(encoder.get(), rgba.data(), i, nullptr, 0), 1);
    ASSERT_EQ(zk::FinishEncoder(encoder), 1);
    EXPECT_EQ(
        zk::test::Probe("-select_streams v -show_entries stream=r_frame_rate -of csv=p=0", path),
        c.file_rate);
  }
}

TEST(Encoder, PacketTimesFollowPtsAndSampleCount) {
  std::string path = zk::test::FixturePath("enc_times.mp4");
  Settings s;
  int32_t frame_size = 0;
  zk::EncoderHandle encoder = OpenEncoder(path, s, &frame_size);
  ASSERT_NE(encoder, nullptr);
  ASSERT_EQ(frame_size, 1024);
  auto *record = static_cast<zk::encode::zk_encoder_context *>(encoder.get());
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> rgba = Picture(s.width, s.height, i);
    ASSERT_EQ(zk_encode_at(encoder.get(), rgba.data(), i, nullptr, 0), 1);
  }
  std::vector<float> audio = Tone(frame_size, 3, s.channels, s.sample_rate);
  ASSERT_EQ(zk_encode_at(encoder.get(), nullptr, 0, audio.data(), 3), 1);
  EXPECT_EQ(record->audio_samples_written, 3072);
  // The last block sent went out with time stamp 2048.
  EXPECT_EQ(record->audio.frame->pts, 2048);
  ASSERT_EQ(zk::FinishEncoder(encoder), 1);

  std::vector<double> video = PacketTimes(path, "v");
  ASSERT_EQ(video.size(), 3u);
  const double kTimeStampSlack = 1e-6;  // ffprobe prints six decimals
  EXPECT_NEAR(video[0], 0.0, kTimeStampSlack);
  EXPECT_NEAR(video[1], 0.04, kTimeStampSlack);
  EXPECT_NEAR(video[2], 0.08, kTimeStampSlack);
  // Three blocks plus the encoder's priming block, 1024 samples apart.
  std::vector<double> sound = PacketTimes(path, "a");
  ASSERT_EQ(sound.size(), 4u);
  for (size_t i = 1; i < sound.size(); ++i)
    EXPECT_NEAR(sound[i] - sound[i - 1], 1024.0 / 48000, kTimeStampSlack);
  EXPECT_EQ(zk::test::Probe("-select_streams a -show_entries stream=duration_ts -of csv=p=0", path),
            "3072\n");
}

TEST(Encoder, CallsWithOneOrNoMedia) {
  zk::test::LogCapture log(16);
  std::string path = zk::test::FixturePath("enc_calls.mp4");
  Settings s;
  int32_t frame_size = 0;
  zk::EncoderHandle encoder = OpenEncoder(path, s, &frame_size);
  ASSERT_NE(encoder, nullptr);
  std::vector<uint8_t> rgba = Picture(s.width, s.height, 0);
  std::vector<float> audio = Tone(frame_size, 2, s.channels, s.sample_rate);
  EXPECT_EQ(zk_encode_at(encoder.get(), nullptr, 0, nullptr, 0), 1);       // nothing at all
  EXPECT_EQ(zk_encode_at(encoder.get(), nullptr, 0, audio.data(), 0), 1);  // zero blocks
  EXPECT_EQ(zk_encode_at(encoder.get(), nullptr, 0, audio.data(), -3), 1);
  EXPECT_EQ(static_cast<zk::encode::zk_encoder_context *>(encoder.get())->audio_samples_written, 0);
  EXPECT_EQ(zk_encode_at(encoder.get(), nullptr, 0, audio.data(), 2), 1);  // audio only
  EXPECT_EQ(zk_encode_at(encoder.get(), rgba.data(), 0, nullptr, 5), 1);   // video only
  EXPECT_EQ(zk_encode_at(encoder.get(), rgba.data(), 1, nullptr, 0), 1);
  EXPECT_EQ(zk::FinishEncoder(encoder), 1);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(PacketTimes(path, "v").size(), 2u);
  EXPECT_EQ(PacketTimes(path, "a").size(), 3u);  // two blocks and the priming block
}

TEST(Encoder, FinishedAtOnceHoldsHeaderAndTrailerOnly) {
  for (const char *name : {"enc_empty.mp4", "enc_empty.mov"}) {
    std::string path = zk::test::FixturePath(name);
    std::remove(path.c_str());
    zk::EncoderHandle encoder = OpenEncoder(path, Settings{}, nullptr);
    ASSERT_NE(encoder, nullptr);
    ASSERT_EQ(zk::FinishEncoder(encoder), 1);
    std::string out;
    EXPECT_EQ(zk::test::RunCommand(std::string(zk::test::FfprobeCli()) +
                                       " -v error -show_entries format=nb_streams -of csv=p=0 '" +
                                       path + "'",
                                   &out),
              0)
        << name;
    EXPECT_EQ(PacketCount(path), 0) << name;
  }
}

TEST(Encoder, ChannelCountsAndLayouts) {
  struct Case {
    int32_t channels;
    const char *probe;  // channels,channel_layout
  };
  for (const Case &c : {Case{1, "1,mono\n"}, Case{2, "2,stereo\n"}, Case{6, "2,stereo\n"}}) {
    std::string path = zk::test::FixturePath("enc_channels_" + std::to_string(c.channels) + ".mp4");
    Settings s;
    s.channels = c.channels;
    int32_t frame_size = 0;
    zk::EncoderHandle encoder = OpenEncoder(path, s, &frame_size);
    ASSERT_NE(encoder, nullptr) << c.channels;
    EXPECT_EQ(static_cast<zk::encode::zk_encoder_context *>(encoder.get())->channel_count,
              c.channels);
    std::vector<float> audio = Tone(frame_size, 20, c.channels, s.sample_rate);
    ASSERT_EQ(zk_encode_at(encoder.get(), nullptr, 0, audio.data(), 20), 1);
    ASSERT_EQ(zk::FinishEncoder(encoder), 1);
    EXPECT_EQ(
        zk::test::Probe(
            "-select_streams a -show_entries stream=channels,channel_layout -of csv=p=0", path),
        c.probe);
    // Every host channel carries the tone, so every encoded channel must too:
    // the six-channel blocks are mixed down, not read with a stereo stride.
    int out_channels = c.channels == 1 ? 1 : 2;
    std::vector<float> decoded = zk::test::CliSamples(path, s.sample_rate, out_channels);
    ASSERT_GE(decoded.size(), static_cast<size_t>(10 * 1024 * out_channels));
    for (int ch = 0; ch < out_channels; ++ch) {
      double energy = 0;
      for (size_t i = 2048; i < 10 * 1024; ++i)
        energy += decoded[i * out_channels + ch] * decoded[i * out_channels + ch];
      EXPECT_GT(std::sqrt(energy / (10 * 1024 - 2048)), 0.2) << c.channels << " channel " << ch;
    }
  }
}

TEST(Encoder, SetupFailuresReturnNull) {
  std::string blocker = zk::test::FixturePath("enc_not_a_directory");
  {
    FILE *file = std::fopen(blocker.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  struct Case {
    std::string path;
    Settings settings;
    std::string message;
  };
  Settings bad_choice;
  bad_choice.choice = 2;
  Settings bad_profile;
  bad_profile.profile = "no-such-profile";
  std::vector<Case> cases = {
      {blocker + "/out.mp4", Settings{}, "Could not open '" + blocker + "/out.mp4': "},
      {zk::test::FixturePath("enc_fail_choice.mp4"), bad_choice, "Unknown video codec choice 2"},
      {zk::test::FixturePath("enc_fail_profile.mp4"), bad_profile, "Could not open video codec: "},
  };
  // Every refused argument is named, with its value.
  auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  const struct {
    Settings settings;
    std::string message;
  } refused[] = {
      {with([](Settings &s) { s.frame_rate = 0.0f; }),
       "zk_init_encoder: frame rate must be a number of frames per second above 0 and below "
       "21474.8, not 0\n"},
      {with([](Settings &s) { s.frame_rate = std::nanf(""); }), "frame rate must be"},
      {with([](Settings &s) { s.frame_rate = -25.0f; }), "frame rate must be"},
      {with([](Settings &s) { s.frame_rate = 1e6f; }), "frame rate must be"},
      {with([](Settings &s) { s.width = 0; }),
       "zk_init_encoder: width must be at least 1, not 0\n"},
      {with([](Settings &s) { s.height = -1; }),
       "zk_init_encoder: height must be at least 1, not -1\n"},
      {with([](Settings &s) { s.width = s.height = 100000; }),
       "zk_init_encoder: width x height 100000x100000 is too large\n"},
      {with([](Settings &s) { s.channels = -1; }),
       "zk_init_encoder: channel count must be 0 (no audio stream) or more, not -1\n"},
      {with([](Settings &s) { s.channels = 9; }),
       "zk_init_encoder: channel count 9 has no standard layout to mix down from\n"},
      {with([](Settings &s) { s.sample_rate = 0; }),
       "zk_init_encoder: sample rate must be at least 1 Hz, not 0\n"},
      {with([](Settings &s) { s.sample_rate = 1000; }), "sample rate 1000"},
      {with([](Settings &s) { s.crf = -5; }),
       "zk_init_encoder: the libx264 encoder does not take crf -5\n"},
      {with([](Settings &s) { s.profile = "no-such-profile"; }), "profile no-such-profile"},
      {with([](Settings &s) { s.preset = "no-such-preset"; }), "preset no-such-preset"},
      {with([](Settings &s) {
         s.choice = 1;
         s.crf = 99;
       }),
       "crf 99"},
  };
  for (const auto &r : refused)
    cases.push_back({zk::test::FixturePath("enc_refused.mp4"), r.settings, r.message});
  // The reason is the line logged last, with the encoder's own words where
  // it refused to open.
  std::vector<zk::test::FailureRow> rows;
  for (const Case &c : cases) {
    std::string reason = c.message;
    if (reason.back() == '\n') reason.pop_back();
    if (reason.rfind("zk_init_encoder: ", 0) == 0) reason = reason.substr(17);
    if (reason == "Could not open video codec: ") reason = "profile no-such-profile";
    rows.push_back({"zk_init_encoder", {reason}, [c] {
                      zk::test::LogCapture log(16);
                      int32_t frame_size = -7;
                      const bool refused = OpenEncoder(c.path, c.settings, &frame_size) == nullptr;
                      std::remove(c.path.c_str());
                      // The frame size is left untouched on failure.
                      return refused && frame_size == -7 && log.Contains(c.message, 16);
                    }});
  }
  zk::test::LogCapture log(16);
  rows.push_back({"zk_init_encoder", {"No output file name"}, [] {
                    return zk_init_encoder(nullptr, 0, 64, 48, 25.0f, 2, 48000, 128000, 400000, 23,
                                           nullptr, nullptr, nullptr, nullptr) == nullptr;
                  }});
  rows.push_back({"zk_encode_at", {"no encoder"}, [] {
                    return zk_encode_at(nullptr, nullptr, 0, nullptr, 0) == -1;
                  }});
  rows.push_back(
      {"zk_finish_encode", {"no encoder"}, [] { return zk_finish_encode(nullptr) == -1; }});
  zk::test::CheckFailures(rows);
}

TEST(Encoder, SamplesForAnOutputWithoutAudioAreRefused) {
  zk::test::LogCapture log(16);
  std::string path = zk::test::FixturePath("enc_noaudio.h264");
  int32_t frame_size = -1;
  zk::EncoderHandle encoder = OpenEncoder(path, Settings{}, &frame_size);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(frame_size, 0);
  std::vector<float> audio(1024 * 2, 0.25f);
  std::vector<uint8_t> rgba = Picture(64, 48, 0);
  EXPECT_EQ(zk_encode_at(encoder.get(), rgba.data(), 0, audio.data(), 1), -1);
  EXPECT_TRUE(log.Contains("no audio stream", 16));
  EXPECT_STREQ(zk_last_error(), "zk_encode_at: The output has no audio stream: samples dropped");
  EXPECT_EQ(zk::FinishEncoder(encoder), 1);
  EXPECT_EQ(PacketCount(path), 1);  // the picture still went in
}

// channel_count 0 asks for no sound: every container gets its video stream
// alone, and the block size is 0.
TEST(Encoder, NoChannelsGiveVideoAloneInEveryContainer) {
  for (const char *name : {"enc_silent.mp4", "enc_silent.mkv", "enc_silent.mov", "enc_silent.ts"}) {
    const std::string path = zk::test::FixturePath(name);
    Settings s;
    s.channels = 0;
    int32_t frame_size = -1;
    zk::EncoderHandle encoder = OpenEncoder(path, s, &frame_size);
    ASSERT_NE(encoder, nullptr) << name;
    EXPECT_EQ(frame_size, 0) << name;
    std::vector<uint8_t> rgba = Picture(s.width, s.height, 0);
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(zk_encode_at(encoder.get(), rgba.data(), i, nullptr, 0), 1);
    ASSERT_EQ(zk::FinishEncoder(encoder), 1) << name;
    // (A TS lists its program's streams too: one stream, listed twice.)
    for (const std::string &type :
         zk::test::Lines(zk::test::Probe("-show_entries stream=codec_type -of csv=p=0", path)))
      EXPECT_EQ(type, "video") << name;
    EXPECT_EQ(zk::test::Probe("-show_entries format=nb_streams -of csv=p=0", path), "1\n") << name;
  }
}

// A picture whose time does not come after the previous picture's is refused
// at the call, with both times named; nothing of that call is written (its
// samples neither) and the file is finished with the other pictures.
TEST(Encoder, PictureTimesThatDoNotIncreaseAreRefused) {
  const std::string path = zk::test::FixturePath("enc_times_refused.mp4");
  Settings s;
  int32_t frame_size = 0;
  zk::EncoderHandle encoder = OpenEncoder(path, s, &frame_size);
  ASSERT_NE(encoder, nullptr);
  auto *record = static_cast<zk::encode::zk_encoder_context *>(encoder.get());
  std::vector<uint8_t> rgba = Picture(s.width, s.height, 0);
  std::vector<float> audio = Tone(frame_size, 1, s.channels, s.sample_rate);
  ASSERT_EQ(zk_encode_at(encoder.get(), rgba.data(), 5, nullptr, 0), 1);
  for (int64_t pts : {5, 4, -1}) {
    zk::test::LogCapture log(16);
    EXPECT_EQ(zk_encode_at(encoder.get(), rgba.data(), pts, audio.data(), 1), -1) << pts;
    EXPECT_TRUE(log.Contains("zk_encode_at: picture time " + std::to_string(pts) +
                                 " is not after the previous picture's 5",
                             16))
        << pts;
    EXPECT_EQ(record->audio_samples_written, 0) << "the refused call's samples went in";
  }
  ASSERT_EQ(zk_encode_at(encoder.get(), rgba.data(), 6, nullptr, 0), 1);
  ASSERT_EQ(zk::FinishEncoder(encoder), 1);
  EXPECT_EQ(PacketTimes(path, "v").size(), 2u);
}

// The files say how their pictures were converted: BT.601 at limited range.
TEST(Encoder, FilesAreTaggedBt601LimitedRange) {
  const std::string path = zk::test::FixturePath("enc_tags.mp4");
  EncodeClip(path, Settings{}, 2, 0);
  EXPECT_EQ(zk::test::Probe("-select_streams v -show_entries "
                            "stream=color_range,color_space,color_primaries,color_transfer -of "
                            "csv=p=0",
                            path),
            "tv,smpte170m,smpte170m,smpte170m\n");
}

// Colour bars come back from the CLI's decode (which reads the tags; its
// scaler rounding exactly, chroma interpolated at full resolution) within two
// code values inside each bar.
TEST(Encoder, Bt601BarsComeBackWithinTwoCodeValues) {
  Settings s = Lossless();
  s.width = 128;
  s.height = 32;
  const int bar = s.width / 8;
  const uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                              {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  std::vector<uint8_t> rgba(static_cast<size_t>(s.width) * s.height * 4, 255);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      std::memcpy(&rgba[(static_cast<size_t>(y) * s.width + x) * 4], bars[x / bar], 3);
  const std::string path = zk::test::FixturePath("enc_bars_601.mp4");
  zk::EncoderHandle encoder = OpenEncoder(path, s, nullptr);
  ASSERT_NE(encoder, nullptr);
  ASSERT_EQ(zk_encode_at(encoder.get(), rgba.data(), 0, nullptr, 0), 1);
  ASSERT_EQ(zk::FinishEncoder(encoder), 1);
  const std::vector<uint8_t> rgb = zk::test::RgbOf(rgba);
  std::vector<std::vector<uint8_t>> decoded =
      zk::test::CliFrames(path, kAccurateDecode, rgb.size(), 1);
  ASSERT_EQ(decoded.size(), 1u);
  int worst = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      if (x % bar < 3 || x % bar >= bar - 3) continue;  // chroma spreads across a bar's edge
      for (int c = 0; c < 3; ++c) {
        const size_t i = (static_cast<size_t>(y) * s.width + x) * 3 + c;
        worst = std::max(worst, std::abs(decoded[0][i] - rgb[i]));
      }
    }
  EXPECT_LE(worst, 2);
}

// The pictures' YUV 4:2:0 planes as the file holds them (lossless at crf 0):
// the CLI copies them out unconverted.
std::vector<uint8_t> EncodedPlanes(const std::string &path) {
  std::string raw;
  if (zk::test::CliConvert(path, "-frames:v 1 -f rawvideo -pix_fmt yuv420p", &raw) != 0) return {};
  return std::vector<uint8_t>(raw.begin(), raw.end());
}

// 4:2:0 keeps one chroma sample for each 2 x 2 pixels: the encoder's
// conversion makes it their mean (BT.601, limited range), not the colour of
// one of them, which loses detail the decoder's pictures (whose chroma is
// spread over 2 x 2 pixels) would give back.
TEST(Encoder, ChromaIsTheMeanOfEachTwoByTwoBlock) {
  Settings s = Lossless();
  const std::string path = zk::test::FixturePath("enc_chroma_mean.mp4");
  zk::EncoderHandle encoder = OpenEncoder(path, s, nullptr);
  ASSERT_NE(encoder, nullptr);
  std::vector<uint8_t> rgba(static_cast<size_t>(s.width) * s.height * 4);
  for (size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>((i * 2654435761u) >> 24);
  ASSERT_EQ(zk_encode_at(encoder.get(), rgba.data(), 0, nullptr, 0), 1);
  ASSERT_EQ(zk::FinishEncoder(encoder), 1);
  const std::vector<uint8_t> planes = EncodedPlanes(path);
  const int w = s.width, h = s.height;
  ASSERT_EQ(planes.size(), static_cast<size_t>(w * h * 3 / 2));
  const uint8_t *u = planes.data() + w * h, *v = u + w * h / 4;
  constexpr double kFixedPointSlack = 1.5;  // the scaler's integer arithmetic
  double worst = 0;
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      double mean_u = 0, mean_v = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t *p = &rgba[((2 * y + dy) * w + 2 * x + dx) * 4];
          mean_u += (128 + (-37.797 * p[0] - 74.203 * p[1] + 112.0 * p[2]) / 255) / 4;
          mean_v += (128 + (112.0 * p[0] - 93.786 * p[1] - 18.214 * p[2]) / 255) / 4;
        }
      worst = std::max(
          {worst, std::fabs(u[y * w / 2 + x] - mean_u), std::fabs(v[y * w / 2 + x] - mean_v)});
    }
  EXPECT_LT(worst, kFixedPointSlack);
}

// `rgba` (width x height) with its last column and row repeated up to
// even_width x even_height.
std::vector<uint8_t> PaddedPicture(const std::vector<uint8_t> &rgba, int width, int height,
                                   int even_width, int even_height) {
  std::vector<uint8_t> padded;
  for (int y = 0; y < even_height; ++y)
    for (int x = 0; x < even_width; ++x) {
      const uint8_t *p =
          &rgba[(static_cast<size_t>(std::min(y, height - 1)) * width + std::min(x, width - 1)) *
                4];
      padded.insert(padded.end(), p, p + 4);
    }
  return padded;
}

// 4:2:0 takes even sizes only, and the streams' cropping counts in pairs of
// pixels: an odd width or height is rounded up, the extra column or row
// repeating the last one. The file is the one an even picture padded so
// gives. (HEVC at the other tests' 64 x 48: libx265 keeps tables across the
// encoders of a process that a later encoder of another size overruns.)
TEST(Encoder, OddSizesAreRoundedUpToEven) {
  struct Case {
    int32_t choice, width, height;
  } cases[] = {{0, 321, 241}, {0, 1, 1}, {0, 17, 10}, {0, 6, 3}, {1, 63, 47}, {1, 64, 47}};
  for (const Case &c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                             (c.choice ? "hevc" : "h264");
    const int even_width = c.width + c.width % 2, even_height = c.height + c.height % 2;
    std::vector<std::vector<uint8_t>> decoded[2];  // the odd encode, the padded even one
    for (int padded = 0; padded < 2; ++padded) {
      Settings s = Lossless();
      s.choice = c.choice;
      s.width = padded ? even_width : c.width;
      s.height = padded ? even_height : c.height;
      const std::string path =
          zk::test::FixturePath(padded ? "enc_odd_size_padded.mp4" : "enc_odd_size.mp4");
      std::remove(path.c_str());
      zk::EncoderHandle encoder = OpenEncoder(path, s, nullptr);
      ASSERT_NE(encoder, nullptr) << name;
      for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> rgba = Picture(c.width, c.height, i);
        if (padded) rgba = PaddedPicture(rgba, c.width, c.height, even_width, even_height);
        ASSERT_EQ(zk_encode_at(encoder.get(), rgba.data(), i, nullptr, 0), 1) << name;
      }
      ASSERT_EQ(zk::FinishEncoder(encoder), 1) << name;
      EXPECT_EQ(zk::test::Probe("-show_entries stream=width,height,nb_read_frames -count_frames "
                                "-of csv=p=0",
                                path),
                std::to_string(even_width) + "," + std::to_string(even_height) + ",3\n")
          << name;
      decoded[padded] =
          zk::test::CliFrames(path, "null", static_cast<size_t>(even_width) * even_height * 3, 3);
      ASSERT_EQ(decoded[padded].size(), 3u) << name;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(decoded[0][i], decoded[1][i]) << name << " picture " << i;
  }
}

// Pictures go to the encoder on the worker pool (the sender) while the host
// hands in sound on its own thread, the muxer taking one packet at a time;
// two encoders on two host threads at once, every worker count: each file
// complete and the same.
TEST(EncoderThreads, SenderAndHostShareTheMuxer) {
  std::vector<std::string> digests;
  for (int32_t workers : {0, 2, 1}) {
    zk::test::WorkerCountScope scope(workers);
    std::vector<std::thread> hosts;
    std::vector<std::string> bytes(2);
    for (int h = 0; h < 2; ++h)
      hosts.emplace_back([&, h] {
        const std::string path = zk::test::FixturePath("enc_threads_" + std::to_string(h) + ".nut");
        zk::EncoderHandle encoder = zk::StartEncoder(path, {{"width", "96"},
                                                            {"height", "64"},
                                                            {"video_codec", "ffv1"},
                                                            {"audio_codec", "pcm_s16le"},
                                                            {"threads", "1"},
                                                            {"container:fflags", "+bitexact"}});
        ASSERT_NE(encoder, nullptr);
        for (int i = 0; i < 24; ++i) {
          std::vector<uint8_t> rgba = Picture(96, 64, i);
          ASSERT_EQ(zk_encode_picture(encoder.get(), rgba.data(), 96 * 4, i), 1);
          std::vector<float> audio = Tone(960, 2, 2, 48000, 1920 * i);
          ASSERT_EQ(zk_encode_audio(encoder.get(), audio.data(), 1920), 1);
        }
        ASSERT_EQ(zk::FinishEncoder(encoder), 1);
        std::ifstream in(path, std::ios::binary);
        bytes[h].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      });
    for (std::thread &host : hosts) host.join();
    EXPECT_EQ(bytes[0], bytes[1]) << workers << " workers";
    digests.push_back(bytes[0]);
    EXPECT_GT(bytes[0].size(), 10000u);
  }
  EXPECT_EQ(digests[0], digests[1]);
  EXPECT_EQ(digests[0], digests[2]);
}

// zk_init_encoder's files hold their packets in the order of the host's
// calls, though the pictures reach the encoder from the pool: every picture
// first and then the sound (as the tool's sample clip is made), or both by
// turns, the file's packets come in the same order for any worker count and
// timing (listed as ffprobe reads them, which does not depend on the
// encoder's bytes).
TEST(EncoderThreads, PacketsInTheOrderOfTheHostsCalls) {
  // Pictures large enough that their conversion is still under way when the
  // next call comes.
  Settings s;
  s.width = 640;
  s.height = 360;
  for (bool by_turns : {false, true}) {
    std::string first;
    for (int32_t workers : {1, 2, 8, 0, 2, 0, 2, 0}) {
      zk::test::WorkerCountScope scope(workers);
      const std::string path = zk::test::FixturePath("enc_call_order.mp4");
      int32_t frame_size = 0;
      zk::EncoderHandle encoder = OpenEncoder(path, s, &frame_size);
      ASSERT_NE(encoder, nullptr);
      const std::vector<float> sound = Tone(frame_size, 2, 2, s.sample_rate);
      const std::vector<uint8_t> pictures[] = {Picture(s.width, s.height, 0),
                                               Picture(s.width, s.height, 1)};
      for (int i = 0; i < 40; ++i) {
        const std::vector<uint8_t> &rgba = pictures[i % 2];
        ASSERT_EQ(zk_encode_at(encoder.get(), rgba.data(), i, nullptr, 0), 1);
        if (by_turns) {
          ASSERT_EQ(zk_encode_at(encoder.get(), nullptr, 0, sound.data(), 2), 1);
        }
      }
      for (int i = 0; i < 40 && !by_turns; ++i)
        ASSERT_EQ(zk_encode_at(encoder.get(), nullptr, 0, sound.data(), 2), 1);
      ASSERT_EQ(zk::FinishEncoder(encoder), 1);
      const std::string order =
          zk::test::Probe("-show_entries packet=stream_index,pts -of csv=p=0", path);
      ASSERT_GT(order.size(), 400u);
      if (first.empty()) first = order;
      EXPECT_EQ(order, first) << (by_turns ? "by turns" : "pictures first") << ", " << workers
                              << " workers";
    }
  }
}

TEST(Encoder, RoundTripThroughTheCli) {
  std::string path = zk::test::FixturePath("enc_roundtrip.mp4");
  const Settings s = Lossless();
  EncodeClip(path, s, 10, 40);
  const size_t picture_bytes = static_cast<size_t>(s.width) * s.height * 3;
  std::vector<std::vector<uint8_t>> pictures = zk::test::CliFrames(path, "null", picture_bytes, 10);
  ASSERT_EQ(pictures.size(), 10u);
  for (int i = 0; i < 10; ++i)
    EXPECT_GT(zk::test::Psnr(zk::test::RgbOf(Picture(s.width, s.height, i)), pictures[i]),
              kLossless420Psnr)
        << "picture " << i;

  std::vector<float> decoded = zk::test::CliSamples(path, s.sample_rate, 2);
  ASSERT_EQ(decoded.size(), 40u * 1024 * 2);  // the priming is trimmed: exactly the samples sent
  EXPECT_LT(SentSineError(decoded.data()), kAacSineError);
}

}  // namespace

namespace {

TEST(Encoder, RoundTripThroughTheLibraryDecoder) {
  std::string path = zk::test::FixturePath("enc_roundtrip_lib.mp4");
  const Settings s = Lossless();
  EncodeClip(path, s, 8, 40);
  zk::test::Opened opened = zk::test::Open(path, 1.0f);
  void *decoder = opened.handle.get();
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(opened.width, s.width);
  ASSERT_EQ(opened.height, s.height);
  EXPECT_NEAR(opened.frame_rate, 25.0f, 1e-3f);
  for (int i = 0; i < 8; ++i) {
    double time = -2;
    const uint8_t *rgb = zk_next_frame(decoder, -1.0, 1, &time);
    ASSERT_NE(rgb, nullptr) << i;
    EXPECT_NEAR(time, i * 0.04, 1e-6) << i;
    std::vector<uint8_t> decoded(rgb, rgb + static_cast<size_t>(s.width) * s.height * 3);
    EXPECT_GT(zk::test::Psnr(zk::test::RgbOf(Picture(s.width, s.height, i)), decoded),
              kLossless420Psnr)
        << "picture " << i;
  }
  // The sound comes back as the sine that was sent, sample for sample in time.
  int32_t bytes = 0;
  const float *loaded = zk_load_audio(decoder, &bytes, 48000, 2);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(bytes, 40 * 1024 * 2 * static_cast<int32_t>(sizeof(float)));
  EXPECT_LT(SentSineError(loaded), kAacSineError);
}

// zk_cancel on zk_finish_encode: asked before the call or while it drains
// the encoders, the call returns -1 with "cancelled", writes no trailer and
// removes the file; the handle is released either way.
bool Exists(const std::string &path) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (file != nullptr) std::fclose(file);
  return file != nullptr;
}

TEST(EncoderCancel, ACancelBeforeFinishingRemovesTheFile) {
  const std::string path = zk::test::FixturePath("enc_cancel_before.mp4");
  int32_t frame_size = 0;
  zk::EncoderHandle encoder = OpenEncoder(path, Settings{}, &frame_size);
  ASSERT_NE(encoder, nullptr);
  const std::vector<uint8_t> rgba = Picture(64, 48, 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(zk_encode_at(encoder.get(), rgba.data(), i, nullptr, 0), 1);
  ASSERT_TRUE(Exists(path));
  zk_cancel(encoder.get());
  EXPECT_EQ(zk::FinishEncoder(encoder), -1);
  EXPECT_STREQ(zk_last_error(), "zk_finish_encode: cancelled");
  EXPECT_FALSE(Exists(path));
}

TEST(EncoderCancel, ACancelWhileDrainingStopsTheDrainAndRemovesTheFile) {
  const std::string path = zk::test::FixturePath("enc_cancel_drain.mp4");
  Settings s;
  s.width = 640;
  s.height = 360;
  s.preset = "slower";  // x264 holds its look-ahead of 60 pictures until the drain
  int32_t frame_size = 0;
  zk::EncoderHandle encoder = OpenEncoder(path, s, &frame_size);
  ASSERT_NE(encoder, nullptr);
  for (int i = 0; i < 60; ++i) {
    const std::vector<uint8_t> rgba = Picture(s.width, s.height, i);
    ASSERT_EQ(zk_encode_at(encoder.get(), rgba.data(), i, nullptr, 0), 1);
  }
  void *handle = encoder.release();  // zk_finish_encode releases it
  std::atomic<bool> started{false};
  int32_t result = 0;
  std::string reason;
  std::chrono::steady_clock::time_point returned;
  std::thread finisher([&] {
    started.store(true);
    result = zk_finish_encode(handle);
    reason = zk_last_error();
    returned = std::chrono::steady_clock::now();
  });
  while (!started.load()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto asked = std::chrono::steady_clock::now();
  zk_cancel(handle);
  finisher.join();
  ASSERT_EQ(result, -1) << "the drain ended before the cancel";
  EXPECT_EQ(reason, "zk_finish_encode: cancelled");
  const double latency_ms = std::chrono::duration<double, std::milli>(returned - asked).count();
  EXPECT_LT(latency_ms, 500.0);
  EXPECT_FALSE(Exists(path));
  zk_cancel(handle);  // a released handle is passed over
}

}  // namespace
