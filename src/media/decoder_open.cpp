// Opening: the input, the best video and audio streams and their decoders,
// the file's properties, and the RGB conversion (a scaler, or the
// tone-mapping graph for BT.2020 video).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "frame/guard.h"
#include "media/decoder.h"

namespace zk::media {

int open_codec_context(const char *path, int32_t *stream_index, AVCodecContext **codec,
                       AVFormatContext *format, AVMediaType type) {
  const AVCodec *decoder = nullptr;
  int index = av_find_best_stream(format, type, -1, -1, &decoder, 0);
  if (index < 0) {
    av_log(nullptr, AV_LOG_WARNING, "Could not find %s stream in input file '%s'\n",
           av_get_media_type_string(type), path);
    return index;
  }
  *codec = avcodec_alloc_context3(decoder);
  if (*codec == nullptr) {
    av_log(nullptr, AV_LOG_ERROR, "Failed to allocate the %s codec decoder\n",
           av_get_media_type_string(type));
    return AVERROR(ENOMEM);
  }
  int ret = avcodec_parameters_to_context(*codec, format->streams[index]->codecpar);
  if (ret < 0) {
    av_log(nullptr, AV_LOG_ERROR, "Failed to copy %s codec parameters to decoder decoder\n",
           av_get_media_type_string(type));
    return ret;
  }
  // Frame time stamps come in the stream's time base; knowing it, an audio
  // decoder moves the first frame's time past the encoder's priming samples
  // it drops.
  (*codec)->pkt_timebase = format->streams[index]->time_base;
  // Software decoding with FFmpeg's own frame and slice threads, as many as
  // it sees fit.
  (*codec)->thread_count = 0;
  AVDictionary *options = nullptr;
  av_dict_set(&options, "refcounted_frames", "1", 0);
  ret = avcodec_open2(*codec, decoder, &options);
  av_dict_free(&options);
  if (ret < 0) {
    av_log(nullptr, AV_LOG_ERROR, "Failed to open %s codec\n", av_get_media_type_string(type));
    zk::NoteAttempt("the %s decoder %s refused to open (%s)", av_get_media_type_string(type),
                    decoder->name, zk::Cause::FromAvError(ret).c_str());
    return ret;
  }
  *stream_index = index;
  return 0;
}

int64_t get_bit_rate(const AVCodecContext *codec) {
  switch (codec->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_SUBTITLE:
    case AVMEDIA_TYPE_ATTACHMENT:
      return codec->bit_rate;
    case AVMEDIA_TYPE_AUDIO: {
      int bits = av_get_bits_per_sample(codec->codec_id);
      if (bits != 0)
        return static_cast<int64_t>(codec->sample_rate) * codec->ch_layout.nb_channels * bits;
      return codec->bit_rate;
    }
    default:
      return 0;
  }
}

int32_t RotationOf(const AVStream *stream) {
  const AVDictionaryEntry *tag = av_dict_get(stream->metadata, "rotate", nullptr, 0);
  if (tag != nullptr && tag->value != nullptr) return std::atoi(tag->value);
  size_t size = 0;
  const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix == nullptr || size < 9 * sizeof(int32_t)) return 0;
  double angle = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
  if (!std::isfinite(angle)) return 0;
  // The matrix gives a counter-clockwise angle; the host wants it clockwise.
  return static_cast<int32_t>(-angle);
}

bool MakeConverter(zk_decoder *d, int width, int height, AVPixelFormat format) {
  sws_freeContext(d->converter);
  // Nearest-neighbour straight into the packed picture; the scaler may split
  // the picture over FFmpeg's slice threads (as many as it sees fit).
  d->converter = nullptr;
  // The scaler asserts (stopping the process) on a pixel format it cannot
  // read, such as the "none" of a stream whose format is unknown, so such
  // sources and empty sizes are refused before it is built.
  const bool buildable = format != AV_PIX_FMT_NONE && sws_isSupportedInput(format) > 0 &&
                         width > 0 && height > 0 && d->out_width > 0 && d->out_height > 0;
  if (buildable) d->converter = sws_alloc_context();
  if (d->converter != nullptr) {
    SwsContext *c = d->converter;
    av_opt_set_int(c, "srcw", width, 0);
    av_opt_set_int(c, "srch", height, 0);
    av_opt_set_int(c, "src_format", format, 0);
    av_opt_set_int(c, "dstw", d->out_width, 0);
    av_opt_set_int(c, "dsth", d->out_height, 0);
    av_opt_set_int(c, "dst_format", AV_PIX_FMT_RGB24, 0);
    av_opt_set_int(c, "sws_flags", SWS_POINT, 0);
    av_opt_set_int(c, "threads", 0, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
      sws_freeContext(c);
      d->converter = nullptr;
    }
  }
  if (d->converter == nullptr) {
    const char *name = av_get_pix_fmt_name(format);
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not create the RGB converter for %s %dx%d\n",
                      name ? name : "unknown", width, height);
    d->converter_format = -1;
    return false;
  }
  d->converter_width = width;
  d->converter_height = height;
  d->converter_format = format;
  // A full-range source: tell the scaler so (BT.601 coefficients both ways).
  if (d->video_codec->color_range == AVCOL_RANGE_JPEG) {
    const int *table = sws_getCoefficients(SWS_CS_DEFAULT);
    sws_setColorspaceDetails(d->converter, table, 1, table, 0, 0, 1 << 16, 1 << 16);
  }
  return true;
}

