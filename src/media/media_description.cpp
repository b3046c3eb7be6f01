// The description of a media file: the container's headers (and what the
// demuxer's probing of the first packets adds, as ffprobe reads it), turned
// into one JSON object. Nothing is decoded into pictures or samples.
#include "media/media_description.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include "frame/guard.h"

namespace zk::media {
namespace {

// Keys keep the order they are written in: index and type lead each stream.
using json = nlohmann::ordered_json;

// Being a unique_ptr deleter, this closes the demuxer on each way out of a scope. The call takes
// the address of the pointer and nulls only this parameter, which is a copy. Closing also frees
// the streams, tags and side data, so the JSON must hold copies by then.
struct InputClose {
  void operator()(AVFormatContext *format) const { avformat_close_input(&format); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;

// Library name lookups return null for values they do not know. That becomes a JSON null here,
// since a string cannot be built from a null pointer.
json Text(const char *value) { return value != nullptr ? json(value) : json(nullptr); }

// Kept as [numerator, denominator] so nothing is rounded: 30000/1001 stays [30000, 1001].
json Rational(AVRational q) { return json::array({q.num, q.den}); }

// A time stamp of 180000 in a 1/90000 time base gives 2.0. An unset one gives null, as its marker
// value would otherwise come out as a huge negative time.
json Seconds(int64_t ts, AVRational time_base) {
  if (ts == AV_NOPTS_VALUE) return nullptr;
  return static_cast<double>(ts) * av_q2d(time_base);
}

json Tags(const AVDictionary *metadata) {
  json tags = json::object();
  const AVDictionaryEntry *entry = nullptr;
  // The empty key with the ignore-suffix flag matches each entry, and passing the previous entry
  // back moves the walk on. A key that occurs twice keeps its last value; no metadata gives an
  // empty object.
  while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
    tags[entry->key] = entry->value;
  return tags;
}

// With no flags the whole key must match, but its case does not matter. A missing tag gives null,
// not an empty string.
json Tag(const AVDictionary *metadata, const char *key) {
  const AVDictionaryEntry *entry = av_dict_get(metadata, key, nullptr, 0);
  return entry != nullptr ? json(entry->value) : json(nullptr);
}

const char *TypeName(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return "video";
    case AVMEDIA_TYPE_AUDIO:
      return "audio";
    case AVMEDIA_TYPE_SUBTITLE:
      return "subtitle";
    case AVMEDIA_TYPE_ATTACHMENT:
      return "attachment";
    default:
      return "data";
  }
}

// ffprobe's profile: the codec's name for it, else its number, else absent.
json Profile(const AVCodecParameters *par) {
  // A number is written as text, so the field is either a string or null and a reader need not
  // handle a numeric type.
  const char *name = avcodec_profile_name(par->codec_id, par->profile);
  if (name != nullptr) return name;
  if (par->profile != FF_PROFILE_UNKNOWN) return std::to_string(par->profile);
  return nullptr;
}

json FieldOrder(AVFieldOrder order) {
  switch (order) {
    case AV_FIELD_PROGRESSIVE:
      return "progressive";
    case AV_FIELD_TT:
      return "tt";
    case AV_FIELD_BB:
      return "bb";
    case AV_FIELD_TB:
      return "tb";
    case AV_FIELD_BT:
      return "bt";
    // An unknown order lands here and is reported as null, not taken for progressive.
    default:
      return nullptr;
  }
}

// A colour property's name; null where the file leaves it unspecified.
template <typename Enum>
json ColourName(Enum value, Enum unspecified, const char *(*name)(Enum)) {
  // The unspecified value is tested first because the library has a name for it too, which would
  // read like a real property. A value the library cannot name also ends as null, through Text.
  return value == unspecified ? json(nullptr) : Text(name(value));
}

json Colour(const AVCodecParameters *par) {
  return {
      {"matrix", ColourName(par->color_space, AVCOL_SPC_UNSPECIFIED, av_color_space_name)},
      {"range", ColourName(par->color_range, AVCOL_RANGE_UNSPECIFIED, av_color_range_name)},
      {"primaries",
       ColourName(par->color_primaries, AVCOL_PRI_UNSPECIFIED, av_color_primaries_name)},
      {"transfer", ColourName(par->color_trc, AVCOL_TRC_UNSPECIFIED, av_color_transfer_name)},
  };
}

// Clockwise degrees in [0, 360) from the display matrix (ffprobe prints the
// counter-clockwise angle, truncated to whole degrees).
int Rotation(const AVStream *stream) {
  size_t size = 0;
  const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // The matrix is nine 32-bit integers (36 bytes); shorter side data is not read and counts as no
  // rotation.
  if (matrix == nullptr || size < 9 * sizeof(int32_t)) return 0;
  const double angle = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
  // Written as a negated range so that NaN, which a matrix without a usable scale yields, fails it
  // as well; converting NaN or a huge value to int is undefined.
  if (!(angle > -1e6 && angle < 1e6)) return 0;
  // The minus turns counter-clockwise into clockwise, and the remainder keeps its sign: an angle
  // of 90 gives -90, then 270 below, while -90 gives 90 directly.
  const int degrees = -static_cast<int>(angle) % 360;
  return degrees < 0 ? degrees + 360 : degrees;
}

// Null means the stream carries no such data. An object may still lack the primaries or the
// luminance keys, as each group is written only when its own flag is set.
json MasteringDisplay(const AVStream *stream) {
  size_t size = 0;
  const uint8_t *data =
      av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size);
  if (data == nullptr || size < sizeof(AVMasteringDisplayMetadata)) return nullptr;
  const auto *m = reinterpret_cast<const AVMasteringDisplayMetadata *>(data);
  json out = json::object();
  if (m->has_primaries) {
    const char *names[] = {"red", "green", "blue"};
    // The names follow the library's index order. Each value is an [x, y] pair of chromaticity
    // coordinates, and the white point depends on the same flag.
    for (int i = 0; i < 3; ++i)
      out[names[i]] = {av_q2d(m->display_primaries[i][0]), av_q2d(m->display_primaries[i][1])};
    out["white_point"] = {av_q2d(m->white_point[0]), av_q2d(m->white_point[1])};
  }
  if (m->has_luminance) {
    out["min_luminance"] = av_q2d(m->min_luminance);
    out["max_luminance"] = av_q2d(m->max_luminance);
  }
  return out;
}

json ContentLight(const AVStream *stream) {
  size_t size = 0;
  const uint8_t *data = av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size);
  if (data == nullptr || size < sizeof(AVContentLightMetadata)) return nullptr;
  const auto *light = reinterpret_cast<const AVContentLightMetadata *>(data);
  return {{"max_content", light->MaxCLL}, {"max_average", light->MaxFALL}};
}

// Bits per sample of the picture: what the stream states, else its pixel
// format's depth.
json BitDepth(const AVCodecParameters *par) {
  if (par->bits_per_raw_sample > 0) return par->bits_per_raw_sample;
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
  // No description exists when the pixel format is unknown, and a format without components has no
  // depth to read. Below, the first component stands for the whole format: rgb565 gives 5 although
  // its green has 6 bits.
  if (desc == nullptr || desc->nb_components == 0) return nullptr;
  return desc->comp[0].depth;
}

void AddVideo(AVFormatContext *format, AVStream *stream, json &out) {
  const AVCodecParameters *par = stream->codecpar;
  out["width"] = par->width;
  out["height"] = par->height;
  // The guess weighs the container's ratio against the codec's. A numerator of 0 means unknown and
  // becomes null.
  const AVRational sar = av_guess_sample_aspect_ratio(format, stream, nullptr);
  out["sample_aspect_ratio"] = sar.num != 0 ? Rational(sar) : json(nullptr);
  // Unlike the aspect ratio, both rates are written as they are, so an unknown one shows as a pair
  // with a zero in it; a reader must check before dividing.
  out["frame_rate"] = Rational(stream->avg_frame_rate);
  out["base_frame_rate"] = Rational(stream->r_frame_rate);
  out["pixel_format"] = Text(av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)));
  out["bit_depth"] = BitDepth(par);
  out["field_order"] = FieldOrder(par->field_order);
  out["rotation"] = Rotation(stream);
  out["color"] = Colour(par);
  out["mastering_display"] = MasteringDisplay(stream);
  out["content_light"] = ContentLight(stream);
  // Cover art is listed as a video stream as well; this flag tells it from real video.
  out["attached_picture"] = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

