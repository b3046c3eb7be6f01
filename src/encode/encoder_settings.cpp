// One parser per key, in a table that also lists the keys for the message
// about an unknown one, and the checks of combinations.
#include "encode/encoder_settings.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "encode/codec_table.h"

namespace zk::encode {
namespace {

// The attribute lets the compiler check the arguments against the format string. GCC does not
// accept it in this place on a definition, hence the separate declaration.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut, not overrun, so a very long key or value shortens the
  // message.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// A whole decimal integer in [low, high].
bool ParseInteger(const char *text, long long low, long long high, long long *value) {
  // strtoll would skip leading white space and read an empty text as 0, so both are refused
  // beforehand. A sign still gets through, and a negative number is then stopped by the lower
  // bound.
  if (*text == '\0' || std::isspace(static_cast<unsigned char>(*text))) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise look like a new one.
  errno = 0;
  char *end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  // The test of *end refuses trailing text such as "12px". *value is written only once all tests
  // have passed.
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// A plain decimal number (digits, one optional point, digits): as the
// fraction it writes, numerator and denominator below 10^18.
bool ParseDecimal(const char *text, int64_t *numerator, int64_t *denominator) {
  // Gathers all digits in one integer and multiplies the denominator by ten for each digit after
  // the point: "29.97" gives 2997/100 exactly, with no floating-point rounding. Signs and
  // exponents are refused, and the locale's decimal point plays no part. ".5" and "5." are both
  // accepted.
  int64_t num = 0, den = 1;
  bool digits = false, point = false;
  for (const char *p = text; *p != '\0'; ++p) {
    // A second point fails this test and is then refused as a non-digit.
    if (*p == '.' && !point) {
      point = true;
      continue;
    }
    if (*p < '0' || *p > '9') return false;
    // Tested before the multiplication so that nothing can overflow: the largest value let
    // through, 10^17 - 1, becomes at most 10^18 - 1. The denominator's limit allows 17 digits
    // after the point, zeros included.
    if (num > INT64_C(99999999999999999) || den > INT64_C(99999999999999999)) return false;
    num = num * 10 + (*p - '0');
    if (point) den *= 10;
    digits = true;
  }
  // Refuses the empty text and a lone point.
  if (!digits) return false;
  *numerator = num;
  *denominator = den;
  return true;
}

bool ParseNumber(const char *text, double low, double high, double *value) {
  int64_t num = 0, den = 1;
  if (!ParseDecimal(text, &num, &den)) return false;
  // The denominator is at least 1, so the division is always defined. Both bounds are inclusive.
  const double parsed = static_cast<double>(num) / static_cast<double>(den);
  if (!(parsed >= low && parsed <= high)) return false;
  *value = parsed;
  return true;
}

bool ParseSwitch(const char *text, bool *on) {
  // The comma operator stores the value and then returns true. Words such as "true" or "yes" are
  // refused and leave *on as it was.
  if (std::strcmp(text, "1") == 0) return *on = true, true;
  if (std::strcmp(text, "0") == 0) return *on = false, true;
  return false;
}

// Looks `text` up in a list of names; its index, or -1.
int IndexOf(const char *text, const char *const *names, int count) {
  for (int i = 0; i < count; ++i)
    if (std::strcmp(text, names[i]) == 0) return i;
  return -1;
}

// ---- the keys ---------------------------------------------------------------

using Apply = bool (*)(EncoderSettings *, const char *, std::string *);

// Like the other functions in kKeys, it writes its setting only when the value is accepted and
// otherwise leaves a reason in *why. ApplySetting puts the key and the value in front of that
// reason, so reasons are worded to follow them.
bool Container(EncoderSettings *s, const char *value, std::string *why) {
  const AVOutputFormat *format = ContainerByName(value);
  if (format == nullptr) {
    *why =
        "FFmpeg writes no such container (a muxer name such as mp4, mov, matroska, webm, "
        "mpegts, mxf, wav, ogg, or an extension such as mkv or ts)";
    return false;
  }
  // Muxers with this flag do not write through a single output file opened by the caller.
  if ((format->flags & AVFMT_NOFILE) != 0) {
    *why = Format("the '%s' container writes no single file", format->name);
    return false;
  }
  s->container = format;
  return true;
}

bool VideoCodecKey(EncoderSettings *s, const char *value, std::string *why) {
  VideoCodec codec;
  if (!VideoCodecFromName(value, &codec)) {
    *why = "the video codecs are " + VideoCodecNames();
    return false;
  }
  s->video_codec = codec;
  return true;
}

bool AudioCodecKey(EncoderSettings *s, const char *value, std::string *why) {
  AudioCodec codec;
  if (!AudioCodecFromName(value, &codec)) {
    *why = "the audio codecs are " + AudioCodecNames();
    return false;
  }
  s->audio_codec = codec;
  return true;
}

// A size in pixels: 1 to 16384.
template <Given<int> EncoderSettings::*kField>
bool Size(EncoderSettings *s, const char *value, std::string *why) {
  // The value stays a long long until its range is known, so the cast to int below cannot lose
  // anything.
  long long size = 0;
  if (!ParseInteger(value, 1, 16384, &size)) {
    *why = "must be a whole number of pixels from 1 to 16384";
    return false;
  }
  s->*kField = static_cast<int>(size);
  return true;
}

bool FrameRate(EncoderSettings *s, const char *value, std::string *why) {
  AVRational rate;
  // The parse must come first, since `rate` is unset if it fails. av_cmp_q compares the fractions
  // exactly, and both 1000 and 1/1000 are accepted.
  if (!ParseRate(value, &rate) || av_cmp_q(rate, AVRational{1000, 1}) > 0 ||
      av_cmp_q(rate, AVRational{1, 1000}) < 0) {
    *why =
        "must be frames per second from 1/1000 to 1000, as a fraction (30000/1001) or a "
        "decimal (29.97)";
    return false;
  }
  s->frame_rate = rate;
  return true;
}

bool PixelFormat(EncoderSettings *s, const char *value, std::string *why) {
  const AVPixelFormat format = av_get_pix_fmt(value);
  if (format == AV_PIX_FMT_NONE) {
    *why = "is not one of FFmpeg's pixel formats (yuv420p, yuv422p10le, yuva444p10le, ...)";
    return false;
  }
  // UnwritableFormat gives the reason as text, or null when the format can be written. A name
  // known to FFmpeg can thus still be refused here.
  if (const char *problem = UnwritableFormat(format)) {
    *why = Format("cannot be written: %s (the encoder writes planar YUV or YUVA of 8 to 16 bits)",
                  problem);
    return false;
  }
  s->pixel_format = format;
  return true;
}

bool InputFormatKey(EncoderSettings *s, const char *value, std::string *why) {
  InputFormat format;
  if (!InputFormatFromName(value, &format)) {
    *why = "the input formats are rgba, bgra, rgb24, rgb48 and rgba64";
    return false;
  }
  s->input_format = format;
  return true;
}

bool Colour(EncoderSettings *s, const char *value, std::string *why) {
  // The index found is cast straight to ColourPreset, so the names must stay in the order of that
  // enum, and the count passed to IndexOf must match them.
  static const char *const names[] = {"bt709", "bt601", "bt2020"};
  const int index = IndexOf(value, names, 3);
  if (index < 0) {
    *why = "the colour descriptions are bt709, bt601 and bt2020";
    return false;
  }
  s->color = static_cast<ColourPreset>(index);
  return true;
}

bool Matrix(EncoderSettings *s, const char *value, std::string *why) {
  // Kept as an int because an unknown name gives a negative error code.
  const int matrix = av_color_space_from_name(value);
  double kr, kb;
  // The weights themselves are not used here; the call serves to refuse matrices that FFmpeg can
  // name but that have no weights.
  if (matrix < 0 || !MatrixWeights(static_cast<AVColorSpace>(matrix), &kr, &kb)) {
    *why = "the matrices are bt709, smpte170m, bt470bg, fcc, smpte240m and bt2020nc";
    return false;
  }
  s->matrix = static_cast<AVColorSpace>(matrix);
  return true;
}

bool Primaries(EncoderSettings *s, const char *value, std::string *why) {
  const int primaries = av_color_primaries_from_name(value);
  // FFmpeg has the name "reserved" for these two values, so the lookup succeeds for them and they
  // have to be excluded by hand.
  if (primaries < 0 || primaries == AVCOL_PRI_RESERVED0 || primaries == AVCOL_PRI_RESERVED) {
    *why = "is not one of FFmpeg's primaries (bt709, smpte170m, bt470bg, bt2020, smpte432, ...)";
    return false;
  }
  s->primaries = static_cast<AVColorPrimaries>(primaries);
  return true;
}

bool Transfer(EncoderSettings *s, const char *value, std::string *why) {
  const int transfer = av_color_transfer_from_name(value);
  // As with the primaries, the reserved entries have a name and would pass the lookup.
  if (transfer < 0 || transfer == AVCOL_TRC_RESERVED0 || transfer == AVCOL_TRC_RESERVED) {
    *why =
        "is not one of FFmpeg's transfer characteristics (bt709, smpte170m, bt2020-10, "
        "smpte2084, arib-std-b67, ...)";
    return false;
  }
  s->transfer = static_cast<AVColorTransferCharacteristic>(transfer);
  return true;
}

bool Range(EncoderSettings *s, const char *value, std::string *why) {
  // Both spellings lead to the same value, and SettingsInForce reports it back as "tv" or "pc".
  if (std::strcmp(value, "tv") == 0 || std::strcmp(value, "limited") == 0) {
    s->range = AVCOL_RANGE_MPEG;
  } else if (std::strcmp(value, "pc") == 0 || std::strcmp(value, "full") == 0) {
    s->range = AVCOL_RANGE_JPEG;
  } else {
    *why = "the ranges are tv (limited) and pc (full)";
    return false;
  }
  return true;
}

bool Crf(EncoderSettings *s, const char *value, std::string *why) {
  double crf = 0;
  // Fractions such as 23.5 are accepted. The bounds are the same for all codecs, as the codec may
  // be given in a later key; whether it takes a crf at all is settled in CombinationProblem and
  // ResolveVideo.
  if (!ParseNumber(value, 0, 63, &crf)) {
    *why = "must be a number from 0 to 63 (lower is better)";
    return false;
  }
  s->crf = crf;
  return true;
}

template <Given<int64_t> EncoderSettings::*kField>
bool BitRate(EncoderSettings *s, const char *value, std::string *why) {
  int64_t rate = 0;
  if (!ParseBitRate(value, &rate)) {
    *why = "must be bits per second above 0, as a number with an optional k or M (5M, 800k)";
    return false;
  }
  s->*kField = rate;
  return true;
}

template <Given<std::string> EncoderSettings::*kField>
bool Name(EncoderSettings *s, const char *value, std::string *why) {
  // Only emptiness is tested here. A profile is checked by CombinationProblem once the video codec
  // is known; for a preset, ResolveVideo checks that the encoder has such an option, not that the
  // name is one it knows.
  if (*value == '\0') {
    *why = "must not be empty";
    return false;
  }
  s->*kField = std::string(value);
  return true;
}

bool Gop(EncoderSettings *s, const char *value, std::string *why) {
  long long gop = 0;
  // 1 makes each picture a key frame. 0 is refused; leaving the key out is the way to get the
  // encoder's own choice.
  if (!ParseInteger(value, 1, 100000, &gop)) {
    *why = "must be the pictures from one key frame to the next, from 1 to 100000";
    return false;
  }
  s->gop = static_cast<int>(gop);
  return true;
}

bool Bframes(EncoderSettings *s, const char *value, std::string *why) {
  long long count = 0;
  // 0 asks for no B-frames, which differs from not giving the key: the plan then holds -1.
  if (!ParseInteger(value, 0, 16, &count)) {
    *why = "must be a whole number from 0 to 16";
    return false;
  }
  s->bframes = static_cast<int>(count);
  return true;
}

bool Threads(EncoderSettings *s, const char *value, std::string *why) {
  long long count = 0;
  if (!ParseInteger(value, 0, 256, &count)) {
    *why = "must be the encoders' thread count from 1 to 256, or 0 for their own choice";
    return false;
  }
  s->threads = static_cast<int>(count);
  return true;
}

bool SampleRate(EncoderSettings *s, const char *value, std::string *why) {
  long long rate = 0;
  // These are outer limits. SampleRateProblem decides which rates a given codec takes.
  if (!ParseInteger(value, 1000, 768000, &rate)) {
    *why = "must be samples per second from 1000 to 768000";
    return false;
  }
  s->sample_rate = static_cast<int>(rate);
  return true;
}

bool Channels(EncoderSettings *s, const char *value, std::string *why) {
  long long count = 0;
  if (!ParseInteger(value, 1, 8, &count)) {
    *why = "must be from 1 to 8 (1 mono, 2 stereo, 6 5.1, 8 7.1)";
    return false;
  }
  s->channels = static_cast<int>(count);
  return true;
}

bool Faststart(EncoderSettings *s, const char *value, std::string *why) {
  bool on = false;
  // That the container is MP4 or MOV is checked in CombinationProblem, since it may not be known
  // yet.
  if (!ParseSwitch(value, &on)) {
    *why = "must be 1 (the index before the media) or 0";
    return false;
  }
  s->faststart = on;
  return true;
}

// Pairs a key with the function that parses its value and stores it.
struct Key {
  const char *name;
  Apply apply;
};

// The one list of plain keys: IsSettingKey, the lookup in ApplySetting and the message about an
// unknown key all read it, and the message shows the keys in this order. The templates are
// instantiated with the field they write, so keys of one kind share a parser.
const Key kKeys[] = {
    {"container", Container},
    {"video_codec", VideoCodecKey},
    {"width", Size<&EncoderSettings::width>},
    {"height", Size<&EncoderSettings::height>},
    {"frame_rate", FrameRate},
    {"pixel_format", PixelFormat},
    {"input_format", InputFormatKey},
    {"color", Colour},
    {"matrix", Matrix},
    {"primaries", Primaries},
    {"transfer", Transfer},
    {"range", Range},
    {"crf", Crf},
    {"bitrate", BitRate<&EncoderSettings::bitrate>},
    {"maxrate", BitRate<&EncoderSettings::maxrate>},
    {"bufsize", BitRate<&EncoderSettings::bufsize>},
    {"preset", Name<&EncoderSettings::preset>},
    {"profile", Name<&EncoderSettings::profile>},
    {"gop", Gop},
    {"bframes", Bframes},
    {"threads", Threads},
    {"audio_codec", AudioCodecKey},
    {"sample_rate", SampleRate},
    {"channels", Channels},
    {"audio_bitrate", BitRate<&EncoderSettings::audio_bitrate>},
    {"faststart", Faststart},
};

// video:NAME, audio:NAME, container:NAME: the option list the prefix names.
Options *PrefixedOptions(EncoderSettings *s, const char *key, const char **name) {
  // Pairs each prefix with the member that holds its options. For "video:tune" the result is the
  // address of s->video_options, and *name points at "tune" inside `key`, so it is valid only as
  // long as `key` is.
  const struct {
    const char *prefix;
    Options EncoderSettings::*list;
  } prefixes[] = {{"video:", &EncoderSettings::video_options},
                  {"audio:", &EncoderSettings::audio_options},
                  {"container:", &EncoderSettings::container_options}};
  for (const auto &p : prefixes) {
    const size_t length = std::strlen(p.prefix);
    // The colon is part of the comparison, so plain keys such as "video_codec" do not match.
    if (std::strncmp(key, p.prefix, length) == 0) {
      *name = key + length;
      return &(s->*p.list);
    }
  }
  // *name is left untouched here, so callers must look at the result before they read it.
  return nullptr;
}

void Remember(Options *list, const std::string &key, const std::string &value) {
  // A key given again gets its new value in its old place: the list keeps one entry for each key,
  // in the order of first appearance.
  for (auto &entry : *list)
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  list->emplace_back(key, value);
}

bool IsOneOf(VideoCodec codec, std::initializer_list<VideoCodec> codecs) {
  for (VideoCodec c : codecs)
    if (c == codec) return true;
  return false;
}

}  // namespace

// Tells whether ApplySetting would recognise the key, without judging a value. "video:tune"
// counts, while "video:" with nothing after it does not.
bool IsSettingKey(const char *key) {
  for (const Key &k : kKeys)
    if (std::strcmp(key, k.name) == 0) return true;
  // PrefixedOptions returns a pointer into a settings object, so it needs one to work on; nothing
  // is stored in it.
  EncoderSettings scratch;
  const char *option = nullptr;
  return PrefixedOptions(&scratch, key, &option) != nullptr && *option != '\0';
}

// Takes a fraction of whole numbers or a plain decimal, and gives it in lowest terms. *rate is
// written only when the result is exact.
bool ParseRate(const char *text, AVRational *rate) {
  const char *slash = std::strchr(text, '/');
  int64_t num = 0, den = 1;
  if (slash != nullptr) {
    // ParseInteger reads up to the terminating null, so the part before the slash is copied out to
    // end there.
    const std::string top(text, slash);
    long long n = 0, d = 0;
    // The lower bound of 1 keeps out a zero denominator and negative terms. "30/" fails because
    // its second part is empty.
    if (!ParseInteger(top.c_str(), 1, INT_MAX, &n) || !ParseInteger(slash + 1, 1, INT_MAX, &d))
      return false;
    num = n, den = d;
  } else if (!ParseDecimal(text, &num, &den) || num == 0) {
    return false;
  }
  // The terms have to fit in int after reduction, not before: 50/2 becomes 25/1.
  int reduced_num = 0, reduced_den = 0;
  // Exact only when the reduced fraction fits; 29.97 is 2997/100.
  if (av_reduce(&reduced_num, &reduced_den, num, den, INT_MAX) == 0) return false;
  *rate = AVRational{reduced_num, reduced_den};
  return reduced_num > 0;
}

bool ParseBitRate(const char *text, int64_t *rate) {
  // Removes one suffix letter and multiplies by its factor: "800k" gives 800000 and "2.5M" gives
  // 2500000. A capital M is required; in "5m" the letter stays and ParseNumber refuses it.
  std::string digits(text);
  double factor = 1;
  if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) factor = 1e3;
  if (!digits.empty() && digits.back() == 'M') factor = 1e6;
  if (factor != 1) digits.pop_back();
  double value = 0;
  // The bound applies before scaling, so the product stays at 10^18 or less; the scaled value is
  // then held to 10^12.
  if (!ParseNumber(digits.c_str(), 0, 1e12, &value)) return false;
  // Rounding comes before the test, so "0.0004k", which is 0.4 bits, becomes 0 and is refused.
  const double bits = std::round(value * factor);
  if (!(bits >= 1 && bits <= 1e12)) return false;
  *rate = static_cast<int64_t>(bits);
  return true;
}

// Gives the entries in list order, as in "width=1920, height=1080".
std::string ListSettings(const Options &settings) {
  std::string list;
  for (const auto &entry : settings)
    list += (list.empty() ? "" : ", ") + entry.first + "=" + entry.second;
  return list.empty() ? "(no settings given)" : list;
}

bool ApplySetting(EncoderSettings *settings, const char *key, const char *value, std::string *why) {
  // Null pointers are caught before any string function reads them.
  if (key == nullptr || value == nullptr) {
    *why = key == nullptr ? "no key" : Format("%s: no value", key);
    return false;
  }
  // All work is done on a copy that replaces *settings only at the end, so a refused key or value
  // leaves the settings as they were.
  EncoderSettings changed = *settings;
  std::string reason;
  bool applied = false;
  const char *option = nullptr;
  // Prefixed keys are tried first. Their option names and values are stored as they are, with no
  // check at this point that FFmpeg knows them.
  if (Options *list = PrefixedOptions(&changed, key, &option)) {
    if (*option == '\0') {
      reason = "names no option after the prefix";
    } else {
      Remember(list, option, value);
      applied = true;
    }
  } else {
    const Key *found = nullptr;
    for (const Key &k : kKeys)
      if (std::strcmp(key, k.name) == 0) found = &k;
    if (found == nullptr) {
      std::string keys;
      for (const Key &k : kKeys) keys += (keys.empty() ? "" : ", ") + std::string(k.name);
      *why = Format(
          "unknown key '%s'; the keys are %s, and video:NAME, audio:NAME or "
          "container:NAME for FFmpeg's own options",
          key, keys.c_str());
      // Returns directly because this message is complete, whereas the reasons below still get the
      // key and value put in front.
      return false;
    }
    applied = found->apply(&changed, value, &reason);
  }
  if (!applied) {
    *why = Format("%s '%s' %s", key, value, reason.c_str());
    return false;
  }
  // The whole set is checked after each key, so keys may come in any order and a conflict is
  // reported for the one that completes it. After crf=23, bitrate=5M is refused and the crf stays.
  // The container is null until it is set, and its checks are then skipped.
  const std::string problem = CombinationProblem(changed, changed.container.value);
  if (!problem.empty()) {
    *why = Format("%s '%s' refused: %s", key, value, problem.c_str());
    return false;
  }
  // Recorded only after all checks, with the text as the host wrote it, so refused settings do not
  // show up in the listing.
  Remember(&changed.given, key, value);
  *settings = std::move(changed);
  return true;
}

// Returns the first problem found, or an empty string. It judges only what is set, so it can run
// on half-finished settings after each key and again in ResolvePlan once the codecs are decided.
std::string CombinationProblem(const EncoderSettings &s, const AVOutputFormat *container) {
  // False both when no video codec is set and when it is set to none; the checks that depend on
  // the codec are skipped in either case.
  const bool video = s.video_codec.set && s.video_codec.value != VideoCodec::kNone;
  const VideoCodec codec = s.video_codec.value;
  const char *codec_name = VideoCodecName(codec);
  if (container != nullptr) {
    if (video && !ContainerTakes(container, VideoCodecId(codec)))
      return Format("the '%s' container cannot hold %s video", container->name, codec_name);
    if (s.audio_codec.set && s.audio_codec.value != AudioCodec::kNone &&
        !ContainerTakes(container, AudioCodecId(s.audio_codec.value)))
      return Format("the '%s' container cannot hold %s sound", container->name,
                    AudioCodecName(s.audio_codec.value));
    // Reads the value and not whether it was set, so faststart=0 is accepted with any container.
    if (s.faststart.value && !IsMp4Family(container))
      return Format("faststart is for MP4 and MOV files, not the '%s' container", container->name);
  }
  if (s.crf.set && s.bitrate.set)
    return "crf and bitrate are two ways to choose the rate: give one (maxrate and bufsize cap a "
           "crf)";
  if (video) {
    // These two code each picture by itself. FFV1 is not among them: it shares their refusal of
    // rate settings below, but may take a gop.
    const bool intra = IsOneOf(codec, {VideoCodec::kProres, VideoCodec::kDnxhr});
    const bool rate_by_profile = intra || codec == VideoCodec::kFfv1;
    const char *why_not =
        codec == VideoCodec::kFfv1 ? "it is lossless" : "its rate follows its profile";
    // If several are set, the message names the first in the order crf, bitrate, maxrate, bufsize.
    if (rate_by_profile && (s.crf.set || s.bitrate.set || s.maxrate.set || s.bufsize.set))
      return Format("%s takes no %s: %s", codec_name,
                    s.crf.set       ? "crf"
                    : s.bitrate.set ? "bitrate"
                    : s.maxrate.set ? "maxrate"
                                    : "bufsize",
                    why_not);
    // VP9 and AV1 are refused here too, not just the codecs without B-frames.
    if (s.bframes.set && !IsOneOf(codec, {VideoCodec::kH264, VideoCodec::kHevc}))
      return Format("%s has no B-frame count to set", codec_name);
    if (codec == VideoCodec::kProres && s.range.set && s.range.value == AVCOL_RANGE_JPEG)
      return "ProRes pictures are limited range: it takes range tv only";
    if (s.gop.set && intra)
      return Format("every %s picture is a key frame: it takes no gop", codec_name);
    if (s.profile.set) {
      std::string problem = ProfileProblem(codec, s.profile.value);
      if (!problem.empty()) return problem;
    }
    if (s.pixel_format.set) {
      // Without a given profile, null is passed and the format is judged against the codec alone.
      // ResolveVideo repeats the check with the profile it has chosen.
      std::string problem = PixelFormatProblem(codec, s.pixel_format.value,
                                               s.profile.set ? s.profile.value.c_str() : nullptr);
      if (!problem.empty()) return problem;
    }
  }
  if (s.audio_codec.set && s.audio_bitrate.set && IsLossless(s.audio_codec.value))
    return Format("%s is lossless: it takes no audio_bitrate", AudioCodecName(s.audio_codec.value));
  // A rate given before the codec waits until the codec is known, either from a later key or from
  // the default in ResolvePlan.
  if (s.audio_codec.set && s.sample_rate.set) {
    std::string problem = SampleRateProblem(s.audio_codec.value, s.sample_rate.value);
    if (!problem.empty()) return problem;
  }
  return "";
}

}  // namespace zk::encode
