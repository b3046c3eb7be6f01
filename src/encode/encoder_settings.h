// The settings of zk_encoder_set: every key's value parsed and checked when
// it is given, and each combination of the keys given so far that no output
// could hold refused at once. What is not given is decided when the encoder
// starts (encoder_plan.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "encode/codec_table.h"
#include "encode/picture_converter.h"

namespace zk::encode {

enum class ColourPreset { kBt709, kBt601, kBt2020 };

// A value the host set, or none.
template <typename T>
struct Given {
  bool set = false;
  T value{};
  void operator=(const T &v) {
    set = true;
    value = v;
  }
  T Or(const T &fallback) const { return set ? value : fallback; }
};

using Options = std::vector<std::pair<std::string, std::string>>;

struct EncoderSettings {
  Given<const AVOutputFormat *> container;
  Given<VideoCodec> video_codec;
  Given<int> width, height;
  Given<AVRational> frame_rate;
  Given<AVPixelFormat> pixel_format;
  Given<InputFormat> input_format;
  Given<ColourPreset> color;
  Given<AVColorSpace> matrix;
  Given<AVColorPrimaries> primaries;
  Given<AVColorTransferCharacteristic> transfer;
  Given<AVColorRange> range;
  Given<double> crf;
  Given<int64_t> bitrate, maxrate, bufsize;
  Given<std::string> preset, profile;
  Given<int> gop, bframes, threads;
  Given<AudioCodec> audio_codec;
  Given<int> sample_rate, channels;
  Given<int64_t> audio_bitrate;
  Given<bool> faststart;
  // video:NAME, audio:NAME and container:NAME, handed on by FFmpeg's names.
  Options video_options, audio_options, container_options;
  // Every accepted setting as given, one entry per key (the latest value),
  // in the order first given: for the messages that list them.
  Options given;
};

// Parses `value` for `key` and stores it; false, with the settings as they
// were, when the key is unknown, the value does not parse or is out of
// range, or it makes a combination with the settings given before that no
// output can hold. *why then holds the reason (without the call's name).
bool ApplySetting(EncoderSettings *settings, const char *key, const char *value, std::string *why);

// Why the settings' codecs, profiles, pixel format, rate control and
// container cannot go together, judging only what is known: the settings
// given and, when not null, the container (the one given or the path's).
// Empty when nothing is wrong.
std::string CombinationProblem(const EncoderSettings &settings, const AVOutputFormat *container);

// Whether zk_encoder_set takes the key (video:NAME and the like included).
bool IsSettingKey(const char *key);

// "key=value, key=value, ..." of the settings given.
std::string ListSettings(const Options &settings);

// Exact rationals: "30000/1001", "25", "29.97" (a decimal is taken as the
// fraction it writes); false for anything else, zero or negative.
bool ParseRate(const char *text, AVRational *rate);
// Bits per second: "5000000", "5000k", "5M", "2.5M"; false for anything else
// or for 0.
bool ParseBitRate(const char *text, int64_t *rate);

}  // namespace zk::encode