namespace {

float FrameRateOf(const AVStream *stream) {
  AVRational rate = stream->avg_frame_rate;
  if (rate.num == 0 || rate.den == 0) rate = stream->r_frame_rate;
  if (rate.num == 0 || rate.den == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(rate.num) / static_cast<double>(rate.den));
}

// On the tone-map path the factor is snapped to a power of two.
double SnapFactor(float scale) {
  double f = scale;
  if (f > 0.499 && f < 0.99) return 0.5;
  if (f > 0.2499 && f <= 0.499) return 0.25;
  if (f <= 0.2499) return 0.125;
  return f;
}

// Picture sizes the scaler and the graph accept.
constexpr float kMaxSide = 32768.0f;

bool PrepareToneMap(zk_decoder *d) {
  d->filtered_frame = av_frame_alloc();
  ZK_FAIL_IF(d->filtered_frame == nullptr, false, AV_LOG_ERROR, "Could not allocate frame\n");
  static const char kToneMap[] =
      "format=gbrpf32le,zscale=t=linear:npl=100:p=bt709,tonemap=tonemap=hable:desat=0,"
      "zscale=t=bt709:m=bt709:r=full";
  char description[512];
  // The scale step is added whenever the delivered size differs from the
  // video's own, so that the pictures always have the reported size.
  if (d->out_width != d->video_codec->width || d->out_height != d->video_codec->height)
    std::snprintf(description, sizeof description, "%s,scale=%d:%d", kToneMap, d->out_width,
                  d->out_height);
  else
    std::snprintf(description, sizeof description, "%s", kToneMap);
  int ret = init_filters(d, description);
  if (ret < 0) {
    // A step of the graph's that failed (the filter library that cannot be
    // loaded, say) has given the reason already.
    const zk::Cause cause = zk::Cause::FromAvError(ret);
    if (zk::FailureReported())
      av_log(nullptr, AV_LOG_ERROR, "Could not build the tone-mapping graph (%s)\n", cause.c_str());
    else
      zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not build the tone-mapping graph (%s)\n",
                        cause.c_str());
    return false;
  }
  return true;
}

bool PrepareScaler(zk_decoder *d) {
  d->scaled_frame = av_frame_alloc();
  ZK_FAIL_IF(d->scaled_frame == nullptr, false, AV_LOG_ERROR, "Could not allocate frame\n");
  d->scaled_frame->format = AV_PIX_FMT_RGB24;
  d->scaled_frame->width = d->out_width;
  d->scaled_frame->height = d->out_height;
  ZK_FAIL_IF(av_frame_get_buffer(d->scaled_frame, 0) < 0, false, AV_LOG_ERROR,
             "Could not allocate frameRGB\n");
  // Rows that FFmpeg would not pad (their length already a multiple of its
  // alignment) are converted straight into the packed picture: the same
  // layout, without the copy.
  if (d->scaled_frame->linesize[0] == d->out_width * 3) av_frame_free(&d->scaled_frame);
  const AVCodecContext *c = d->video_codec;
  return MakeConverter(d, c->width, c->height, c->pix_fmt);
}

}  // namespace

