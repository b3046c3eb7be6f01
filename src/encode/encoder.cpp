// Encoder setup, picture and sample submission, and finishing the file.
#include "encode/encoder.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include "frame/cancel.h"
#include "frame/guard.h"
#include "zk.h"

namespace zk::encode {
namespace {

constexpr int kEncodeFailed = -1;
constexpr int kWriteFailed = -2;

std::string ErrorText(int code) {
  char text[64] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

void LogStepError(const char *step, int code) {
  zk::ReportFailure(AV_LOG_ERROR, nullptr, "%s. error:%s\n", step, ErrorText(code).c_str());
}

// Receives every packet the encoder has ready and writes it to the file; at
// EAGAIN/EOF the muxer's interleaving queue is flushed so packets reach the
// file in the order they were submitted. Returns 1; kEncodeFailed when the
// encoder failed (nothing more is received); kWriteFailed when a packet could
// not be written (later packets are still written).
int receive_and_write(AVFormatContext *output, output_stream *stream,
                      zk::CancelRequest *cancel = nullptr) {
  int result = 1;
  AVPacket *packet = stream->packet;
  for (;;) {
    if (cancel != nullptr && cancel->Stopping()) return kEncodeFailed;
    int code = avcodec_receive_packet(stream->codec, packet);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
      av_interleaved_write_frame(output, nullptr);
      av_packet_unref(packet);
      return result;
    }
    if (code < 0) {
      LogStepError("Error during encoding", code);
      av_packet_unref(packet);
      return kEncodeFailed;
    }
    // The video encoder leaves packet durations unset; a picture lasts one
    // time-base unit. Without it the muxer gives the last picture no length
    // and an edit list that hides it.
    if (packet->duration == 0 && stream->codec->codec_type == AVMEDIA_TYPE_VIDEO)
      packet->duration = 1;
    av_packet_rescale_ts(packet, stream->codec->time_base, stream->stream->time_base);
    packet->stream_index = stream->stream->index;
    // The muxer takes over the packet's reference and leaves it blank.
    code = av_interleaved_write_frame(output, packet);
    if (code != 0) {
      LogStepError("av_interleaved_write_frame failed", code);
      result = kWriteFailed;
    }
    av_packet_unref(packet);
  }
}

int send_and_write(AVFormatContext *output, output_stream *stream, AVFrame *frame) {
  int code = avcodec_send_frame(stream->codec, frame);
  if (code < 0) {
    LogStepError("Error sending a frame for encoding", code);
    return kEncodeFailed;
  }
  return receive_and_write(output, stream);
}

bool VideoComplete(const output_stream &video) {
  return video.stream != nullptr && video.codec != nullptr && avcodec_is_open(video.codec) &&
         video.frame != nullptr && video.source_frame != nullptr && video.packet != nullptr;
}

bool AudioComplete(const zk_encoder_context &encoder) {
  const output_stream &audio = encoder.audio;
  return audio.stream != nullptr && audio.codec != nullptr && avcodec_is_open(audio.codec) &&
         audio.frame != nullptr && audio.source_frame != nullptr && audio.resampler != nullptr &&
         swr_is_initialized(audio.resampler) && audio.packet != nullptr &&
         encoder.audio_frame_size > 0;
}

// The video time base: 100000 / trunc(frame_rate x 100000), the product taken
// in single precision. Returns false when that is not a positive 32-bit value.
bool VideoTimeBase(float frame_rate, AVRational *time_base) {
  float product = frame_rate * 100000.0f;
  if (!(product >= 1.0f) || product >= 2147483648.0f) return false;
  *time_base = AVRational{100000, static_cast<int>(product)};
  return true;
}

// Whether the container can carry the AAC stream. The MPEG program-stream
// muxers (also the fallback for unknown extensions) refuse AAC when the header
// is written, which would make every such file fail: those get video only.
bool ContainerTakesAac(const AVOutputFormat *format) {
  if (format->audio_codec == AV_CODEC_ID_NONE) return false;
  for (const char *name : {"mpeg", "vcd", "svcd", "vob", "dvd"})
    if (std::strcmp(format->name, name) == 0) return false;
  return avformat_query_codec(format, AV_CODEC_ID_AAC, FF_COMPLIANCE_NORMAL) != 0;
}

// The RGBA to encoder-format converter at equal sizes. Each chroma sample of
// 4:2:0 is the mean of its 2 x 2 pixels (area averaging), not one of them
// (point sampling): the best the conversion can do for pictures whose chroma
// was itself spread over 2 x 2 pixels, as the decoder's pictures are; the
// luma is not filtered. It converts in slices on FFmpeg's worker threads
// (one per core); the slices give exactly the picture a single pass gives.
SwsContext *MakeConverter(int width, int height, AVPixelFormat format) {
  SwsContext *converter = sws_alloc_context();
  if (converter == nullptr) return nullptr;
  av_opt_set_int(converter, "srcw", width, 0);
  av_opt_set_int(converter, "srch", height, 0);
  av_opt_set_int(converter, "src_format", AV_PIX_FMT_RGBA, 0);
  av_opt_set_int(converter, "dstw", width, 0);
  av_opt_set_int(converter, "dsth", height, 0);
  av_opt_set_int(converter, "dst_format", format, 0);
  av_opt_set_int(converter, "sws_flags", SWS_AREA, 0);
  av_opt_set_int(converter, "threads", 0, 0);
  if (sws_init_context(converter, nullptr, nullptr) < 0) {
    sws_freeContext(converter);
    return nullptr;
  }
  return converter;
}

// The host's picture copied into the source frame, its last column and row
// repeated into the extra ones of an even-sized frame.
void CopyPadded(const uint8_t *rgba, int width, int height, AVFrame *padded) {
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  for (int y = 0; y < padded->height; ++y) {
    uint8_t *row = padded->data[0] + static_cast<ptrdiff_t>(y) * padded->linesize[0];
    std::memcpy(row, rgba + std::min(y, height - 1) * row_bytes, row_bytes);
    if (padded->width > width) std::memcpy(row + row_bytes, row + row_bytes - 4, 4);
  }
}

// The scaler's vector code reads RGBA rows 8 pixels at a time: on rows
// narrower than that it reads past the end of the host's picture.
constexpr int kScalerReadPixels = 8;

// Whether a picture is copied into the encoder's own buffer before it is
// converted: when it needs padding to the encoded size, or is too narrow to be
// read in place.
bool CopiesHostPicture(const zk_encoder_context &encoder) {
  return encoder.coded_width != encoder.width || encoder.coded_height != encoder.height ||
         encoder.width < kScalerReadPixels;
}

// Rounded up to even.
int32_t EvenSize(int32_t size) { return size + (size & 1); }

// The output's stream and encoder settings, checked before anything is made;
// each refusal names the argument. Sizes: from 1 up to what a frame can hold.
bool CheckVideoSettings(int32_t width, int32_t height, float frame_rate) {
  ZK_FAIL_IF(width < 1, false, AV_LOG_ERROR, "zk_init_encoder: width must be at least 1, not %d\n",
             width);
  ZK_FAIL_IF(height < 1, false, AV_LOG_ERROR,
             "zk_init_encoder: height must be at least 1, not %d\n", height);
  ZK_FAIL_IF(av_image_check_size(static_cast<unsigned>(EvenSize(width)),
                                 static_cast<unsigned>(EvenSize(height)), 0, nullptr) < 0,
             false, AV_LOG_ERROR, "zk_init_encoder: width x height %dx%d is too large\n", width,
             height);
  AVRational time_base;
  ZK_FAIL_IF(!VideoTimeBase(frame_rate, &time_base), false, AV_LOG_ERROR,
             "zk_init_encoder: frame rate must be a number of frames per second above 0 and "
             "below 21474.8, not %g\n",
             static_cast<double>(frame_rate));
  return true;
}

bool CheckAudioSettings(int32_t channel_count, int32_t sample_rate, int32_t audio_bit_rate) {
  ZK_FAIL_IF(channel_count < 1, false, AV_LOG_ERROR,
             "zk_init_encoder: channel count must be at least 1, not %d\n", channel_count);
  // More than two channels are mixed down from their standard layout; a count
  // without one cannot be.
  AVChannelLayout layout;
  av_channel_layout_default(&layout, channel_count);
  const bool standard = layout.order == AV_CHANNEL_ORDER_NATIVE;
  av_channel_layout_uninit(&layout);
  ZK_FAIL_IF(!standard, false, AV_LOG_ERROR,
             "zk_init_encoder: channel count %d has no standard layout to mix down from\n",
             channel_count);
  ZK_FAIL_IF(sample_rate < 1, false, AV_LOG_ERROR,
             "zk_init_encoder: sample rate must be at least 1 Hz, not %d\n", sample_rate);
  ZK_FAIL_IF(audio_bit_rate < 0, false, AV_LOG_ERROR,
             "zk_init_encoder: audio bit rate must not be negative, not %d\n", audio_bit_rate);
  return true;
}

void close_stream(output_stream *stream) {
  avcodec_free_context(&stream->codec);
  av_frame_free(&stream->frame);
  // The source frame's data pointer may aim at a host buffer; freeing the
  // frame releases only its own buffer reference.
  av_frame_free(&stream->source_frame);
  sws_freeContext(stream->converter);
  stream->converter = nullptr;
  swr_free(&stream->resampler);
  av_packet_free(&stream->packet);
}

}  // namespace

AVFrame *alloc_picture(AVPixelFormat format, int width, int height, int align) {
  AVFrame *picture = av_frame_alloc();
  if (picture == nullptr) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not allocate frame data.\n");
    return nullptr;
  }
  picture->format = format;
  picture->width = width;
  picture->height = height;
  if (av_frame_get_buffer(picture, align) < 0) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not allocate frame data.\n");
    av_frame_free(&picture);
    return nullptr;
  }
  // Row padding is never written but is read by vector code (the scaler's, the
  // encoder's): it holds zeros, not whatever the allocation held.
  for (AVBufferRef *buffer : picture->buf)
    if (buffer != nullptr) std::memset(buffer->data, 0, buffer->size);
  return picture;
}

