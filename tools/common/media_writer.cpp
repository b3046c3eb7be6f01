/*
 * Carries the user's choices about a media file from the command line to an encoder of the
 * library. DeclareWriterOptions binds the options before parsing. WriterOptionsProblem then notes
 * which were given and checks their combinations, and it has to run before WriterSettings, whose
 * choice of crf and preset depends on those notes. The resulting list of named settings can be
 * tried with SettingsProblem and is then applied for real by StartWriter. DescribeWriter reads the
 * decided values back from the encoder.
 */
#include "common/media_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/stderr_level.h"

namespace zk::tool {
namespace {

// The codecs whose encoders take a crf, and those with speed presets.
bool TakesCrf(const std::string &codec) {
  return codec == "h264" || codec == "hevc" || codec == "vp9" || codec == "av1";
}
bool HasPresets(const std::string &codec) { return codec == "h264" || codec == "hevc"; }
// AV1 stands apart from HasPresets because its presets are numbers: the list of preset names does
// not apply to it, and it gets a preset only when the user gave one.
bool TakesPreset(const std::string &codec) { return HasPresets(codec) || codec == "av1"; }

// The fraction nearest `value` (above 0) whose numerator and denominator are
// at most `most`: the last convergent of its continued fraction within the
// bound, or the largest semiconvergent after it where that is nearer.
std::string NearestFraction(double value, int64_t most) {
  // For 23.5 the first term 23 gives 23/1, the remainder 0.5 turns into 2, and the next convergent
  // is (1 + 2 * 23)/(0 + 2 * 1) = 47/2.
  int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;  // the two convergents before
  double rest = value;
  for (int term = 0; term < 64; ++term) {
    const double whole = std::floor(rest);
    if (whole > 1e15) break;
    const int64_t a = static_cast<int64_t>(whole);
    if (q0 + a * q1 > most || p0 + a * p1 > most) {
      // The full term would pass the bound, so k is the largest part of it that keeps both numbers
      // within `most`. The tests for zero avoid a division by zero: q1 is 0 at the first term, and
      // p1 is 0 after the first term of a value below 1.
      const int64_t k = std::min(q1 > 0 ? (most - q0) / q1 : a, p1 > 0 ? (most - p0) / p1 : a);
      const int64_t p = p0 + k * p1, q = q0 + k * q1;
      if (std::fabs(value - static_cast<double>(p) / static_cast<double>(q)) <
          std::fabs(value - static_cast<double>(p1) / static_cast<double>(q1)))
        p1 = p, q1 = q;
      break;
    }
    const int64_t p2 = p0 + a * p1, q2 = q0 + a * q1;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    // A remainder this small counts as rounding error. Stopping here also keeps the next term at
    // or below about 1e12, so its products with p1 and q1, at most 1001000 for FrameRateText, fit
    // in 64 bits.
    if (rest - whole < 1e-12) break;
    rest = 1 / (rest - whole);
  }
  return std::to_string(p1) + "/" + std::to_string(q1);
}

}  // namespace

void DeclareWriterOptions(CommandLine &cli, WriterOptions *options, const char *applies,
                          bool rate_and_format) {
  // The declarations copy their help.
  std::string text;
  // Every call overwrites `text`, so the pointer is good only until the next call: use help() once
  // in a declaration.
  auto help = [&](const char *line) { return (text = std::string(line) + applies).c_str(); };
  cli.Choice("--codec", {"h264", "hevc", "prores", "dnxhr", "vp9", "av1", "ffv1"},
             help("video codec"), &options->codec);
  cli.Text("--profile", "P",
           help("codec profile (ProRes: proxy, lt, standard, hq, 4444, 4444xq; DNxHR: lb, sq, "
                "hq, hqx, 444; H.264: baseline, main, high, ...)"),
           &options->profile)
      .DefaultText("the codec's own (hq for ProRes and DNxHR)");
  cli.Text("--pix-fmt", "NAME",
           help("FFmpeg's pixel format of the video (yuv420p, yuv422p10le, yuva444p10le, ...)"),
           &options->pixel_format)
      .DefaultText("the codec's own");
  cli.Integer("--crf", "N", Range::Between(0, 63),
              help("constant rate factor for H.264, HEVC, VP9 and AV1: lower is better"),
              &options->crf);
  cli.Text("--bitrate", "RATE", help("video bit rate instead of the crf (5M, 800k)"),
           &options->bitrate)
      .DefaultText("the crf");
  cli.Text("--preset", "P",
           help("speed preset: H.264/HEVC ultrafast ... veryslow, AV1 0 (slowest) ... 13"),
           &options->preset);
  cli.Integer("--gop", "N", Range::Between(1, 100000),
              help("pictures from one key frame to the next"), &options->gop)
      .DefaultText("the encoder's own");
  cli.Choice("--audio-codec", {"aac", "opus", "flac", "pcm_s16le", "pcm_s24le"},
             help("sound codec"), &options->audio_codec)
      .DefaultText("the container's (aac in MP4, MOV, MKV and TS)");
  cli.Flag("--no-audio", help("write no sound"), &options->no_audio);
  // Tells WriterOptionsProblem whether --fps is bound to options->fps and so has to be checked
  // there.
  options->rate_declared = rate_and_format;
  if (rate_and_format) {
    cli.Text("--fps", "R",
             help("output frame rate, a fraction (30000/1001) or a decimal; source frames are "
                  "repeated or dropped to stay at their times"),
             &options->fps)
        .DefaultText("the source's most common rate");
    cli.Text("--format", "NAME",
             help("FFmpeg container to write (mp4, matroska, mov, mpegts, mxf, ...) whatever "
                  "OUT's extension"),
             &options->format)
        .DefaultText("the one OUT's extension names");
  }
}

// The outputs are written only on success, and the fraction is not reduced: "29.97" has two places
// and gives 2997/100, "25.0" gives 250/10.
bool ParseFrameRate(const std::string &text, int64_t *numerator, int64_t *denominator) {
  const size_t slash = text.find('/');
  double num = 0, den = 1;
  if (slash == std::string::npos) {
    // An exponent is refused because the count of places below takes whatever follows the point
    // for decimal digits.
    if (!ParseReal(text, &num) || text.find_first_of("eE") != std::string::npos) return false;
    // A decimal is the fraction it writes.
    const size_t point = text.find('.');
    const int places = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    if (places > 6) return false;
    den = std::pow(10.0, places);
    // The product can land just beside the whole number meant, and the cast at the end would cut
    // it down to the number below.
    num = std::round(num * den);
  } else {
    long top = 0, bottom = 0;
    if (!ParseWhole(text.substr(0, slash), &top) || !ParseWhole(text.substr(slash + 1), &bottom) ||
        top < 1 || bottom < 1 || top > 1000000000 || bottom > 1000000000)
      return false;
    num = static_cast<double>(top), den = static_cast<double>(bottom);
  }
  // The limit is on the quotient, so 2000/2 passes as exactly 1000. Written as a negation, the
  // first test turns away NaN as well as zero and negative rates.
  if (!(num > 0) || num / den > 1000) return false;
  *numerator = static_cast<int64_t>(num);
  *denominator = static_cast<int64_t>(den);
  return true;
}

std::string FrameRateText(double fps) {
  // Whole rates must be tested first: 1000 * 1.001 is 1001, so 1000 would otherwise come out as
  // 1001000/1001.
  if (std::fabs(fps - std::round(fps)) < 1e-6)
    return std::to_string(static_cast<long long>(std::round(fps)));
  const double ntsc = fps * 1.001;
  // The tolerance is relative and wide enough for rounded decimals: 29.97 * 1.001 = 29.99997 is
  // within 0.003 of 30 and gives 30000/1001. A rate such as 12.5 misses and goes on to
  // NearestFraction, which gives 25/2.
  if (std::fabs(ntsc - std::round(ntsc)) < 1e-4 * ntsc)
    return std::to_string(static_cast<long long>(std::round(ntsc)) * 1000) + "/1001";
  return NearestFraction(fps, 1001000);
}

std::string WriterOptionsProblem(const CommandLine &cli, WriterOptions *options) {
  options->crf_given = cli.Has("--crf");
  options->preset_given = cli.Has("--preset");
  int64_t num = 0, den = 0;
  // The parsed numbers are dropped here, as this is a check alone; options->fps keeps the text as
  // typed.
  if (options->rate_declared && cli.Has("--fps") && !ParseFrameRate(options->fps, &num, &den))
    return "--fps needs frames per second above 0 and at most 1000 (a fraction such as "
           "30000/1001 or a decimal), not '" +
           options->fps + "'";
  if (options->crf_given && cli.Has("--bitrate"))
    return "--crf and --bitrate are two ways to choose the rate: give one";
  if (options->crf_given && !TakesCrf(options->codec))
    return "--crf is for h264, hevc, vp9 and av1, not " + options->codec;
  if (options->preset_given && !TakesPreset(options->codec))
    return "--preset is for h264, hevc and av1, not " + options->codec;
  static const char *const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",
                                         "fast",      "medium",    "slow",     "slower",
                                         "veryslow",  "placebo"};
  // Preset names are checked for H.264 and HEVC alone. An AV1 preset passes through as given and
  // meets its check when it is set on the encoder.
  if (options->preset_given && HasPresets(options->codec)) {
    std::string list;
    bool known = false;
    for (size_t i = 0; i < sizeof kPresets / sizeof kPresets[0]; ++i) {
      known = known || options->preset == kPresets[i];
      // Builds "ultrafast, superfast, ... veryslow or placebo" for the message, with " or " before
      // the last name.
      list += (i == 0                                          ? ""
               : i + 1 == sizeof kPresets / sizeof kPresets[0] ? " or "
                                                               : ", ") +
              std::string(kPresets[i]);
    }
    if (!known) return "--preset must be " + list + ", not '" + options->preset + "'";
  }
  return "";
}

