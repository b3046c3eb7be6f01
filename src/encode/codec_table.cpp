// The tables behind codec_table.h.
#include "encode/codec_table.h"

#include <cstring>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace zk::encode {
namespace {

// Two constant tables tie each codec value to its settings name and FFmpeg id, and the name and id
// lookups read them in both directions. The encoder choice builds on those ids, and the pixel
// format and sample rate checks then ask the chosen encoder for the lists it publishes. The
// container functions ask FFmpeg's muxer first or correct its answer where it is known to mislead.
// Functions that return a problem give a sentence for the user, empty when there is no objection.
// No state is kept between calls; ApplyProfile changes only the context it is handed.
struct VideoEntry {
  VideoCodec codec;
  const char *name;
  AVCodecID id;
};

// Row order matters twice. EntryOf falls back to the last row, so kNone must stay last, and
// DefaultVideoCodec takes the first row a container accepts, so H.264 wins over HEVC. DNxHR
// carries the DNxHD id because FFmpeg has one codec id for both; the profile tells them apart.
const VideoEntry kVideo[] = {
    {VideoCodec::kH264, "h264", AV_CODEC_ID_H264},
    {VideoCodec::kHevc, "hevc", AV_CODEC_ID_HEVC},
    {VideoCodec::kProres, "prores", AV_CODEC_ID_PRORES},
    {VideoCodec::kDnxhr, "dnxhr", AV_CODEC_ID_DNXHD},
    {VideoCodec::kVp9, "vp9", AV_CODEC_ID_VP9},
    {VideoCodec::kAv1, "av1", AV_CODEC_ID_AV1},
    {VideoCodec::kFfv1, "ffv1", AV_CODEC_ID_FFV1},
    {VideoCodec::kNone, "none", AV_CODEC_ID_NONE},
};

struct AudioEntry {
  AudioCodec codec;
  const char *name;
  AVCodecID id;
  // Null only for kNone. Looking encoders up by this name means Opus is written by libopus or not
  // at all.
  const char *encoder;
};

// Ordered like kVideo: kNone last for EntryOf, and the earlier rows preferred by
// DefaultAudioCodec.
const AudioEntry kAudio[] = {
    {AudioCodec::kAac, "aac", AV_CODEC_ID_AAC, "aac"},
    {AudioCodec::kOpus, "opus", AV_CODEC_ID_OPUS, "libopus"},
    {AudioCodec::kFlac, "flac", AV_CODEC_ID_FLAC, "flac"},
    {AudioCodec::kPcmS16, "pcm_s16le", AV_CODEC_ID_PCM_S16LE, "pcm_s16le"},
    {AudioCodec::kPcmS24, "pcm_s24le", AV_CODEC_ID_PCM_S24LE, "pcm_s24le"},
    {AudioCodec::kPcmF32, "pcm_f32le", AV_CODEC_ID_PCM_F32LE, "pcm_f32le"},
    {AudioCodec::kNone, "none", AV_CODEC_ID_NONE, nullptr},
};

// A value without a row gets the last one, so callers read "none" and AV_CODEC_ID_NONE instead of
// having to handle a failure. The reference points into a constant table and stays valid.
const VideoEntry &EntryOf(VideoCodec codec) {
  for (const VideoEntry &e : kVideo)
    if (e.codec == codec) return e;
  return kVideo[sizeof kVideo / sizeof kVideo[0] - 1];
}

const AudioEntry &EntryOf(AudioCodec codec) {
  for (const AudioEntry &e : kAudio)
    if (e.codec == codec) return e;
  return kAudio[sizeof kAudio / sizeof kAudio[0] - 1];
}

// These names go to prores_ks unchanged, so they must be spelt as its profile option spells them.
const char *const kProresProfiles[] = {"proxy", "lt", "standard", "hq", "4444", "4444xq"};
// ApplyProfile puts "dnxhr_" before these, so a new entry needs an encoder profile of that longer
// name.
const char *const kDnxhrProfiles[] = {"lb", "sq", "hq", "hqx", "444"};
// The position is the number put into the context's profile field: "high" is at index 1 and sets
// 1. Reordering would silently select other profiles.
const char *const kAv1Profiles[] = {"main", "high", "professional"};
// Position counts here too, so "2" has to stay at index 2.
const char *const kVp9Profiles[] = {"0", "1", "2", "3"};

// The match is exact, case included; -1 means the name is not in the array.
template <size_t N>
int IndexIn(const std::string &name, const char *const (&names)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<int>(i);
  return -1;
}

template <size_t N>
std::string ListOf(const char *const (&names)[N]) {
  std::string list;
  for (size_t i = 0; i < N; ++i) list += (i ? ", " : "") + std::string(names[i]);
  return list;
}

// An encoder that publishes no format list is taken to accept the format, which leaves any refusal
// to the moment it is opened. A missing encoder supports nothing.
bool Supports(const AVCodec *encoder, AVPixelFormat format) {
  if (encoder == nullptr) return false;
  if (encoder->pix_fmts == nullptr) return true;
  for (const AVPixelFormat *f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == format) return true;
  return false;
}

bool NameIs(const AVOutputFormat *container, std::initializer_list<const char *> names) {
  for (const char *name : names)
    if (std::strcmp(container->name, name) == 0) return true;
  return false;
}

// MPEG program streams (also the fallback for unknown extensions) refuse AAC
// when the header is written, though FFmpeg lists no codecs for them.
bool IsMpegProgramStream(const AVOutputFormat *container) {
  return NameIs(container, {"mpeg", "vcd", "svcd", "vob", "dvd"});
}

// Ignores case, so "a.M4A" ends with ".m4a": the lengths are 5 and 4, and the comparison starts at
// index 1. The length test comes first because a shorter text would make the start point before
// its beginning.
bool EndsWith(const char *text, const char *tail) {
  const size_t n = std::strlen(text), m = std::strlen(tail);
  return n >= m && strcasecmp(text + n - m, tail) == 0;
}

}  // namespace