AVFrame *alloc_audio_frame(AVSampleFormat format, const AVChannelLayout *layout, int sample_rate,
                           int sample_count) {
  AVFrame *frame = av_frame_alloc();
  if (frame == nullptr) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Error allocating an audio frame\n");
    return nullptr;
  }
  frame->format = format;
  if (av_channel_layout_copy(&frame->ch_layout, layout) < 0) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Error allocating an audio frame\n");
    av_frame_free(&frame);
    return nullptr;
  }
  frame->sample_rate = sample_rate;
  frame->nb_samples = sample_count;
  if (sample_count != 0 && av_frame_get_buffer(frame, 0) < 0) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Error allocating an audio buffer\n");
    av_frame_free(&frame);
    return nullptr;
  }
  return frame;
}

void add_stream(zk_encoder_context *encoder, output_stream *stream, AVFormatContext *output,
                AVCodecID codec_id) {
  stream->frame = nullptr;
  stream->converter = nullptr;
  stream->resampler = nullptr;
  const AVCodec *codec = avcodec_find_encoder(codec_id);
  if (codec == nullptr) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not find encoder for '%s'\n",
                      avcodec_get_name(codec_id));
    return;
  }
  stream->stream = avformat_new_stream(output, nullptr);
  if (stream->stream == nullptr) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not allocate stream\n");
    return;
  }
  stream->stream->id = static_cast<int>(output->nb_streams) - 1;
  stream->codec = avcodec_alloc_context3(codec);
  if (stream->codec == nullptr) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not alloc an encoding context\n");
    return;
  }
  AVCodecContext *context = stream->codec;
  if (codec->type == AVMEDIA_TYPE_VIDEO) {
    encoder->video_encoder = codec;
    context->codec_id = codec_id;
    context->bit_rate = encoder->video_bit_rate;
    context->width = encoder->coded_width;
    context->height = encoder->coded_height;
    AVRational time_base{0, 1};
    VideoTimeBase(encoder->frame_rate, &time_base);  // checked before
    stream->stream->time_base = time_base;
    context->time_base = time_base;
    if (encoder->video_codec_choice == 1) context->codec_tag = MKTAG('h', 'v', 'c', '1');
    context->pix_fmt = AV_PIX_FMT_YUV420P;
  } else if (codec->type == AVMEDIA_TYPE_AUDIO) {
    encoder->audio_encoder = codec;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->bit_rate = encoder->audio_bit_rate;
    context->sample_rate = encoder->sample_rate;
    if (codec->supported_samplerates != nullptr) {
      bool supported = false;
      for (const int *rate = codec->supported_samplerates; *rate != 0; ++rate)
        supported = supported || *rate == encoder->sample_rate;
      if (!supported)
        av_log(nullptr, AV_LOG_ERROR, "sample_rat is not supported:%d\n", encoder->sample_rate);
    }
    // One channel gives the mono layout, any other count the stereo layout.
    AVChannelLayout layout;
    av_channel_layout_default(&layout, encoder->channel_count == 1 ? 1 : 2);
    if (codec->ch_layouts != nullptr) {
      bool supported = false;
      for (const AVChannelLayout *known = codec->ch_layouts; known->nb_channels != 0; ++known)
        supported = supported || av_channel_layout_compare(known, &layout) == 0;
      if (!supported)
        av_log(nullptr, AV_LOG_ERROR, "Channel layout is not supported:%llu\n",
               static_cast<unsigned long long>(layout.u.mask));
    }
    av_channel_layout_copy(&context->ch_layout, &layout);
    stream->stream->time_base = AVRational{1, encoder->sample_rate};
    context->time_base = AVRational{1, encoder->sample_rate};
  }
  if (output->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

void open_video(zk_encoder_context *encoder) {
  output_stream *video = &encoder->video;
  if (video->codec == nullptr) return;
  AVCodecContext *context = video->codec;
  // Encoders without these options ignore them; a value an encoder's option
  // refuses (a crf out of its range) is not silently replaced by its default.
  if (encoder->profile != nullptr) av_opt_set(context->priv_data, "profile", encoder->profile, 0);
  if (encoder->preset != nullptr) av_opt_set(context->priv_data, "preset", encoder->preset, 0);
  int code = av_opt_set_int(context->priv_data, "crf", encoder->crf, 0);
  if (code < 0 && code != AVERROR_OPTION_NOT_FOUND) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr,
                      "zk_init_encoder: the %s encoder does not take crf %d\n",
                      encoder->video_encoder->name, encoder->crf);
    return;
  }
  AVDictionary *options = nullptr;
  code = avcodec_open2(context, encoder->video_encoder, &options);
  av_dict_free(&options);
  if (code < 0) {
    av_log(nullptr, AV_LOG_ERROR, "Could not open video codec: %s\n", ErrorText(code).c_str());
    zk::ReportFailure(
        AV_LOG_ERROR, ErrorText(code).c_str(),
        "zk_init_encoder: the %s encoder refused width %d, height %d (encoded as %dx%d), frame "
        "rate %g, video bit rate %d, crf %d, profile %s, preset %s\n",
        encoder->video_encoder->name, encoder->width, encoder->height, encoder->coded_width,
        encoder->coded_height, static_cast<double>(encoder->frame_rate), encoder->video_bit_rate,
        encoder->crf, encoder->profile ? encoder->profile : "(default)",
        encoder->preset ? encoder->preset : "(default)");
    return;
  }
  // Padded rows: into rows packed at widths that are not a multiple of the
  // scaler's vector size its slices write some pixels wrong.
  video->frame = alloc_picture(context->pix_fmt, encoder->coded_width, encoder->coded_height, 0);
  if (video->frame == nullptr) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not allocate video frame\n");
    return;
  }
  // The host's picture is read in place, or copied into this frame's own
  // (padded) buffer when it needs padding to the encoded size or is narrower
  // than the scaler's vector reads.
  video->source_frame = alloc_picture(AV_PIX_FMT_RGBA, encoder->coded_width, encoder->coded_height,
                                      CopiesHostPicture(*encoder) ? 0 : 1);
  if (video->source_frame == nullptr) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not allocate temporary picture\n");
    return;
  }
  if (avcodec_parameters_from_context(video->stream->codecpar, context) < 0) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not copy the stream parameters\n");
    return;
  }
  video->packet = av_packet_alloc();
}

