// Resolving the settings into a plan: defaults, then the checks that need
// them.
#include "encode/encoder_plan.h"

#include <cstdio>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace zk::encode {
namespace {

// The crf used when neither crf nor bitrate is given (each encoder's usual
// middle quality); 0 when the codec has no crf.
double DefaultCrf(VideoCodec codec) {
  // A result of 0 doubles as the sign for no crf: ResolveVideo turns crf on by default only when
  // this is above 0. A codec without a case here, such as ProRes or FFV1, therefore gets a crf
  // only if the host sets one.
  switch (codec) {
    case VideoCodec::kH264:
      return 23;
    case VideoCodec::kHevc:
      return 28;
    case VideoCodec::kVp9:
      return 31;
    case VideoCodec::kAv1:
      return 35;
    default:
      return 0;
  }
}

// ProRes and DNxHR without a profile: the one the pixel format asks for,
// else HQ.
std::string ChosenProfile(const EncoderSettings &s, VideoCodec codec) {
  // A given profile wins without being compared with the pixel format here; ResolveVideo passes
  // the pair to PixelFormatProblem afterwards.
  if (s.profile.set) return s.profile.value;
  const char *fallback = DefaultProfile(codec);
  // The empty string stands for no profile in the plan, and ResolveVideo turns it back into a null
  // pointer for the format helpers.
  if (fallback == nullptr) return "";
  // With a pixel format given, the profile follows the format. With none given the dependency runs
  // the other way: the fallback is returned and DefaultPixelFormat picks a format to suit it.
  if (s.pixel_format.set) {
    const AVPixelFormat f = s.pixel_format.value;
    if (codec == VideoCodec::kProres &&
        (f == AV_PIX_FMT_YUV444P10LE || f == AV_PIX_FMT_YUVA444P10LE))
      return "4444";
    if (codec == VideoCodec::kDnxhr && f == AV_PIX_FMT_YUV422P10LE) return "hqx";
    if (codec == VideoCodec::kDnxhr && f == AV_PIX_FMT_YUV444P10LE) return "444";
  }
  return fallback;
}

// Tells from the encoder's private class whether it has an option of this name, so no codec
// context has to be opened first. Generic codec context options are not searched. The null test
// comes before av_opt_find because an encoder without private options has no class to search.
bool HasOption(const AVCodec *encoder, const char *name) {
  // av_opt_find takes a pointer to the class as a stand-in for an object.
  const AVClass *const *fake = &encoder->priv_class;
  return encoder->priv_class != nullptr && av_opt_find(const_cast<AVClass **>(fake), name, nullptr,
                                                       0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// Fills the colour description in two layers: a preset sets matrix, primaries and transfer
// together, then any of the three given on its own replaces its part. It reads coded_height, so
// the coded size must be worked out before the call. Without a preset, a 576-line picture gets
// BT.601 and a 1080-line one BT.709; 719 lines in 4:2:0 are coded as 720 and so count as BT.709.
void ApplyColour(const EncoderSettings &s, int depth, VideoPlan *video) {
  const ColourPreset preset =
      s.color.Or(video->coded_height >= 720 ? ColourPreset::kBt709 : ColourPreset::kBt601);
  switch (preset) {
    case ColourPreset::kBt709:
      video->matrix = AVCOL_SPC_BT709;
      video->primaries = AVCOL_PRI_BT709;
      video->transfer = AVCOL_TRC_BT709;
      break;
    case ColourPreset::kBt601:
      video->matrix = AVCOL_SPC_SMPTE170M;
      video->primaries = AVCOL_PRI_SMPTE170M;
      video->transfer = AVCOL_TRC_SMPTE170M;
      break;
    case ColourPreset::kBt2020:
      video->matrix = AVCOL_SPC_BT2020_NCL;
      video->primaries = AVCOL_PRI_BT2020;
      // Depth matters for this preset alone: 8 and 10 bits take the 10-bit curve, 12 bits and more
      // the 12-bit one.
      video->transfer = depth >= 12 ? AVCOL_TRC_BT2020_12 : AVCOL_TRC_BT2020_10;
      break;
  }
  // With color=bt709 and matrix=smpte170m, the matrix becomes SMPTE 170M while primaries and
  // transfer stay BT.709.
  video->matrix = s.matrix.Or(video->matrix);
  video->primaries = s.primaries.Or(video->primaries);
  video->transfer = s.transfer.Or(video->transfer);
  // The range does not depend on the preset: it is limited unless the host says otherwise.
  video->range = s.range.Or(AVCOL_RANGE_MPEG);
}

// Fills the plan in order of dependence: size, encoder, profile, pixel format, coded size, colour,
// then rate control. `video` points into `plan`, from which only the container format is read. On
// false, *why is set and the plan is left partly filled.
bool ResolveVideo(const EncoderSettings &s, const OutputPlan &plan, VideoPlan *video,
                  std::string *why) {
  const char *name = VideoCodecName(video->codec);
  // When both are missing the message names width.
  if (!s.width.set || !s.height.set) {
    *why = std::string(s.width.set ? "height" : "width") + " is not set (" + name + " video)";
    return false;
  }
  video->width = s.width.value;
  video->height = s.height.value;
  video->encoder = VideoEncoderFor(video->codec, video->width, video->height);
  if (video->encoder == nullptr) {
    *why = std::string("FFmpeg has no encoder for ") + name + " video";
    return false;
  }
  video->input = s.input_format.Or(InputFormat::kRgba);
  video->profile = ChosenProfile(s, video->codec);
  // The profile has to be settled before this line, since the default format depends on it and on
  // whether the host's pictures are deep.
  video->pixel_format = s.pixel_format.Or(
      DefaultPixelFormat(video->codec, video->profile.empty() ? nullptr : video->profile.c_str(),
                         InputIsDeep(video->input)));
  // CombinationProblem looks at a pixel format only when the host gave one, so defaulted formats
  // and profiles get their check here.
  std::string problem = PixelFormatProblem(
      video->codec, video->pixel_format, video->profile.empty() ? nullptr : video->profile.c_str());
  // An encoder may declare no list, in which case this check is skipped. A declared list ends with
  // AV_PIX_FMT_NONE.
  if (problem.empty() && video->encoder->pix_fmts != nullptr) {
    bool listed = false;
    for (const AVPixelFormat *f = video->encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
      listed = listed || *f == video->pixel_format;
    if (!listed)
      problem = std::string(video->encoder->name) + " does not write " +
                av_get_pix_fmt_name(video->pixel_format);
  }
  if (!problem.empty()) {
    *why = problem;
    return false;
  }
  const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(video->pixel_format);
  // The descriptor holds the subsampling as powers of two: 4:2:0 has 1 and 1, so both sides become
  // even, while 4:4:4 has 0 and 0 and keeps the size as it is.
  video->coded_width = CodedSize(video->width, d->log2_chroma_w);
  video->coded_height = CodedSize(video->height, d->log2_chroma_h);
  video->frame_rate = s.frame_rate.Or(AVRational{25, 1});
  // One tick of the time base lasts one picture: 30000/1001 pictures a second give a time base of
  // 1001/30000.
  video->time_base = av_inv_q(video->frame_rate);
  ApplyColour(s, d->comp[0].depth, video);

  // The two must come together. ApplySetting runs CombinationProblem after each key, so testing
  // for the pair there would refuse whichever came first; it can be judged only when all settings
  // are in.
  if (s.maxrate.set != s.bufsize.set) {
    *why = std::string(s.maxrate.set ? "maxrate" : "bufsize") + " needs " +
           (s.maxrate.set ? "bufsize" : "maxrate") + " as well";
    return false;
  }
  video->bit_rate = s.bitrate.Or(0);
  video->max_rate = s.maxrate.Or(0);
  video->buffer_size = s.bufsize.Or(0);
  // H.264 with neither crf nor bitrate gets crf 23. With bitrate=5M has_crf is false although crf
  // below still receives 23, so has_crf must be read before crf.
  video->has_crf = s.crf.set || (!s.bitrate.set && DefaultCrf(video->codec) > 0);
  video->crf = s.crf.Or(DefaultCrf(video->codec));
  // This covers a defaulted crf too: with an encoder that has no such option, the host has to give
  // a bitrate.
  if (video->has_crf && !HasOption(video->encoder, "crf")) {
    *why = std::string(video->encoder->name) + " takes no crf";
    return false;
  }
  if (s.preset.set) {
    if (!HasOption(video->encoder, "preset")) {
      *why = std::string(video->encoder->name) +
             " has no presets (its own options go in video:NAME settings)";
      return false;
    }
    video->preset = s.preset.value;
  }
  // Here -1 means not given, because 0 is a real B-frame count.
  video->gop = s.gop.Or(-1);
  video->bframes = s.bframes.Or(-1);
  video->threads = s.threads.Or(0);
  // Some players open HEVC in MP4 only under the hvc1 tag, while FFmpeg's muxer chooses hev1 by
  // itself.
  if (video->codec == VideoCodec::kHevc && IsMp4Family(plan.format))
    video->codec_tag = MKTAG('h', 'v', 'c', '1');
  video->options = s.video_options;
  return true;
}

// Works like ResolveVideo: on false *why is set and the plan is partly filled.
bool ResolveAudio(const EncoderSettings &s, AudioPlan *audio, std::string *why) {
  const char *name = AudioCodecName(audio->codec);
  audio->encoder = AudioEncoderFor(audio->codec);
  if (audio->encoder == nullptr) {
    *why = std::string("FFmpeg has no encoder for ") + name + " sound";
    return false;
  }
  audio->sample_rate = s.sample_rate.Or(48000);
  // The default of 48000 is checked as well as a given rate, since a codec may not take it.
  std::string problem = SampleRateProblem(audio->codec, audio->sample_rate);
  if (!problem.empty()) {
    *why = problem;
    return false;
  }
  // Both counts are the same here, so the host's samples are encoded without any mixing of
  // channels.
  audio->channels = audio->host_channels = s.channels.Or(2);
  if (s.audio_bitrate.set && IsLossless(audio->codec)) {
    *why = std::string(name) + " is lossless: it takes no audio_bitrate";
    return false;
  }
  // 64 kb/s a channel for the lossy codecs: 128 kb/s stereo.
  audio->bit_rate = s.audio_bitrate.Or(IsLossless(audio->codec) ? 0 : 64000 * audio->channels);
  // At 48000 samples a second, 1024 samples last about 21 ms.
  audio->block = 1024;
  audio->options = s.audio_options;
  return true;
}

// Writes whole rates as "25" and others as "30000/1001", both of which ParseRate reads back.
std::string Rational(AVRational rate) {
  return rate.den == 1 ? std::to_string(rate.num)
                       : std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

// %g keeps six significant digits and drops trailing zeros, so 23.0 is listed as "23" and 23.5 as
// "23.5".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// Needs a resolved plan: the container and the encoder of each stream present are dereferenced. A
// missing stream is listed as codec "none" with no further keys, and values left to the encoder
// are omitted.
Options SettingsInForce(const OutputPlan &plan) {
  Options in_force = {{"container", plan.format->name}};
  auto add = [&](const char *key, const std::string &value) { in_force.emplace_back(key, value); };
  const VideoPlan &v = plan.video;
  add("video_codec", plan.has_video ? VideoCodecName(v.codec) : "none");
  if (plan.has_video) {
    add("video_encoder", v.encoder->name);
    add("width", std::to_string(v.width));
    add("height", std::to_string(v.height));
    add("coded_width", std::to_string(v.coded_width));
    add("coded_height", std::to_string(v.coded_height));
    // A rate of 0 means none is stated on the stream; it is then derived from the time base, 1/25
    // giving 25.
    add("frame_rate", Rational(v.frame_rate.num != 0 ? v.frame_rate : av_inv_q(v.time_base)));
    add("pixel_format", av_get_pix_fmt_name(v.pixel_format));
    add("input_format", InputFormatName(v.input));
    add("matrix", av_color_space_name(v.matrix));
    add("primaries", av_color_primaries_name(v.primaries));
    add("transfer", av_color_transfer_name(v.transfer));
    add("range", v.range == AVCOL_RANGE_JPEG ? "pc" : "tv");
    if (v.has_crf) add("crf", Number(v.crf));
    if (v.bit_rate > 0) add("bitrate", std::to_string(v.bit_rate));
    if (v.max_rate > 0) add("maxrate", std::to_string(v.max_rate));
    if (v.buffer_size > 0) add("bufsize", std::to_string(v.buffer_size));
    if (!v.preset.empty()) add("preset", v.preset);
    if (!v.profile.empty()) add("profile", v.profile);
    if (v.gop > 0) add("gop", std::to_string(v.gop));
    // 0 is listed because it means no B-frames; -1 is the value that means not given.
    if (v.bframes >= 0) add("bframes", std::to_string(v.bframes));
    add("threads", std::to_string(v.threads));
  }
  const AudioPlan &a = plan.audio;
  add("audio_codec", plan.has_audio ? AudioCodecName(a.codec) : "none");
  if (plan.has_audio) {
    add("audio_encoder", a.encoder->name);
    add("sample_rate", std::to_string(a.sample_rate));
    // This is the count interleaved in the host's samples, which the plan keeps apart from the
    // encoded count.
    add("channels", std::to_string(a.host_channels));
    if (a.bit_rate > 0) add("audio_bitrate", std::to_string(a.bit_rate));
  }
  return in_force;
}

int CodedSize(int size, int log2_subsampling) {
  // The integer division drops the remainder after step - 1 is added: 1079 with a step of 2 gives
  // 1080 / 2 * 2 = 1080, and 1080 stays 1080.
  const int step = 1 << log2_subsampling;
  return (size + step - 1) / step * step;
}

// Settles the container first, because the default codecs come from it, then the codecs, then the
// streams. On false the plan may be partly filled and should not be used.
bool ResolvePlan(const EncoderSettings &s, const std::string &path, OutputPlan *plan,
                 std::string *why) {
  plan->path = path;
  plan->format =
      s.container.set ? s.container.value : av_guess_format(nullptr, path.c_str(), nullptr);
  if (plan->format == nullptr) {
    *why = "FFmpeg has no container for the name '" + path + "': set container";
    return false;
  }
  // A container guessed from the path has not been through the container key's own check, so the
  // flag is tested again.
  if ((plan->format->flags & AVFMT_NOFILE) != 0) {
    *why = std::string("the '") + plan->format->name + "' container writes no single file";
    return false;
  }
  // Defaulted codecs are stored in a copy as if they had been given, because CombinationProblem
  // judges only codecs that are set. The host's own settings stay unchanged.
  EncoderSettings full = s;
  full.video_codec = s.video_codec.Or(DefaultVideoCodec(plan->format, path.c_str()));
  full.audio_codec = s.audio_codec.Or(DefaultAudioCodec(plan->format));
  plan->video.codec = full.video_codec.value;
  plan->audio.codec = full.audio_codec.value;
  plan->has_video = plan->video.codec != VideoCodec::kNone;
  plan->has_audio = plan->audio.codec != AudioCodec::kNone;
  if (!plan->has_video && !plan->has_audio) {
    *why = std::string("nothing to write: no video_codec and no audio_codec for the '") +
           plan->format->name + "' container";
    return false;
  }
  // The codecs decided here go through the checks the given ones went
  // through.
  std::string problem = CombinationProblem(full, plan->format);
  if (!problem.empty()) {
    *why = problem;
    return false;
  }
  if (plan->has_video && !ResolveVideo(full, *plan, &plan->video, why)) return false;
  if (plan->has_audio && !ResolveAudio(full, &plan->audio, why)) return false;
  // The plus sign adds the flag to the muxer's others instead of replacing them. The host's
  // container options follow it in the list.
  if (s.faststart.value) plan->muxer_options.emplace_back("movflags", "+faststart");
  for (const auto &option : s.container_options) plan->muxer_options.push_back(option);
  // Built from what the host gave, not from `full`, so defaults do not appear in it.
  plan->listing = ListSettings(s.given);
  return true;
}

}  // namespace zk::encode