const char *VideoCodecName(VideoCodec codec) { return EntryOf(codec).name; }
const char *AudioCodecName(AudioCodec codec) { return EntryOf(codec).name; }
AVCodecID VideoCodecId(VideoCodec codec) { return EntryOf(codec).id; }
AVCodecID AudioCodecId(AudioCodec codec) { return EntryOf(codec).id; }

// Writes *codec only on a match, so the caller's value survives a false. "none" is a valid name
// and returns true with kNone. The name must not be null, since strcmp reads it.
bool VideoCodecFromName(const char *name, VideoCodec *codec) {
  for (const VideoEntry &e : kVideo)
    if (std::strcmp(name, e.name) == 0) return *codec = e.codec, true;
  return false;
}

bool AudioCodecFromName(const char *name, AudioCodec *codec) {
  for (const AudioEntry &e : kAudio)
    if (std::strcmp(name, e.name) == 0) return *codec = e.codec, true;
  return false;
}

// Ends with "none", which the settings accept like the others.
std::string VideoCodecNames() {
  std::string list;
  for (const VideoEntry &e : kVideo) list += (list.empty() ? "" : ", ") + std::string(e.name);
  return list;
}

std::string AudioCodecNames() {
  std::string list;
  for (const AudioEntry &e : kAudio) list += (list.empty() ? "" : ", ") + std::string(e.name);
  return list;
}

// The size matters only for AV1; for the other codecs any width and height give the same encoder.
const AVCodec *VideoEncoderFor(VideoCodec codec, int width, int height) {
  const AVCodec *encoder = nullptr;
  switch (codec) {
    case VideoCodec::kH264:
      encoder = avcodec_find_encoder_by_name("libx264");
      break;
    case VideoCodec::kHevc:
      encoder = avcodec_find_encoder_by_name("libx265");
      break;
    case VideoCodec::kProres:
      encoder = avcodec_find_encoder_by_name("prores_ks");
      break;
    case VideoCodec::kDnxhr:
      encoder = avcodec_find_encoder_by_name("dnxhd");
      break;
    case VideoCodec::kVp9:
      encoder = avcodec_find_encoder_by_name("libvpx-vp9");
      break;
    case VideoCodec::kAv1:
      // SVT-AV1 is the fast one, but refuses pictures below 64x64.
      if (width >= 64 && height >= 64) encoder = avcodec_find_encoder_by_name("libsvtav1");
      // Serves small pictures, for which SVT-AV1 was not tried, and larger ones when FFmpeg was
      // built without it.
      if (encoder == nullptr) encoder = avcodec_find_encoder_by_name("libaom-av1");
      break;
    case VideoCodec::kFfv1:
      encoder = avcodec_find_encoder_by_name("ffv1");
      break;
    case VideoCodec::kNone:
      return nullptr;
  }
  // When the build lacks the preferred encoder, whatever FFmpeg registers for the same codec id is
  // taken, so the result need not be one of those named above.
  return encoder != nullptr ? encoder : avcodec_find_encoder(VideoCodecId(codec));
}