void open_audio(zk_encoder_context *encoder) {
  output_stream *audio = &encoder->audio;
  if (audio->codec == nullptr) return;
  AVCodecContext *context = audio->codec;
  AVDictionary *options = nullptr;
  int code = avcodec_open2(context, encoder->audio_encoder, &options);
  av_dict_free(&options);
  if (code < 0) {
    av_log(nullptr, AV_LOG_ERROR, "Could not open audio codec: %s\n", ErrorText(code).c_str());
    zk::ReportFailure(
        AV_LOG_ERROR, ErrorText(code).c_str(),
        "zk_init_encoder: the %s encoder refused channel count %d, sample rate %d, audio bit "
        "rate %d\n",
        encoder->audio_encoder->name, encoder->channel_count, encoder->sample_rate,
        encoder->audio_bit_rate);
    return;
  }
  encoder->audio_frame_size = context->frame_size;
  audio->frame = alloc_audio_frame(context->sample_fmt, &context->ch_layout, context->sample_rate,
                                   encoder->audio_frame_size);
  audio->source_frame = alloc_audio_frame(AV_SAMPLE_FMT_FLT, &context->ch_layout,
                                          context->sample_rate, encoder->audio_frame_size);
  if (avcodec_parameters_from_context(audio->stream->codecpar, context) < 0) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not copy the stream parameters\n");
    return;
  }
  audio->resampler = swr_alloc();
  if (audio->resampler == nullptr) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not allocate resampler context\n");
    return;
  }
  // Equal rates on both sides: the resampler only changes the sample layout
  // from interleaved to planar. The input carries the host's channel count;
  // when that differs from the encoder's (a count other than 1 or 2 is
  // encoded as stereo) swresample mixes the host's channels down instead of
  // reading the host's blocks with the wrong stride.
  int host_channels = encoder->channel_count;
  av_opt_set_int(audio->resampler, "in_channel_count", host_channels, 0);
  av_opt_set_int(audio->resampler, "out_channel_count", context->ch_layout.nb_channels, 0);
  if (host_channels != context->ch_layout.nb_channels && host_channels > 0) {
    AVChannelLayout host_layout;
    av_channel_layout_default(&host_layout, host_channels);
    av_opt_set_chlayout(audio->resampler, "in_chlayout", &host_layout, 0);
    av_opt_set_chlayout(audio->resampler, "out_chlayout", &context->ch_layout, 0);
    av_channel_layout_uninit(&host_layout);
  }
  av_opt_set_int(audio->resampler, "in_sample_rate", context->sample_rate, 0);
  av_opt_set_int(audio->resampler, "out_sample_rate", context->sample_rate, 0);
  av_opt_set_sample_fmt(audio->resampler, "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
  av_opt_set_sample_fmt(audio->resampler, "out_sample_fmt", context->sample_fmt, 0);
  if (swr_init(audio->resampler) < 0) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Failed to initialize the resampling context\n");
    return;
  }
  audio->packet = av_packet_alloc();
}