zk_decoder *OpenDecoder(const char *path, float scale, int32_t *out_width, int32_t *out_height,
                        float *out_duration, int32_t *out_video_stream, int32_t *out_audio_stream,
                        int32_t *out_rotation, float *out_frame_rate, float *out_kbps,
                        int32_t *out_pixel_format) {
  // The record is owned here while it is being filled: every failure below
  // returns, and the owner releases whatever had been acquired by then.
  DecoderPtr d(new (std::nothrow) zk_decoder);
  ZK_FAIL_IF(d == nullptr, nullptr, AV_LOG_ERROR, "Could not allocate the decoder\n");
  d->path = path;
  d->scale = scale;
  *out_pixel_format = 0;

  ZK_FAIL_IF_CAUSE(path == nullptr, nullptr, AV_LOG_ERROR, "null path",
                   "Could not open source file %s\n", "(null)");
  int code = avformat_open_input(&d->format, path, nullptr, nullptr);
  ZK_FAIL_IF_CAUSE(code < 0, nullptr, AV_LOG_ERROR, zk::Cause::FromAvError(code).c_str(),
                   "Could not open source file %s\n", path);
  code = avformat_find_stream_info(d->format, nullptr);
  ZK_FAIL_IF_CAUSE(code < 0, nullptr, AV_LOG_ERROR, zk::Cause::FromAvError(code).c_str(),
                   "Could not find stream information\n");
  // An unknown duration is reported as -1.
  *out_duration = d->format->duration == AV_NOPTS_VALUE
                      ? -1.0f
                      : static_cast<float>(d->format->duration) / 1000000.0f;

  open_codec_context(path, &d->video_stream, &d->video_codec, d->format, AVMEDIA_TYPE_VIDEO);
  open_codec_context(path, &d->audio_stream, &d->audio_codec, d->format, AVMEDIA_TYPE_AUDIO);

  *out_rotation = 0;
  if (d->video_stream >= 0) {
    AVStream *stream = d->format->streams[d->video_stream];
    *out_rotation = RotationOf(stream);
    d->frame_rate = FrameRateOf(stream);
    *out_frame_rate = d->frame_rate;
    *out_kbps = static_cast<float>(get_bit_rate(d->video_codec) / 1000);
    d->time_base = av_q2d(stream->time_base);
  }
  // The reason of a stream that could not be opened, if any, is the cause.
  ZK_FAIL_IF_CAUSE(d->video_stream < 0 && d->audio_stream < 0, nullptr, AV_LOG_ERROR,
                   *zk::LastAttempt() != '\0' ? zk::LastAttempt() : nullptr,
                   "Could not find audio or video stream in the input\n");
  *out_video_stream = d->video_stream;
  *out_audio_stream = d->audio_stream;
  // Audio only: nothing to convert. Ownership passes to the caller here.
  if (d->video_stream < 0) return d.release();

  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  ZK_FAIL_IF(d->packet == nullptr || d->frame == nullptr, nullptr, AV_LOG_ERROR,
             "Could not allocate frame\n");
  AVCodecContext *c = d->video_codec;
  *out_pixel_format = c->pix_fmt;
  d->tone_map = c->color_primaries == AVCOL_PRI_BT2020 ? 1 : 0;

  double factor = d->tone_map ? SnapFactor(scale) : static_cast<double>(scale);
  float width = static_cast<float>(c->width) * static_cast<float>(factor);
  float height = static_cast<float>(c->height) * static_cast<float>(factor);
  ZK_FAIL_IF(!(width >= 1.0f && height >= 1.0f && width < kMaxSide && height < kMaxSide), nullptr,
             AV_LOG_ERROR, "Invalid picture size for factor %f on %dx%d\n", scale, c->width,
             c->height);
  d->out_width = static_cast<int32_t>(width);
  d->out_height = static_cast<int32_t>(height);
  *out_width = d->out_width;
  *out_height = d->out_height;

  d->rgb_frame = av_frame_alloc();
  ZK_FAIL_IF(d->rgb_frame == nullptr, nullptr, AV_LOG_ERROR, "Could not allocate frame\n");
  // Both paths deliver from this buffer: rows of exactly out_width * 3 bytes
  // following each other directly.
  d->rgb_frame->format = AV_PIX_FMT_RGB24;
  d->rgb_frame->width = d->out_width;
  d->rgb_frame->height = d->out_height;
  ZK_FAIL_IF(av_frame_get_buffer(d->rgb_frame, 1) < 0, nullptr, AV_LOG_ERROR,
             "Could not allocate frameRGB\n");
  // Both preparations log their own failure.
  const bool ready = d->tone_map ? PrepareToneMap(d.get()) : PrepareScaler(d.get());
  if (!ready) return nullptr;
  // Ownership passes to the caller here.
  return d.release();
}

}  // namespace zk::media
