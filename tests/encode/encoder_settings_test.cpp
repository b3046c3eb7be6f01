// The settings parser: every key's values taken and refused, exact frame
// rates and bit rates, combinations refused as soon as both keys are given,
// and the refusals as zk_encoder_set reports them.
#include "encode/encoder_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/log_capture.h"
#include "zk.hpp"

namespace {

using zk::encode::ApplySetting;
using zk::encode::EncoderSettings;

// One key and value as the C strings ApplySetting takes. Both pointers may be null: the
// combination table below uses a null key to mean that no earlier setting is wanted.
struct Given {
  const char *key, *value;
};

// The settings after applying `given` in order; every one must be taken.
EncoderSettings Apply(std::initializer_list<Given> given) {
  // Starts from default settings on each call, so nothing carries over between tests or between
  // two calls in one test.
  EncoderSettings settings;
  for (const Given &g : given) {
    std::string why;
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
    // only compile in functions returning void. After a failure the loop goes on, and the caller
    // still gets whatever settings were taken.
    EXPECT_TRUE(ApplySetting(&settings, g.key, g.value, &why))
        << g.key << " " << g.value << ": " << why;
  }
  return settings;
}

// Numerator and denominator are compared separately, so a rate must come back in lowest terms and
// not merely be equal in value. "60/2" has to give 30/1, and "23.976" is 23976/1000, which divided
// through by 8 is 2997/125. "29.97" stays 2997/100 and is not rounded to the nearby 30000/1001.
TEST(EncoderSettings, RatesAreExactFractions) {
  const struct {
    const char *text;
    int num, den;
  } rates[] = {{"30000/1001", 30000, 1001}, {"29.97", 2997, 100}, {"25", 25, 1},
               {"24000/1001", 24000, 1001}, {"60/2", 30, 1},      {"0.5", 1, 2},
               {"23.976", 2997, 125},       {"1000", 1000, 1}};
  for (const auto &r : rates) {
    AVRational rate{0, 0};
    // ASSERT stops the test at the first text that fails to parse, since comparing the parts of a
    // rate that was never filled in would only add noise.
    ASSERT_TRUE(zk::encode::ParseRate(r.text, &rate)) << r.text;
    EXPECT_EQ(rate.num, r.num) << r.text;
    EXPECT_EQ(rate.den, r.den) << r.text;
  }
  // Some of these would pass a parser built on strtod, which takes "1e3", "nan", "inf", "0x19" and
  // leading blanks. Others check that the whole text is used ("25fps", "25 "), that both sides of
  // the slash are there, that neither is zero, and that twenty digits, too many for a 64-bit
  // integer, are refused rather than wrapped.
  for (const char *bad : {"", "0", "0/1", "1/0", "-25", "25fps", "2.9.97", "1e3", " 25", "25 ",
                          "3/", "/3", "nan", "inf", "0x19", "99999999999999999999"}) {
    AVRational rate{0, 0};
    EXPECT_FALSE(zk::encode::ParseRate(bad, &rate)) << "'" << bad << "'";
  }
}

// Units are decimal: k is 1000 and M is 1000000, so "128k" is 128000 and not 131072. A fraction is
// scaled before it becomes a whole number, which is how "2.5M" gives 2500000. Lower and upper case
// k are both taken.
TEST(EncoderSettings, BitRatesTakeUnits) {
  const struct {
    const char *text;
    int64_t bits;
  } rates[] = {{"128000", 128000}, {"128k", 128000}, {"5M", 5000000},
               {"2.5M", 2500000},  {"800K", 800000}, {"1", 1}};
  for (const auto &r : rates) {
    int64_t bits = 0;
    ASSERT_TRUE(zk::encode::ParseBitRate(r.text, &bits)) << r.text;
    EXPECT_EQ(bits, r.bits) << r.text;
  }
  // "0.0001" is above zero but less than one bit per second, so it is refused like "0". "5MB" and
  // "5 M" show that a single unit letter must follow the number directly and end the text, and "k"
  // that a unit alone is no number.
  for (const char *bad : {"", "0", "k", "-5M", "5G", "5 M", "5MB", "1e6", "0.0001"}) {
    int64_t bits = 0;
    EXPECT_FALSE(zk::encode::ParseBitRate(bad, &bits)) << "'" << bad << "'";
  }
}

// Apply checks each pair as it goes in, so the values must also fit together: this container has
// to hold both codecs, and the profile has to suit hevc and the 10-bit format. A bitrate cannot be
// added here, because crf is already given and the two refuse each other.
TEST(EncoderSettings, EveryKeyStoresItsValue) {
  const EncoderSettings s = Apply({{"container", "mkv"},
                                   {"video_codec", "hevc"},
                                   {"width", "1920"},
                                   {"height", "1080"},
                                   {"frame_rate", "30000/1001"},
                                   {"pixel_format", "yuv420p10le"},
                                   {"input_format", "rgb48"},
                                   {"color", "bt2020"},
                                   {"transfer", "smpte2084"},
                                   {"range", "pc"},
                                   {"crf", "18.5"},
                                   {"maxrate", "20M"},
                                   {"bufsize", "40M"},
                                   {"preset", "slow"},
                                   {"profile", "main10"},
                                   {"gop", "48"},
                                   {"bframes", "3"},
                                   {"threads", "4"},
                                   {"audio_codec", "opus"},
                                   {"sample_rate", "48000"},
                                   {"channels", "6"},
                                   {"audio_bitrate", "256k"},
                                   {"video:x265-params", "log-level=error"},
                                   {"audio:application", "audio"},
                                   {"container:cluster_time_limit", "1000"}});
  // The short name "mkv" is resolved to FFmpeg's own muxer, whose name is "matroska", so the
  // stored value is a format description and not the text that was given.
  EXPECT_STREQ(s.container.value->name, "matroska");
  EXPECT_EQ(s.video_codec.value, zk::encode::VideoCodec::kHevc);
  EXPECT_EQ(s.width.value, 1920);
  EXPECT_EQ(s.height.value, 1080);
  EXPECT_EQ(s.frame_rate.value.num, 30000);
  EXPECT_EQ(s.frame_rate.value.den, 1001);
  EXPECT_EQ(s.pixel_format.value, AV_PIX_FMT_YUV420P10LE);
  EXPECT_EQ(s.input_format.value, zk::encode::InputFormat::kRgb48);
  EXPECT_EQ(s.color.value, zk::encode::ColourPreset::kBt2020);
  EXPECT_EQ(s.transfer.value, AVCOL_TRC_SMPTE2084);
  // Giving color does not mark matrix as set, even though a colour description implies one. The
  // set flag tells a value the caller chose from one that was not given.
  EXPECT_FALSE(s.matrix.set);
  EXPECT_EQ(s.range.value, AVCOL_RANGE_JPEG);
  EXPECT_DOUBLE_EQ(s.crf.value, 18.5);
  EXPECT_EQ(s.maxrate.value, 20000000);
  EXPECT_EQ(s.bufsize.value, 40000000);
  EXPECT_EQ(s.preset.value, "slow");
  EXPECT_EQ(s.profile.value, "main10");
  EXPECT_EQ(s.gop.value, 48);
  EXPECT_EQ(s.bframes.value, 3);
  EXPECT_EQ(s.threads.value, 4);
  EXPECT_EQ(s.audio_codec.value, zk::encode::AudioCodec::kOpus);
  EXPECT_EQ(s.sample_rate.value, 48000);
  EXPECT_EQ(s.channels.value, 6);
  EXPECT_EQ(s.audio_bitrate.value, 256000);
  // The size is asserted before the element is read, as indexing an empty vector is undefined. The
  // stored name has lost its "video:" prefix, and the other two prefixes lead to lists of their
  // own.
  ASSERT_EQ(s.video_options.size(), 1u);
  EXPECT_EQ(s.video_options[0].first, "x265-params");
  ASSERT_EQ(s.audio_options.size(), 1u);
  ASSERT_EQ(s.container_options.size(), 1u);
  // One entry for each of the 25 pairs above, the three prefixed options included. A pair added to
  // the list needs this count raised.
  EXPECT_EQ(s.given.size(), 25u);
  // A key given again keeps its place in the listing with the new value.
  EncoderSettings again = Apply({{"width", "64"}, {"height", "48"}, {"width", "32"}});
  EXPECT_EQ(again.width.value, 32);
  EXPECT_EQ(zk::encode::ListSettings(again.given), "width=32, height=48");
}

// Each refused value: the message names the key, the value and why, and the
// settings stay as they were.
TEST(EncoderSettings, BadValuesAreRefusedWithTheReason) {
  // The reason is matched as a part of the message, so a row can hold the full line or just the
  // telling words. Several rows sit one step outside a limit, such as 16385 for height, 64 for
  // crf, 17 for bframes and 9 for channels. The pixel_format rows each meet a different refusal:
  // nv12 is YUV but interleaves its two chroma components in one plane, while yuv420p10be has a
  // plane for each component but the wrong byte order.
  const struct {
    const char *key, *value, *reason;
  } refused[] = {
      {"colour", "bt709", "unknown key 'colour'; the keys are container, video_codec"},
      {"container", "nope", "container 'nope' FFmpeg writes no such container"},
      {"container", "image2", "writes no single file"},
      {"video_codec", "mpeg2", "video_codec 'mpeg2' the video codecs are h264, hevc, prores"},
      {"audio_codec", "mp3",
       "the audio codecs are aac, opus, flac, pcm_s16le, pcm_s24le, pcm_f32le, none"},
      {"width", "0", "width '0' must be a whole number of pixels from 1 to 16384"},
      {"height", "16385", "from 1 to 16384"},
      {"width", "64.5", "whole number"},
      {"width", "", "whole number"},
      {"frame_rate", "0", "frame_rate '0' must be frames per second from 1/1000 to 1000"},
      {"frame_rate", "1001/1", "from 1/1000 to 1000"},
      {"frame_rate", "30000/1001x", "as a fraction (30000/1001) or a decimal (29.97)"},
      {"pixel_format", "yuv999p", "is not one of FFmpeg's pixel formats"},
      {"pixel_format", "rgb24", "cannot be written: it is not a YUV format"},
      {"pixel_format", "nv12", "cannot be written: its planes are not one component each"},
      {"pixel_format", "yuyv422", "cannot be written: it is not planar"},
      {"pixel_format", "yuv420p10be", "cannot be written: it is big-endian"},
      {"pixel_format", "yuv410p", "its chroma is reduced more than half"},
      {"input_format", "argb", "the input formats are rgba, bgra, rgb24, rgb48 and rgba64"},
      {"color", "srgb", "the colour descriptions are bt709, bt601 and bt2020"},
      {"matrix", "ycgco", "the matrices are bt709"},
      {"primaries", "sky", "is not one of FFmpeg's primaries"},
      {"transfer", "gamma3", "is not one of FFmpeg's transfer characteristics"},
      {"range", "mpeg", "the ranges are tv (limited) and pc (full)"},
      {"crf", "64", "crf '64' must be a number from 0 to 63"},
      {"crf", "-1", "from 0 to 63"},
      {"bitrate", "fast", "must be bits per second above 0"},
      {"maxrate", "0", "must be bits per second above 0"},
      {"preset", "", "preset '' must not be empty"},
      {"gop", "0", "from 1 to 100000"},
      {"bframes", "17", "from 0 to 16"},
      {"threads", "-1", "from 1 to 256, or 0"},
      {"sample_rate", "999", "from 1000 to 768000"},
      {"channels", "9", "from 1 to 8 (1 mono, 2 stereo, 6 5.1, 8 7.1)"},
      {"channels", "0", "from 1 to 8"},
      {"audio_bitrate", "1e5", "bits per second"},
      {"faststart", "yes", "must be 1 (the index before the media) or 0"},
      {"video:", "1", "names no option after the prefix"},
  };
  for (const auto &r : refused) {
    // A fresh object with one good setting for each row. The rows that give a bad width then also
    // show that a refused value does not overwrite the 64 already stored.
    EncoderSettings s = Apply({{"width", "64"}});
    std::string why;
    EXPECT_FALSE(ApplySetting(&s, r.key, r.value, &why)) << r.key << " " << r.value;
    EXPECT_NE(why.find(r.reason), std::string::npos)
        << r.key << " '" << r.value << "': " << why << "\nwanted: " << r.reason;
    EXPECT_EQ(s.width.value, 64);
    // A refused key must not enter the listing either, so width stays its only entry.
    EXPECT_EQ(s.given.size(), 1u) << r.key;
  }
  // Null pointers are refused like bad values and must not be read. Only the second message is
  // compared: with the key known it names the key and says that the value is absent.
  EncoderSettings s;
  std::string why;
  EXPECT_FALSE(ApplySetting(&s, nullptr, "1", &why));
  EXPECT_FALSE(ApplySetting(&s, "width", nullptr, &why));
  EXPECT_EQ(why, "width: no value");
}

// Two settings that no output can hold together (after a third one, when
// given): the second is refused whichever order they come in.
TEST(EncoderSettings, ImpossibleCombinationsAreRefusedWhenTheSecondKeyComes) {
  // A row whose reason is empty is a pair that must be accepted. The before member comes last and
  // has a default, so rows that need no third setting can leave it out. It is needed where two
  // keys clash only under a certain codec: profile 4444 and yuv422p10le conflict once prores is
  // chosen, while profile hq and yuv444p10le are accepted when no codec is given to judge them by.
  const struct {
    Given first, second;
    const char *reason;
    Given before = {nullptr, nullptr};
  } pairs[] = {
      {{"container", "webm"},
       {"video_codec", "h264"},
       "the 'webm' container cannot hold h264 video"},
      {{"container", "mp4"}, {"video_codec", "prores"}, "the 'mp4' container cannot hold prores"},
      {{"container", "mkv"}, {"video_codec", "dnxhr"}, "cannot hold dnxhr video"},
      {{"container", "wav"}, {"video_codec", "h264"}, "the 'wav' container cannot hold h264"},
      {{"container", "webm"}, {"audio_codec", "aac"}, "the 'webm' container cannot hold aac sound"},
      {{"container", "mp4"}, {"audio_codec", "pcm_s16le"}, "cannot hold pcm_s16le sound"},
      {{"container", "mp4"}, {"audio_codec", "flac"}, "cannot hold flac sound"},
      {{"container", "mov"}, {"video_codec", "vp9"}, "the 'mov' container cannot hold vp9"},
      {{"container", "mov"}, {"video_codec", "av1"}, "the 'mov' container cannot hold av1"},
      {{"container", "mov"}, {"audio_codec", "opus"}, "the 'mov' container cannot hold opus"},
      {{"container", "mov"}, {"audio_codec", "flac"}, "the 'mov' container cannot hold flac"},
      {{"container", "mpeg"}, {"audio_codec", "aac"}, "the 'mpeg' container cannot hold aac"},
      {{"container", "mkv"}, {"faststart", "1"}, "faststart is for MP4 and MOV files"},
      {{"crf", "20"}, {"bitrate", "5M"}, "crf and bitrate are two ways to choose the rate"},
      {{"video_codec", "prores"},
       {"crf", "20"},
       "prores takes no crf: its rate follows its profile"},
      {{"video_codec", "dnxhr"}, {"bitrate", "100M"}, "dnxhr takes no bitrate"},
      {{"video_codec", "ffv1"}, {"crf", "10"}, "ffv1 takes no crf: it is lossless"},
      {{"video_codec", "vp9"}, {"bframes", "2"}, "vp9 has no B-frame count to set"},
      {{"video_codec", "prores"}, {"gop", "10"}, "every prores picture is a key frame"},
      {{"video_codec", "prores"}, {"range", "pc"}, "ProRes pictures are limited range"},
      {{"video_codec", "prores"},
       {"profile", "high"},
       "the ProRes profiles are proxy, lt, standard"},
      {{"video_codec", "dnxhr"},
       {"profile", "hqxx"},
       "the DNxHR profiles are lb, sq, hq, hqx, 444"},
      {{"video_codec", "vp9"}, {"profile", "4"}, "the VP9 profiles are 0, 1, 2 and 3"},
      {{"video_codec", "av1"}, {"profile", "baseline"}, "the AV1 profiles are main, high"},
      {{"video_codec", "ffv1"}, {"profile", "main"}, "ffv1 has no profiles"},
      {{"video_codec", "prores"}, {"pixel_format", "yuv420p"}, "prores_ks does not write yuv420p"},
      {{"profile", "4444"},
       {"pixel_format", "yuv422p10le"},
       "ProRes 4444 is written as yuv444p10le or yuva444p10le, not yuv422p10le",
       {"video_codec", "prores"}},
      {{"profile", "hqx"},
       {"pixel_format", "yuv422p"},
       "DNxHR hqx is written as yuv422p10le, not yuv422p",
       {"video_codec", "dnxhr"}},
      {{"profile", "4444"}, {"video_codec", "prores"}, ""},
      {{"profile", "hq"}, {"pixel_format", "yuv444p10le"}, ""},
      {{"pixel_format", "yuv422p"}, {"video_codec", "vp9"}, ""},
      {{"audio_codec", "flac"}, {"audio_bitrate", "320k"}, "flac is lossless: it takes no"},
      {{"audio_codec", "opus"}, {"sample_rate", "44100"}, "libopus does not take 44100 Hz"},
  };
  for (const auto &p : pairs) {
    // Each row runs twice with the keys swapped, because the check has to work from whichever key
    // arrives last. With container=webm first it is video_codec that is refused, and with h264
    // first it is container.
    for (int order = 0; order < 2; ++order) {
      const Given &a = order == 0 ? p.first : p.second, &b = order == 0 ? p.second : p.first;
      EncoderSettings s;
      if (p.before.key != nullptr) s = Apply({p.before});
      std::string why;
      const bool first = ApplySetting(&s, a.key, a.value, &why);
      // The second setting is tried only if the first was taken, so after an early refusal why
      // still holds the first key's message. In a refused row, second is false in both cases, and
      // it is the comparison with the expected reason that tells them apart.
      const bool second = first && ApplySetting(&s, b.key, b.value, &why);
      if (*p.reason == '\0') {
        // Allowed: the profile's or codec's own format is decided at start.
        EXPECT_TRUE(second) << a.key << " then " << b.key << ": " << why;
        continue;
      }
      EXPECT_FALSE(second) << a.key << "=" << a.value << " then " << b.key << "=" << b.value;
      EXPECT_NE(why.find(p.reason), std::string::npos)
          << a.key << " then " << b.key << ": " << why << "\nwanted: " << p.reason;
    }
  }
}

// Through the exports: the line names the call, the key and the value; the
// path's own container counts until one is given; a started encoder and one
// of zk_init_encoder take no settings.
TEST(EncoderSettings, ZkEncoderSetReportsAndKeepsTheSettings) {
  // The .webm ending matters: no container is set before the first codec call, so the refusal of
  // h264 below can only come from the path.
  const std::string path = zk::test::FixturePath("settings-refused.webm");
  zk::EncoderHandle encoder(zk_encoder_create(path.c_str()));
  ASSERT_NE(encoder, nullptr);
  {
    // The block ends this capture before the calls that follow it, so only the two refusals inside
    // are collected.
    zk::test::LogCapture log(16);
    EXPECT_EQ(zk_encoder_set(encoder.get(), "video_codec", "h264"), -1);
    EXPECT_TRUE(log.Contains(
        "zk_encoder_set: video_codec 'h264' refused: the 'webm' container cannot hold h264 video\n",
        16));
    // A value that is bad by itself gives a line without the word "refused:", which appears above
    // where the value is valid but clashes with the container.
    EXPECT_EQ(zk_encoder_set(encoder.get(), "width", "0"), -1);
    EXPECT_TRUE(log.Contains(
        "zk_encoder_set: width '0' must be a whole number of pixels from 1 to 16384\n", 16));
  }
  // An explicit container replaces the one taken from the path, so the same h264 that was refused
  // above is now accepted. It also shows that the earlier refusals left the encoder usable. The
  // call returns 1 when a setting is taken and -1 when it is not.
  EXPECT_EQ(zk_encoder_set(encoder.get(), "container", "matroska"), 1);
  EXPECT_EQ(zk_encoder_set(encoder.get(), "video_codec", "h264"), 1);
  // A null encoder and a null key both come back as -1 through the C interface instead of being
  // dereferenced.
  EXPECT_EQ(zk_encoder_set(nullptr, "width", "64"), -1);
  EXPECT_EQ(zk_encoder_set(encoder.get(), nullptr, "64"), -1);

  int32_t frame_size = 0;
  const std::string design_path = zk::test::FixturePath("settings-design.mp4");
  // This call takes the codec, picture size and rate as arguments, so the encoder it returns has
  // nothing left to set.
  zk::EncoderHandle design(zk_init_encoder(design_path.c_str(), ZK_CODEC_H264, 64, 48, 25.0f, 0,
                                           48000, 0, 0, 23, nullptr, nullptr, "ultrafast",
                                           &frame_size));
  ASSERT_NE(design, nullptr);
  // Declared after the encoder is made, so the text searched for below comes from the calls on it
  // and not from its creation.
  zk::test::LogCapture log(16);
  // The width given is the 64 the encoder already has, so the refusal is about the kind of encoder
  // and not about the value.
  EXPECT_EQ(zk_encoder_set(design.get(), "width", "64"), -1);
  EXPECT_TRUE(log.Contains("whose settings are its arguments", 16));
  // Starting is refused for this kind of encoder as well. Finishing it still returns 1, so neither
  // refused call has put it into a failed state.
  EXPECT_EQ(zk_encoder_start(design.get()), -1);
  EXPECT_EQ(zk::FinishEncoder(design), 1);
}

}  // namespace