int write_video_frame(zk_encoder_context *encoder, const uint8_t *rgba, int64_t pts) {
  output_stream *video = &encoder->video;
  if (av_frame_make_writable(video->frame) < 0) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not av_frame_make_writable\n");
    return -1;
  }
  if (video->converter == nullptr) {
    video->converter =
        MakeConverter(encoder->coded_width, encoder->coded_height, video->codec->pix_fmt);
    if (video->converter == nullptr) {
      zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not initialize the conversion context\n");
      return -1;
    }
  }
  AVFrame *source = video->source_frame;
  if (CopiesHostPicture(*encoder)) {
    CopyPadded(rgba, encoder->width, encoder->height, source);
  } else {
    // The host's picture is read in place; the row stride stays width x 4.
    source->data[0] = const_cast<uint8_t *>(rgba);
  }
  int code = sws_scale_frame(video->converter, video->frame, source);
  if (code < 0) {
    LogStepError("Could not convert the picture", code);
    return -1;
  }
  video->frame->pts = pts;
  return send_and_write(encoder->output, video, video->frame) == 1 ? 1 : -1;
}

int write_audio_frame(zk_encoder_context *encoder, const float *samples, int32_t block_count) {
  output_stream *audio = &encoder->audio;
  int result = 1;
  const int sample_rate = audio->codec->sample_rate;
  for (int32_t i = 0; i < block_count; ++i) {
    int64_t n = av_rescale_rnd(
        swr_get_delay(audio->resampler, sample_rate) + audio->source_frame->nb_samples, sample_rate,
        sample_rate, AV_ROUND_UP);
    if (n != audio->source_frame->nb_samples) {
      // An internal invariant of the equal-rate resampler; never stop the host
      // over it, drop the rest of the call instead.
      zk::ReportFailure(AV_LOG_ERROR, nullptr, "Assertion %s failed at %s:%d\n",
                        "dst_nb_samples == ost->tmp_frame->nb_samples", "zk_encoder", __LINE__);
      return -1;
    }
    int code = av_frame_make_writable(audio->frame);
    if (code < 0) {
      zk::ReportFailure(AV_LOG_ERROR, nullptr, "%s. error:%s\n",
                        "Could not audio av_frame_make_writable\n", ErrorText(code).c_str());
      return -1;
    }
    // 64-bit offset: long calls must not wrap around.
    const float *block = samples + static_cast<int64_t>(i) * n * encoder->channel_count;
    audio->source_frame->data[0] = reinterpret_cast<uint8_t *>(const_cast<float *>(block));
    code = swr_convert(audio->resampler, audio->frame->data, static_cast<int>(n),
                       const_cast<const uint8_t **>(audio->source_frame->data),
                       audio->source_frame->nb_samples);
    if (code < 0) {
      zk::ReportFailure(AV_LOG_ERROR, nullptr, "Error while converting\n");
      return -1;
    }
    audio->frame->pts = av_rescale_q(encoder->audio_samples_written, AVRational{1, sample_rate},
                                     audio->codec->time_base);
    encoder->audio_samples_written += n;
    int sent = send_and_write(encoder->output, audio, audio->frame);
    if (sent == kEncodeFailed) return -1;  // the remaining blocks are dropped
    if (sent == kWriteFailed) result = -1;
  }
  return result;
}