// Unlike the video side there is no second search by id: a build without the named encoder gives
// null.
const AVCodec *AudioEncoderFor(AudioCodec codec) {
  const char *name = EntryOf(codec).encoder;
  return name != nullptr ? avcodec_find_encoder_by_name(name) : nullptr;
}

std::string ProfileProblem(VideoCodec codec, const std::string &profile) {
  const char *name = VideoCodecName(codec);
  switch (codec) {
    case VideoCodec::kProres:
      if (IndexIn(profile, kProresProfiles) < 0)
        return "the ProRes profiles are " + ListOf(kProresProfiles);
      return "";
    case VideoCodec::kDnxhr:
      if (IndexIn(profile, kDnxhrProfiles) < 0)
        return "the DNxHR profiles are " + ListOf(kDnxhrProfiles);
      return "";
    case VideoCodec::kVp9:
      if (IndexIn(profile, kVp9Profiles) < 0) return "the VP9 profiles are 0, 1, 2 and 3";
      return "";
    case VideoCodec::kAv1:
      if (IndexIn(profile, kAv1Profiles) < 0) return "the AV1 profiles are " + ListOf(kAv1Profiles);
      return "";
    case VideoCodec::kFfv1:
      return std::string(name) + " has no profiles";
    // H.264 and HEVC names pass unchecked here; the encoder's answer in ApplyProfile decides.
    default:
      return "";
  }
}

// "hq" appears in both profile lists, so the default passes ProfileProblem.
const char *DefaultProfile(VideoCodec codec) {
  return codec == VideoCodec::kProres || codec == VideoCodec::kDnxhr ? "hq" : nullptr;
}

// The context must already be allocated for the codec's encoder, because priv_data holds that
// encoder's options, and must not be open yet, because encoders read the profile while opening.
int ApplyProfile(AVCodecContext *context, VideoCodec codec, const std::string &profile) {
  switch (codec) {
    case VideoCodec::kDnxhr:
      // "hqx" becomes "dnxhr_hqx", the encoder's own name for it.
      return av_opt_set(context->priv_data, "profile", ("dnxhr_" + profile).c_str(), 0);
    case VideoCodec::kVp9:
      // An unlisted name stores -1 and returns EINVAL, so the caller must stop on the error.
      context->profile = IndexIn(profile, kVp9Profiles);
      return context->profile >= 0 ? 0 : AVERROR(EINVAL);
    case VideoCodec::kAv1:
      context->profile = IndexIn(profile, kAv1Profiles);
      return context->profile >= 0 ? 0 : AVERROR(EINVAL);
    case VideoCodec::kProres: {
      // prores_ks keeps its profile to itself; the MXF muxer reads the
      // stream's (its values are FFmpeg's ProRes profile numbers).
      int code = av_opt_set(context->priv_data, "profile", profile.c_str(), 0);
      // The option turns the name into a number, which is read back rather than worked out from
      // kProresProfiles. Each step runs only if the one before succeeded, so the first error is
      // returned and the context's profile is then left alone.
      int64_t number = FF_PROFILE_UNKNOWN;
      if (code >= 0) code = av_opt_get_int(context->priv_data, "profile", 0, &number);
      if (code >= 0) context->profile = static_cast<int>(number);
      return code;
    }
    default:
      return av_opt_set(context->priv_data, "profile", profile.c_str(), 0);
  }
}

AVPixelFormat DefaultPixelFormat(VideoCodec codec, const char *profile, bool deep_input) {
  // A null profile matches none of the names below and gets the same format as "hq", in step with
  // DefaultProfile.
  const std::string chosen = profile != nullptr ? profile : "";
  switch (codec) {
    case VideoCodec::kProres:
      // The 4444 profiles default to the variant with an alpha plane, so transparency can be kept.
      return chosen == "4444" || chosen == "4444xq" ? AV_PIX_FMT_YUVA444P10LE
                                                    : AV_PIX_FMT_YUV422P10LE;
    case VideoCodec::kDnxhr:
      if (chosen == "hqx") return AV_PIX_FMT_YUV422P10LE;
      if (chosen == "444") return AV_PIX_FMT_YUV444P10LE;
      return AV_PIX_FMT_YUV422P;
    case VideoCodec::kFfv1:
      return deep_input ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P;
    default:
      return AV_PIX_FMT_YUV420P;
  }
}