void AddAudio(const AVStream *stream, json &out) {
  const AVCodecParameters *par = stream->codecpar;
  out["sample_rate"] = par->sample_rate;
  out["channels"] = par->ch_layout.nb_channels;
  char layout[128];
  // An unspecified order carries only a channel count, so no layout is named. The buffer is filled
  // only by a successful describe call, and is read only when `named` is true.
  const bool named = par->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC &&
                     av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) >= 0;
  out["channel_layout"] = named ? json(layout) : json(nullptr);
  out["sample_format"] = Text(av_get_sample_fmt_name(static_cast<AVSampleFormat>(par->format)));
}

// The stream of `type` zk_init_decoder opens (it passes over streams without
// a decoder), -1 when none.
int Opened(AVFormatContext *format, AVMediaType type) {
  const AVCodec *decoder = nullptr;
  // Asking for the decoder is what makes the search skip streams that have none. Failures are
  // negative codes, which cannot equal a stream index.
  return av_find_best_stream(format, type, -1, -1, &decoder, 0);
}

json Stream(AVFormatContext *format, AVStream *stream, bool opened) {
  const AVCodecParameters *par = stream->codecpar;
  const AVCodecDescriptor *codec = avcodec_descriptor_get(par->codec_id);
  // These fields are common to the stream types. Counts and bit rates of 0 mean unknown and are
  // written as null.
  json out = {
      {"index", stream->index},
      {"type", TypeName(par->codec_type)},
      {"codec", codec != nullptr ? codec->name : "unknown"},
      {"profile", Profile(par)},
      {"time_base", Rational(stream->time_base)},
      {"start_time", Seconds(stream->start_time, stream->time_base)},
      {"duration", Seconds(stream->duration, stream->time_base)},
      {"frames", stream->nb_frames > 0 ? json(stream->nb_frames) : json(nullptr)},
      {"bit_rate", par->bit_rate > 0 ? json(par->bit_rate) : json(nullptr)},
      {"language", Tag(stream->metadata, "language")},
      {"title", Tag(stream->metadata, "title")},
      {"default", (stream->disposition & AV_DISPOSITION_DEFAULT) != 0},
      {"opened", opened},
      {"tags", Tags(stream->metadata)},
  };
  // Type-specific keys are appended after the common ones; subtitle, attachment and data streams
  // end with the common set.
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) AddVideo(format, stream, out);
  if (par->codec_type == AVMEDIA_TYPE_AUDIO) AddAudio(stream, out);
  return out;
}