// Options left empty add no setting, which leaves the choice to the encoder. SettingsProblem
// applies the list in the order built here.
EncoderOptions WriterSettings(const WriterOptions &o, bool sound) {
  EncoderOptions settings;
  if (!o.format.empty()) settings.emplace_back("container", o.format);
  settings.emplace_back("video_codec", o.codec);
  if (!o.profile.empty()) settings.emplace_back("profile", o.profile);
  if (!o.pixel_format.empty()) settings.emplace_back("pixel_format", o.pixel_format);
  // A bit rate displaces the crf. Without one, H.264 and HEVC get options.crf even when it is just
  // the default of 23, while VP9 and AV1 get a crf only if --crf was given, so that default is not
  // forced on them.
  if (!o.bitrate.empty())
    settings.emplace_back("bitrate", o.bitrate);
  else if (TakesCrf(o.codec) && (o.crf_given || HasPresets(o.codec)))
    settings.emplace_back("crf", std::to_string(o.crf));
  // A default preset placed in the options reaches H.264 and HEVC without being given, but is
  // dropped when the user switches to another codec.
  if ((HasPresets(o.codec) || (o.preset_given && TakesPreset(o.codec))) && !o.preset.empty())
    settings.emplace_back("preset", o.preset);
  if (o.gop > 0) settings.emplace_back("gop", std::to_string(o.gop));
  // Leaves early so that no sample rate or channel count follows "none". This also makes
  // --no-audio win over --audio-codec.
  if (!sound || o.no_audio) {
    settings.emplace_back("audio_codec", "none");
    return settings;
  }
  if (!o.audio_codec.empty()) settings.emplace_back("audio_codec", o.audio_codec);
  settings.emplace_back("sample_rate", "48000");
  settings.emplace_back("channels", "2");
  return settings;
}

