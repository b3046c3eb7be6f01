// Opening: the input, the best video and audio streams and their decoders,
// the file's properties, and the conversion to the delivered picture.
#include <atomic>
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
#include "media/picture_output.h"

namespace zk::media {
namespace {

std::atomic<int32_t> decoder_threads{0};

}  // namespace

int32_t SetDecoderThreads(int32_t count) {
  if (count >= 0) decoder_threads.store(count, std::memory_order_relaxed);
  return decoder_threads.load(std::memory_order_relaxed);
}

int32_t DecoderThreads() { return decoder_threads.load(std::memory_order_relaxed); }

int OpenStreamDecoder(AVFormatContext *format, int index, int32_t threads, AVCodecContext **codec) {
  const AVStream *stream = format->streams[index];
  const AVMediaType type = stream->codecpar->codec_type;
  const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  ZK_FAIL_IF(decoder == nullptr, AVERROR_DECODER_NOT_FOUND, AV_LOG_ERROR,
             "No decoder for the %s codec %s of stream %d\n", av_get_media_type_string(type),
             avcodec_get_name(stream->codecpar->codec_id), index);
  *codec = avcodec_alloc_context3(decoder);
  ZK_FAIL_IF(*codec == nullptr, AVERROR(ENOMEM), AV_LOG_ERROR,
             "Failed to allocate the %s codec decoder\n", av_get_media_type_string(type));
  int ret = avcodec_parameters_to_context(*codec, stream->codecpar);
  ZK_FAIL_IF(ret < 0, ret, AV_LOG_ERROR, "Failed to copy %s codec parameters to decoder decoder\n",
             av_get_media_type_string(type));
  // Frame time stamps come in the stream's time base; knowing it, an audio
  // decoder moves the first frame's time past the encoder's priming samples
  // it drops.
  (*codec)->pkt_timebase = stream->time_base;
  // Software decoding with FFmpeg's own frame and slice threads: as many as
  // it sees fit, or the count the host set.
  (*codec)->thread_count = threads;
  AVDictionary *options = nullptr;
  av_dict_set(&options, "refcounted_frames", "1", 0);
  ret = avcodec_open2(*codec, decoder, &options);
  av_dict_free(&options);
  if (ret < 0)
    zk::NoteAttempt("the %s decoder %s refused to open (%s)", av_get_media_type_string(type),
                    decoder->name, zk::Cause::FromAvError(ret).c_str());
  ZK_FAIL_IF(ret < 0, ret, AV_LOG_ERROR, "Failed to open %s codec\n",
             av_get_media_type_string(type));
  return 0;
}

int open_codec_context(const char *path, int32_t *stream_index, AVCodecContext **codec,
                       AVFormatContext *format, AVMediaType type, int32_t threads) {
  // Asked for its decoder, the search passes over streams that have none.
  const AVCodec *decoder = nullptr;
  const int index = av_find_best_stream(format, type, -1, -1, &decoder, 0);
  if (index < 0) {
    av_log(nullptr, AV_LOG_WARNING, "Could not find %s stream in input file '%s'\n",
           av_get_media_type_string(type), path);
    return index;
  }
  const int ret = OpenStreamDecoder(format, index, threads, codec);
  if (ret < 0) return ret;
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

float FrameRateOf(const AVStream *stream) {
  // An attached picture (cover art) is one still, with no rate.
  if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) return 0.0f;
  AVRational rate = stream->avg_frame_rate;
  if (rate.num == 0 || rate.den == 0) rate = stream->r_frame_rate;
  if (rate.num == 0 || rate.den == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(rate.num) / static_cast<double>(rate.den));
}

namespace {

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

}  // namespace

bool PictureSize(const zk_decoder *d, int32_t *width, int32_t *height) {
  const AVCodecContext *c = d->video_codec;
  // The graph paths (BT.2020 and HDR video) snap the factor.
  const double factor =
      d->conversion != Conversion::kScaler ? SnapFactor(d->scale) : static_cast<double>(d->scale);
  const float w = static_cast<float>(c->width) * static_cast<float>(factor);
  const float h = static_cast<float>(c->height) * static_cast<float>(factor);
  ZK_FAIL_IF(!(w >= 1.0f && h >= 1.0f && w < kMaxSide && h < kMaxSide), false, AV_LOG_ERROR,
             "Invalid picture size for factor %f on %dx%d\n", d->scale, c->width, c->height);
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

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

  d->threads = DecoderThreads();
  open_codec_context(path, &d->video_stream, &d->video_codec, d->format, AVMEDIA_TYPE_VIDEO,
                     d->threads);
  open_codec_context(path, &d->audio_stream, &d->audio_codec, d->format, AVMEDIA_TYPE_AUDIO,
                     d->threads);

  *out_rotation = 0;
  if (d->video_stream >= 0) {
    AVStream *stream = d->format->streams[d->video_stream];
    *out_rotation = RotationOf(stream);
    d->frame_rate = FrameRateOf(stream);
    *out_frame_rate = d->frame_rate;
    *out_kbps = static_cast<float>(get_bit_rate(d->video_codec) / 1000);
    d->time_base = av_q2d(stream->time_base);
  }
  // The reason a stream's decoder could not be opened, if one was, is the
  // cause.
  ZK_FAIL_IF_CAUSE(d->video_stream < 0 && d->audio_stream < 0, nullptr, AV_LOG_ERROR,
                   *zk::LastAttempt() != '\0' ? zk::LastAttempt() : nullptr,
                   "Could not find audio or video stream in the input\n");
  *out_video_stream = d->video_stream;
  *out_audio_stream = d->audio_stream;
  // Audio only: nothing to convert. Ownership passes to the caller here.
  if (d->video_stream < 0) return d.release();

  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  d->last_frame = av_frame_alloc();
  ZK_FAIL_IF(d->packet == nullptr || d->frame == nullptr || d->last_frame == nullptr, nullptr,
             AV_LOG_ERROR, "Could not allocate frame\n");
  AVCodecContext *c = d->video_codec;
  *out_pixel_format = c->pix_fmt;
  d->conversion = ConversionFor(c);

  if (!PictureSize(d.get(), &d->out_width, &d->out_height)) return nullptr;
  *out_width = d->out_width;
  *out_height = d->out_height;

  // The preparation logs its own failure.
  if (!PrepareOutput(d.get())) return nullptr;
  // Ownership passes to the caller here.
  return d.release();
}

}  // namespace zk::media