// Two stages: the encoder must list the format, then a ProRes or DNxHR profile may narrow the
// choice. Every default from DefaultPixelFormat for those two codecs satisfies the second stage,
// and the two functions must be changed together.
std::string PixelFormatProblem(VideoCodec codec, AVPixelFormat format, const char *profile) {
  const char *format_name = av_get_pix_fmt_name(format);
  // AV1 has two encoders (by picture size): either may take the format.
  if (!Supports(VideoEncoderFor(codec, 64, 64), format) &&
      !Supports(VideoEncoderFor(codec, 16, 16), format)) {
    const AVCodec *encoder = VideoEncoderFor(codec, 64, 64);
    std::string list;
    if (encoder != nullptr && encoder->pix_fmts != nullptr)
      for (const AVPixelFormat *f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        list += (list.empty() ? "" : ", ") + std::string(av_get_pix_fmt_name(*f));
    // Without any encoder the message falls back to the settings name and leaves out the list.
    return std::string(encoder != nullptr ? encoder->name : VideoCodecName(codec)) +
           " does not write " + format_name + (list.empty() ? "" : " (it writes " + list + ")");
  }
  if (profile == nullptr) return "";
  const std::string chosen = profile;
  if (codec == VideoCodec::kProres && IndexIn(chosen, kProresProfiles) >= 0) {
    // The encoder's list covers all its profiles at once, so yuv444p10le passes the first stage
    // even for "hq" and is refused only here.
    const bool full = chosen == "4444" || chosen == "4444xq";
    const bool ok = full ? format == AV_PIX_FMT_YUV444P10LE || format == AV_PIX_FMT_YUVA444P10LE
                         : format == AV_PIX_FMT_YUV422P10LE;
    if (!ok)
      return "ProRes " + chosen + " is written as " +
             (full ? "yuv444p10le or yuva444p10le" : "yuv422p10le") + ", not " + format_name;
  }
  if (codec == VideoCodec::kDnxhr && IndexIn(chosen, kDnxhrProfiles) >= 0) {
    // For "hqx" the wanted format is yuv422p10le, so 8-bit yuv422p is refused although the encoder
    // lists it for other profiles.
    const AVPixelFormat wanted = chosen == "hqx"   ? AV_PIX_FMT_YUV422P10LE
                                 : chosen == "444" ? AV_PIX_FMT_YUV444P10LE
                                                   : AV_PIX_FMT_YUV422P;
    if (format != wanted)
      return "DNxHR " + chosen + " is written as " + av_get_pix_fmt_name(wanted) + ", not " +
             format_name;
  }
  return "";
}

bool IsLossless(AudioCodec codec) {
  return codec == AudioCodec::kFlac || codec == AudioCodec::kPcmS16 ||
         codec == AudioCodec::kPcmS24 || codec == AudioCodec::kPcmF32;
}

// Empty also when there is no encoder or it publishes no rates, so an empty answer does not prove
// that the codec can be written.
std::string SampleRateProblem(AudioCodec codec, int sample_rate) {
  const AVCodec *encoder = AudioEncoderFor(codec);
  if (encoder == nullptr || encoder->supported_samplerates == nullptr) return "";
  std::string list;
  for (const int *rate = encoder->supported_samplerates; *rate != 0; ++rate) {
    // The list for the message grows during the search and is dropped on a match; a rate of 0 ends
    // the encoder's array.
    if (*rate == sample_rate) return "";
    list += (list.empty() ? "" : ", ") + std::to_string(*rate);
  }
  return std::string(encoder->name) + " does not take " + std::to_string(sample_rate) +
         " Hz (it takes " + list + ")";
}

const AVOutputFormat *ContainerByName(const char *name) {
  if (name == nullptr || *name == '\0') return nullptr;
  const AVOutputFormat *format = av_guess_format(name, nullptr, nullptr);
  // FFmpeg's own name match is looser than this, so the exact comparison makes sure the text
  // really is the muxer's name. "matroska" returns here, while "mkv" goes on to be tried as an
  // extension.
  if (format != nullptr && std::strcmp(format->name, name) == 0) return format;
  // An extension: "mkv", "ts".
  if (std::strchr(name, '.') != nullptr || std::strchr(name, '/') != nullptr) return nullptr;
  // Builds a file name such as "x.mkv" for FFmpeg to judge by its ending. Dots and slashes were
  // turned away above, otherwise "movie.mkv" would pass as an extension.
  return av_guess_format(nullptr, (std::string("x.") + name).c_str(), nullptr);
}

// The order is deliberate: the cases where FFmpeg would wrongly say yes come before its answer is
// asked for, and the guesses come only after it has none.
bool ContainerTakes(const AVOutputFormat *container, AVCodecID codec) {
  // FFmpeg writes FLAC in MP4 only as an experiment (it refuses it at the
  // header otherwise).
  if (codec == AV_CODEC_ID_FLAC && NameIs(container, {"mp4"})) return false;
  // Its other forms (MOV, 3GP, ...) list VP9, AV1, Opus and FLAC but refuse
  // them at the header: MP4 only.
  if ((codec == AV_CODEC_ID_VP9 || codec == AV_CODEC_ID_AV1 || codec == AV_CODEC_ID_OPUS ||
       codec == AV_CODEC_ID_FLAC) &&
      IsMp4Family(container) && !NameIs(container, {"mp4"}))
    return false;
  const int answer = avformat_query_codec(container, codec, FF_COMPLIANCE_NORMAL);
  // 1 means yes and 0 no; a negative value means the muxer gives no information, and the rules
  // below decide.
  if (answer >= 0) return answer == 1;
  // FFmpeg cannot tell: known refusals only.
  if (codec == AV_CODEC_ID_AAC && IsMpegProgramStream(container)) return false;
  const AVMediaType type = avcodec_get_type(codec);
  // A container without a default codec for this kind of stream is taken to have no such stream.
  // Anything that is not video is judged by the audio default.
  const AVCodecID own =
      type == AVMEDIA_TYPE_VIDEO ? container->video_codec : container->audio_codec;
  return own != AV_CODEC_ID_NONE;
}

// ContainerTakes lets VP9, AV1 and Opus into "mp4" alone among these, and FLAC into none of them.
bool IsMp4Family(const AVOutputFormat *container) {
  return NameIs(container, {"mp4", "mov", "ipod", "ismv", "3gp", "3g2", "psp", "f4v"});
}

// Tries the container's own default, then the first table row it accepts, then fixed answers. The
// picture size is not known here, so 64x64 stands in to let either AV1 encoder count.
VideoCodec DefaultVideoCodec(const AVOutputFormat *container, const char *path) {
  // Judged by the file name because the muxer behind these extensions also writes video and would
  // otherwise be given a video stream.
  if (path != nullptr && (EndsWith(path, ".m4a") || EndsWith(path, ".m4b")))
    return VideoCodec::kNone;
  for (const VideoEntry &e : kVideo)
    if (e.codec != VideoCodec::kNone && e.id == container->video_codec &&
        VideoEncoderFor(e.codec, 64, 64) != nullptr)
      return e.codec;
  // Comparing with 1 keeps a negative "cannot tell" from counting as yes. AVI, for example,
  // defaults to MPEG-4, which has no row, but accepts H.264, the first row.
  for (const VideoEntry &e : kVideo)
    if (e.codec != VideoCodec::kNone &&
        avformat_query_codec(container, e.id, FF_COMPLIANCE_NORMAL) == 1 &&
        VideoEncoderFor(e.codec, 64, 64) != nullptr)
      return e.codec;
  // Containers that list no codecs.
  if (NameIs(container, {"mpegts", "mpeg", "vob", "dvd", "svcd", "vcd"})) return VideoCodec::kH264;
  if (NameIs(container, {"mxf"})) return VideoCodec::kDnxhr;
  return VideoCodec::kNone;
}

// Follows the same three steps as the video default, each candidate also needing its encoder in
// this build.
AudioCodec DefaultAudioCodec(const AVOutputFormat *container) {
  for (const AudioEntry &e : kAudio)
    if (e.codec != AudioCodec::kNone && e.id == container->audio_codec &&
        AudioEncoderFor(e.codec) != nullptr)
      return e.codec;
  for (const AudioEntry &e : kAudio)
    if (e.codec != AudioCodec::kNone &&
        avformat_query_codec(container, e.id, FF_COMPLIANCE_NORMAL) == 1 &&
        AudioEncoderFor(e.codec) != nullptr)
      return e.codec;
  // MPEG-TS needs a fixed answer because its default is not in the table. Program streams get
  // none, in step with ContainerTakes, which refuses them AAC.
  if (NameIs(container, {"mpegts"})) return AudioCodec::kAac;
  if (NameIs(container, {"ogg"})) return AudioCodec::kOpus;
  return AudioCodec::kNone;
}

}  // namespace zk::encode