std::string SettingsProblem(const std::string &path, const EncoderOptions &settings) {
  // Never started, the encoder writes nothing.
  EncoderHandle encoder(zk_encoder_create(path.c_str()));
  if (!encoder) return zk_last_error();
  // Stops at the first refusal, so one problem is reported at a time.
  for (const auto &setting : settings)
    if (zk_encoder_set(encoder.get(), setting.first.c_str(), setting.second.c_str()) != 1) {
      // "zk_encoder_set: " is the call's name: the reason follows it.
      const std::string reason = zk_last_error();
      const size_t colon = reason.find(": ");
      return colon == std::string::npos ? reason : reason.substr(colon + 2);
    }
  return "";
}

bool NamesContainer(const std::string &path) {
  const size_t dot = path.rfind('.'), slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "out.d/clip" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  // A container setting of the extension, on an encoder never started.
  EncoderHandle encoder(zk_encoder_create(path.c_str()));
  // A refusal is an ordinary answer here, not an error to show. The guard is a named object so
  // that it lasts through the call below.
  const StderrLevel quiet(ZK_LOG_QUIET);
  return encoder && zk_encoder_set(encoder.get(), "container", path.c_str() + dot + 1) == 1;
}

EncoderHandle StartWriter(const std::string &path, const EncoderOptions &settings) {
  return StartEncoder(path, settings);
}

std::string DescribeWriter(zk_encoder *encoder, const WriterOptions &o) {
  // A null value becomes an empty string, which the tests below leave out of the text.
  auto get = [&](const char *key) {
    const char *value = zk_encoder_get(encoder, key);
    return std::string(value != nullptr ? value : "");
  };
  std::string text = get("video_codec");
  if (text == "none") text = "no video";
  // The profile, rate control and preset asked for or decided.
  const std::string profile = get("profile"), bitrate = get("bitrate"), crf = get("crf"),
                    preset = get("preset");
  if (!profile.empty()) text += " " + profile;
  if (!bitrate.empty()) text += " " + bitrate + " b/s";
  if (!crf.empty()) text += " crf " + crf;
  if (!preset.empty()) text += " preset " + preset;
  // Shown only when the user asked for a pixel format, but with the encoder's value rather than
  // the text typed.
  if (!o.pixel_format.empty()) text += " " + get("pixel_format");
  const std::string audio = get("audio_codec");
  return text + ", " + (audio == "none" ? std::string("no") : audio) + " sound";
}

}  // namespace zk::tool