int flush_encoder(AVFormatContext *output, output_stream *stream, zk::CancelRequest *cancel) {
  int code = avcodec_send_frame(stream->codec, nullptr);
  if (code < 0) {
    LogStepError("Error sending a frame for flushing", code);
    return -1;
  }
  return receive_and_write(output, stream, cancel) == 1 ? 1 : -1;
}

void release_encoder(zk_encoder_context *encoder) {
  if (encoder == nullptr) return;
  close_stream(&encoder->video);
  close_stream(&encoder->audio);
  if (encoder->output != nullptr) {
    if (!(encoder->output->oformat->flags & AVFMT_NOFILE)) avio_closep(&encoder->output->pb);
    avformat_free_context(encoder->output);
  }
  delete encoder;
}

zk_encoder_context *InitEncoder(const char *path, int32_t video_codec_choice, int32_t width,
                                int32_t height, float frame_rate, int32_t channel_count,
                                int32_t sample_rate, int32_t audio_bit_rate, int32_t video_bit_rate,
                                int32_t crf, const char *profile, void *reserved,
                                const char *preset, int32_t *out_audio_frame_size) {
  ZK_FAIL_IF(path == nullptr, nullptr, AV_LOG_ERROR, "No output file name\n");
  ZK_FAIL_IF(video_codec_choice != 0 && video_codec_choice != 1, nullptr, AV_LOG_ERROR,
             "Unknown video codec choice %d: 0 is H.264, 1 is HEVC\n", video_codec_choice);
  if (!CheckVideoSettings(width, height, frame_rate)) return nullptr;
  EncoderPtr encoder(new (std::nothrow) zk_encoder_context());
  ZK_FAIL_IF(encoder == nullptr, nullptr, AV_LOG_ERROR, "Could not allocate the encoder\n");
  encoder->width = width;
  encoder->height = height;
  encoder->coded_width = EvenSize(width);
  encoder->coded_height = EvenSize(height);
  encoder->video_codec_choice = video_codec_choice;
  encoder->frame_rate = frame_rate;
  encoder->channel_count = channel_count;
  encoder->sample_rate = sample_rate;
  encoder->audio_bit_rate = audio_bit_rate;
  encoder->video_bit_rate = video_bit_rate;
  encoder->profile = profile;
  encoder->reserved = reserved;
  encoder->preset = preset;
  encoder->crf = crf;

  avformat_alloc_output_context2(&encoder->output, nullptr, nullptr, path);
  if (encoder->output == nullptr) {
    av_log(nullptr, AV_LOG_ERROR,
           "Could not deduce output format from file extension: using MPEG.\n");
    avformat_alloc_output_context2(&encoder->output, nullptr, "mpeg", path);
  }
  ZK_FAIL_IF(encoder->output == nullptr, nullptr, AV_LOG_ERROR,
             "Could not avformat_alloc_output_context2\n");
  AVFormatContext *output = encoder->output;

  add_stream(encoder.get(), &encoder->video, output,
             video_codec_choice == 0 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
  encoder->has_video = 1;
  if (ContainerTakesAac(output->oformat)) {
    if (!CheckAudioSettings(channel_count, sample_rate, audio_bit_rate)) return nullptr;
    // Always AAC, whatever the container's own default audio codec.
    add_stream(encoder.get(), &encoder->audio, output, AV_CODEC_ID_AAC);
    encoder->has_audio = 1;
  }
  open_video(encoder.get());
  if (encoder->has_audio) open_audio(encoder.get());
  // A stream that could not be set up completely would be fed later: refuse
  // the whole encoder instead (the reason was logged above).
  if (!VideoComplete(encoder->video) || (encoder->has_audio && !AudioComplete(*encoder)))
    return nullptr;

  av_dump_format(output, 0, path, 1);
  if (!(output->oformat->flags & AVFMT_NOFILE)) {
    int code = avio_open(&output->pb, path, AVIO_FLAG_WRITE);
    ZK_FAIL_IF(code < 0, nullptr, AV_LOG_ERROR, "Could not open '%s': %s\n", path,
               ErrorText(code).c_str());
  }
  int code = avformat_write_header(output, nullptr);
  ZK_FAIL_IF(code < 0, nullptr, AV_LOG_ERROR, "Error occurred when opening output file: %s\n",
             ErrorText(code).c_str());
  if (out_audio_frame_size != nullptr) *out_audio_frame_size = encoder->audio_frame_size;
  return encoder.release();
}

int32_t EncodeAt(zk_encoder_context *encoder, const uint8_t *rgba, int64_t pts,
                 const float *samples, int32_t block_count) {
  int32_t result = 1;
  if (rgba != nullptr && write_video_frame(encoder, rgba, pts) < 0) result = -1;
  if (samples != nullptr && block_count > 0) {
    if (!encoder->has_audio) {
      zk::ReportFailure(AV_LOG_ERROR, nullptr, "The output has no audio stream: samples dropped\n");
      result = -1;
    } else if (write_audio_frame(encoder, samples, block_count) < 0) {
      result = -1;
    }
  }
  return result;
}

int32_t FinishEncode(EncoderPtr encoder) {
  // zk_cancel reaches the handle while the call runs; the locals go before
  // the record does.
  struct Forget {
    const void *handle;
    ~Forget() { ForgetCancellable(handle); }
  } forget{encoder.get()};
  LongCall call(&encoder->cancel);
  int32_t result = 1;
  zk::CancelRequest *cancel = &encoder->cancel;
  if (!call.StopAsked()) {
    if (encoder->has_audio && flush_encoder(encoder->output, &encoder->audio, cancel) < 0)
      result = -1;
    if (encoder->has_video && flush_encoder(encoder->output, &encoder->video, cancel) < 0)
      result = -1;
  }
  if (call.Stopped()) {
    // No trailer: the file is closed and removed.
    AVFormatContext *output = encoder->output;
    if (!(output->oformat->flags & AVFMT_NOFILE)) avio_closep(&output->pb);
    if (output->url != nullptr) std::remove(output->url);
    ReportCancelled();
    return -1;
  }
  int code = av_write_trailer(encoder->output);
  if (code < 0) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Could not write the trailer: %s\n",
                      ErrorText(code).c_str());
    result = -1;
  }
  return result;  // the record and everything it owns go with `encoder`
}

}  // namespace zk::encode