json Format(const AVFormatContext *format) {
  return {
      {"name", format->iformat->name},
      {"long_name", Text(format->iformat->long_name)},
      {"start_time", Seconds(format->start_time, AV_TIME_BASE_Q)},
      {"duration", Seconds(format->duration, AV_TIME_BASE_Q)},
      {"bit_rate", format->bit_rate > 0 ? json(format->bit_rate) : json(nullptr)},
      {"tags", Tags(format->metadata)},
  };
}

}  // namespace

// Returns a malloc'ed, NUL-terminated string that the caller must release, or null after logging
// the failure.
char *DescribeMedia(const char *path) {
  ZK_FAIL_IF(path == nullptr, nullptr, AV_LOG_ERROR, "zk_describe_media: null path\n");
  AVFormatContext *opened = nullptr;
  int ret = avformat_open_input(&opened, path, nullptr, nullptr);
  ZK_FAIL_IF_CAUSE(ret < 0, nullptr, AV_LOG_ERROR, Cause::FromAvError(ret).c_str(),
                   "zk_describe_media: could not open %s\n", path);
  // Ownership starts only after a successful open, since a failed one leaves nothing to close.
  // From here each return closes the input.
  InputPtr format(opened);
  ret = avformat_find_stream_info(format.get(), nullptr);
  ZK_FAIL_IF_CAUSE(ret < 0, nullptr, AV_LOG_ERROR, Cause::FromAvError(ret).c_str(),
                   "zk_describe_media: could not read the streams of %s\n", path);
  // Chosen after the probing, because the search compares streams by details that probing may fill
  // in.
  const int video = Opened(format.get(), AVMEDIA_TYPE_VIDEO);
  const int audio = Opened(format.get(), AVMEDIA_TYPE_AUDIO);
  json streams = json::array();
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const int index = static_cast<int>(i);
    streams.push_back(Stream(format.get(), format->streams[i], index == video || index == audio));
  }
  const json description = {{"format", Format(format.get())}, {"streams", std::move(streams)}};
  // Tags are the file's bytes: text that is not UTF-8 is kept, its bad bytes
  // replaced.
  const std::string text = description.dump(-1, ' ', false, json::error_handler_t::replace);
  char *out = static_cast<char *>(std::malloc(text.size() + 1));
  ZK_FAIL_IF(out == nullptr, nullptr, AV_LOG_ERROR, "zk_describe_media: out of memory\n");
  // The extra byte copies the terminator. Control characters are escaped in JSON, so no earlier
  // NUL can cut the text short.
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace zk::media
