// Picture and sample submission, and finishing the file.
#include "encode/encoder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

#include "frame/cancel.h"
#include "frame/failure.h"
#include "frame/guard.h"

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
  ReportFailure(AV_LOG_ERROR, nullptr, "%s. error:%s\n", step, ErrorText(code).c_str());
}

// Keeps a sound packet (its reference) until the pictures handed in before
// it are written. With output_mutex held.
int HoldSound(zk_encoder_context *encoder, AVPacket *packet) {
  AVPacket *held = av_packet_alloc();
  if (held == nullptr) return AVERROR(ENOMEM);
  av_packet_move_ref(held, packet);
  encoder->held_sound.push_back({encoder->pictures_handed_in, held});
  return 0;
}

// Writes the sound packets whose pictures are written (every one with
// `all`). With output_mutex held. 1, or kWriteFailed.
int WriteHeldSound(zk_encoder_context *encoder, bool all) {
  int result = 1;
  while (!encoder->held_sound.empty() &&
         (all || encoder->held_sound.front().after <= encoder->pictures_written)) {
    AVPacket *packet = encoder->held_sound.front().packet;
    encoder->held_sound.pop_front();
    const int code = av_interleaved_write_frame(encoder->output, packet);
    av_packet_free(&packet);
    if (code != 0) {
      LogStepError("av_interleaved_write_frame failed", code);
      result = kWriteFailed;
    }
  }
  if (result == 1 && encoder->flush_each_submission)
    av_interleaved_write_frame(encoder->output, nullptr);
  return result;
}

// A picture's packets are written: the sound handed in after it may follow.
int PictureWritten(zk_encoder_context *encoder) {
  std::lock_guard<std::mutex> lock(encoder->output_mutex);
  ++encoder->pictures_written;
  return WriteHeldSound(encoder, false);
}

void DropHeldSound(zk_encoder_context *encoder) {
  std::lock_guard<std::mutex> lock(encoder->output_mutex);
  for (zk_encoder_context::HeldPacket &held : encoder->held_sound) av_packet_free(&held.packet);
  encoder->held_sound.clear();
  encoder->pictures_handed_in = encoder->pictures_written = 0;
}

// Receives every packet the encoder has ready and writes it to the file. For
// zk_init_encoder's files the muxer's interleaving queue is flushed at
// EAGAIN/EOF, so packets reach the file in the order they were submitted;
// the others are interleaved by the muxer. Returns 1; kEncodeFailed when the
// encoder failed (nothing more is received); kWriteFailed when a packet could
// not be written (later packets are still written).
int receive_and_write(zk_encoder_context *encoder, output_stream *stream,
                      CancelRequest *cancel = nullptr) {
  int result = 1;
  AVPacket *packet = stream->packet;
  for (;;) {
    if (cancel != nullptr && cancel->Stopping()) return kEncodeFailed;
    int code = avcodec_receive_packet(stream->codec, packet);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
      if (encoder->flush_each_submission) {
        std::lock_guard<std::mutex> lock(encoder->output_mutex);
        av_interleaved_write_frame(encoder->output, nullptr);
      }
      av_packet_unref(packet);
      return result;
    }
    if (code < 0) {
      LogStepError("Error during encoding", code);
      av_packet_unref(packet);
      return kEncodeFailed;
    }
    // Video encoders may leave packet durations unset; a picture lasts one
    // time-base unit (one frame). Without it the muxer gives the last picture
    // no length and an edit list that hides it.
    if (packet->duration == 0 && stream->codec->codec_type == AVMEDIA_TYPE_VIDEO)
      packet->duration = 1;
    av_packet_rescale_ts(packet, stream->codec->time_base, stream->stream->time_base);
    packet->stream_index = stream->stream->index;
    // The muxer takes over the packet's reference and leaves it blank; a
    // sound packet waits for the pictures handed in before it.
    {
      std::lock_guard<std::mutex> lock(encoder->output_mutex);
      if (stream == &encoder->audio && encoder->pictures_written < encoder->pictures_handed_in)
        code = HoldSound(encoder, packet);
      else
        code = av_interleaved_write_frame(encoder->output, packet);
    }
    if (code != 0) {
      LogStepError("av_interleaved_write_frame failed", code);
      result = kWriteFailed;
    }
    av_packet_unref(packet);
  }
}

int send_and_write(zk_encoder_context *encoder, output_stream *stream, AVFrame *frame) {
  int code = avcodec_send_frame(stream->codec, frame);
  if (code < 0) {
    LogStepError("Error sending a frame for encoding", code);
    return kEncodeFailed;
  }
  stream->fed = true;
  return receive_and_write(encoder, stream);
}

// Hands the converted pictures to the video encoder in order: those whose
// conversion has finished, or (with `wait`) every one. 1, or -1 when one of
// them could not be encoded or written.
int SendPictures(zk_encoder_context *encoder, bool wait) {
  int result = 1;
  while (AVFrame *frame = encoder->pictures.Front(wait)) {
    if (send_and_write(encoder, &encoder->video, frame) != 1) result = -1;
    encoder->pictures.Pop();
    if (PictureWritten(encoder) != 1) result = -1;
  }
  return result;
}

// Why the sender failed since the host's last call, reported now on the
// host's thread (it was logged when it happened); 1 when nothing failed.
int DeferredFailures(zk_encoder_context *encoder) {
  std::string why;
  {
    std::lock_guard<std::mutex> lock(encoder->failure_mutex);
    why.swap(encoder->deferred_failure);
  }
  if (why.empty()) return 1;
  ReportFailure(kNoLog, nullptr, "an earlier picture was not written: %s", why.c_str());
  return -1;
}

// Starts a sender when none holds the turn and pictures wait.
void StartSender(zk_encoder_context *encoder) {
  if (!encoder->pictures.ClaimSender()) return;
  encoder->sender.Finish();  // the last run, which handed the turn back
  encoder->sender.Start(1, 1, encoder->sender_body);
}

// Queues one picture (the design's write_video_frame): it is converted on the
// worker pool and handed to the encoder by the sender, both beside the host.
// 1, or -1 when it could not be taken or an earlier picture could not be
// encoded or written.
int write_video_frame(zk_encoder_context *encoder, const uint8_t *pixels, ptrdiff_t stride,
                      int64_t pts) {
  if (encoder->pictures.Full()) {
    // The host is ahead of the encoder: it waits for the sender (or is it).
    StartSender(encoder);
    encoder->sender.Finish();
  }
  int result = DeferredFailures(encoder);
  if (!encoder->pictures.Push(pixels, stride, pts)) return -1;
  ++encoder->pictures_handed_in;
  encoder->has_picture = true;
  encoder->last_pts = pts;
  StartSender(encoder);
  return result;
}

// Converts and encodes `count` interleaved frames of the host's samples (at
// most one audio frame) with the time stamp that follows the samples sent.
int SendSamples(zk_encoder_context *encoder, const float *samples, int count) {
  output_stream *audio = &encoder->audio;
  const int sample_rate = audio->codec->sample_rate;
  const int64_t n = av_rescale_rnd(swr_get_delay(audio->resampler, sample_rate) + count,
                                   sample_rate, sample_rate, AV_ROUND_UP);
  if (n != count) {
    // An internal invariant of the equal-rate resampler; never stop the host
    // over it, drop the samples instead.
    ReportFailure(AV_LOG_ERROR, nullptr, "Assertion %s failed at %s:%d\n",
                  "dst_nb_samples == ost->tmp_frame->nb_samples", "zk_encoder", __LINE__);
    return kEncodeFailed;
  }
  int code = av_frame_make_writable(audio->frame);
  if (code < 0) {
    ReportFailure(AV_LOG_ERROR, nullptr, "%s. error:%s\n",
                  "Could not audio av_frame_make_writable\n", ErrorText(code).c_str());
    return kEncodeFailed;
  }
  audio->source_frame->data[0] = reinterpret_cast<uint8_t *>(const_cast<float *>(samples));
  code = swr_convert(audio->resampler, audio->frame->data, count,
                     const_cast<const uint8_t **>(audio->source_frame->data), count);
  if (code < 0) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Error while converting\n");
    return kEncodeFailed;
  }
  audio->frame->nb_samples = count;
  audio->frame->pts = av_rescale_q(encoder->audio_samples_written, AVRational{1, sample_rate},
                                   audio->codec->time_base);
  encoder->audio_samples_written += count;
  return send_and_write(encoder, audio, audio->frame);
}

// Takes `frames` interleaved frames of sound: whole audio frames are sent
// from the host's buffer, what is left over waits in `pending` for the next
// call. 1, or -1 when samples were dropped or a packet could not be written.
int write_audio_frame(zk_encoder_context *encoder, const float *samples, int64_t frames) {
  const int size = encoder->audio_frame_size;
  const int channels = encoder->channel_count;
  int result = 1;
  auto send = [&](const float *from, int count) {
    const int sent = SendSamples(encoder, from, count);
    if (sent == kEncodeFailed) return false;  // the remaining samples are dropped
    if (sent == kWriteFailed) result = -1;
    return true;
  };
  int64_t used = 0;
  if (encoder->pending_frames > 0) {
    const int64_t take = std::min<int64_t>(size - encoder->pending_frames, frames);
    std::copy(samples, samples + take * channels,
              encoder->pending.data() + encoder->pending_frames * channels);
    encoder->pending_frames += take;
    used = take;
    if (encoder->pending_frames < size) return result;
    encoder->pending_frames = 0;
    if (!send(encoder->pending.data(), size)) return -1;
  }
  for (; frames - used >= size; used += size)
    if (!send(samples + used * channels, size)) return -1;
  std::copy(samples + used * channels, samples + frames * channels, encoder->pending.data());
  encoder->pending_frames = frames - used;
  return result;
}

// The samples short of one audio frame, sent at the end: as they are where
// the encoder takes a short last frame, else completed with silence.
int SendPendingSamples(zk_encoder_context *encoder) {
  if (encoder->pending_frames == 0) return 1;
  int count = static_cast<int>(encoder->pending_frames);
  if (!encoder->short_last_frame) {
    std::fill(encoder->pending.begin() + count * encoder->channel_count, encoder->pending.end(),
              0.0f);
    count = encoder->audio_frame_size;
  }
  encoder->pending_frames = 0;
  return SendSamples(encoder, encoder->pending.data(), count) == 1 ? 1 : -1;
}

// SVT-AV1 (as Debian 12 ships it) never returns from a drain or a close when
// it has taken no picture: it waits for one forever.
bool StallsUnfed(const output_stream *stream) {
  return !stream->fed && stream->codec != nullptr && avcodec_is_open(stream->codec) &&
         std::strcmp(stream->codec->codec->name, "libsvtav1") == 0;
}

// Gives such an encoder one black picture and drains it, the packets thrown
// away, so that it can be closed.
void SettleUnfed(output_stream *stream) {
  if (!StallsUnfed(stream)) return;
  AVCodecContext *codec = stream->codec;
  AVFrame *frame = av_frame_alloc();
  AVPacket *packet = av_packet_alloc();
  if (frame != nullptr && packet != nullptr) {
    frame->width = codec->width;
    frame->height = codec->height;
    frame->format = codec->pix_fmt;
    frame->pts = 0;
    if (av_frame_get_buffer(frame, 0) >= 0) {
      const ptrdiff_t lines[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2],
                                  frame->linesize[3]};
      av_image_fill_black(frame->data, lines, codec->pix_fmt, codec->color_range, codec->width,
                          codec->height);
      if (avcodec_send_frame(codec, frame) >= 0 && avcodec_send_frame(codec, nullptr) >= 0)
        while (avcodec_receive_packet(codec, packet) >= 0) av_packet_unref(packet);
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
}

int flush_encoder(zk_encoder_context *encoder, output_stream *stream, CancelRequest *cancel) {
  // Nothing to drain; close_stream settles the encoder.
  if (StallsUnfed(stream)) return 1;
  int code = avcodec_send_frame(stream->codec, nullptr);
  if (code < 0) {
    LogStepError("Error sending a frame for flushing", code);
    return -1;
  }
  return receive_and_write(encoder, stream, cancel) == 1 ? 1 : -1;
}

void close_stream(output_stream *stream) {
  SettleUnfed(stream);
  avcodec_free_context(&stream->codec);
  av_frame_free(&stream->frame);
  // The source frame's data pointer may aim at a host buffer; freeing the
  // frame releases only its own buffer reference.
  av_frame_free(&stream->source_frame);
  swr_free(&stream->resampler);
  av_packet_free(&stream->packet);
  stream->stream = nullptr;
  stream->fed = false;
}

// The checks before a picture is taken; each refusal names the call.
bool PictureAccepted(const zk_encoder_context *encoder, const char *call, int64_t pts) {
  ZK_FAIL_IF(!encoder->has_video, false, AV_LOG_ERROR, "%s: the output has no video stream\n",
             call);
  ZK_FAIL_IF(encoder->has_picture && pts <= encoder->last_pts, false, AV_LOG_ERROR,
             "%s: picture time %" PRId64 " is not after the previous picture's %" PRId64
             "; nothing was written for this call\n",
             call, pts, encoder->last_pts);
  return true;
}

bool Started(const zk_encoder_context *encoder, const char *call) {
  ZK_FAIL_IF(!encoder->started, false, AV_LOG_ERROR,
             "%s: the encoder has not started (zk_encoder_start)\n", call);
  return true;
}

}  // namespace

void zk_encoder_context::Sender::operator()(int64_t, int64_t) const {
  while (AVFrame *frame = encoder->pictures.FrontOrRelease()) {
    if (send_and_write(encoder, &encoder->video, frame) != 1) {
      // On a worker the reason is the thread's at once; in the host's call
      // (one worker) it waits for the call's end, as its step's reason.
      const char *step = StepReason();
      const char *why = step != nullptr ? step : LastFailure();
      std::lock_guard<std::mutex> lock(encoder->failure_mutex);
      if (encoder->deferred_failure.empty())
        encoder->deferred_failure = *why != '\0' ? why : "the video encoder failed";
    }
    encoder->pictures.Pop();
    if (PictureWritten(encoder) != 1) {
      std::lock_guard<std::mutex> lock(encoder->failure_mutex);
      if (encoder->deferred_failure.empty()) encoder->deferred_failure = LastFailure();
    }
  }
}

void CloseOutput(zk_encoder_context *encoder) {
  encoder->sender.Finish();
  encoder->pictures.Reset();
  DropHeldSound(encoder);
  close_stream(&encoder->video);
  close_stream(&encoder->audio);
  if (encoder->output != nullptr) {
    if (!(encoder->output->oformat->flags & AVFMT_NOFILE)) avio_closep(&encoder->output->pb);
    avformat_free_context(encoder->output);
    encoder->output = nullptr;
  }
  encoder->has_video = encoder->has_audio = 0;
  encoder->audio_frame_size = 0;
  encoder->audio_samples_written = 0;
  encoder->pending_frames = 0;
  encoder->has_picture = false;
}

void release_encoder(zk_encoder_context *encoder) {
  if (encoder == nullptr) return;
  CloseOutput(encoder);
  delete encoder;
}

int32_t EncodeAt(zk_encoder_context *encoder, const uint8_t *rgba, int64_t pts,
                 const float *samples, int32_t block_count) {
  ZK_FAIL_IF(encoder->named_settings, -1, AV_LOG_ERROR,
             "zk_encode_at: the encoder was made by zk_encoder_create: give it pictures with "
             "zk_encode_picture and sound with zk_encode_audio\n");
  if (rgba != nullptr && !PictureAccepted(encoder, "zk_encode_at", pts)) return -1;
  int32_t result = 1;
  if (rgba != nullptr &&
      write_video_frame(encoder, rgba, static_cast<ptrdiff_t>(encoder->width) * 4, pts) < 0)
    result = -1;
  if (samples != nullptr && block_count > 0) {
    if (!encoder->has_audio) {
      ReportFailure(AV_LOG_ERROR, nullptr, "The output has no audio stream: samples dropped\n");
      result = -1;
    } else if (write_audio_frame(encoder, samples,
                                 static_cast<int64_t>(block_count) * encoder->audio_frame_size) <
               0) {
      result = -1;
    }
  }
  return result;
}

int32_t EncodePicture(zk_encoder_context *encoder, const void *pixels, int32_t stride,
                      int64_t pts) {
  if (!Started(encoder, "zk_encode_picture")) return -1;
  ZK_FAIL_IF(pixels == nullptr, -1, AV_LOG_ERROR, "zk_encode_picture: no pixels\n");
  const size_t row_bytes = encoder->converter.row_bytes();
  ZK_FAIL_IF(encoder->has_video && (stride < 0 || static_cast<size_t>(stride) < row_bytes), -1,
             AV_LOG_ERROR,
             "zk_encode_picture: stride %d is shorter than a row of %d %s pixels (%zu bytes)\n",
             stride, encoder->width, InputFormatName(encoder->converter.input()), row_bytes);
  if (!PictureAccepted(encoder, "zk_encode_picture", pts)) return -1;
  return write_video_frame(encoder, static_cast<const uint8_t *>(pixels), stride, pts);
}

int32_t EncodeAudio(zk_encoder_context *encoder, const float *samples, int32_t frames) {
  if (!Started(encoder, "zk_encode_audio")) return -1;
  ZK_FAIL_IF(!encoder->has_audio, -1, AV_LOG_ERROR,
             "zk_encode_audio: the output has no audio stream\n");
  ZK_FAIL_IF(frames < 0, -1, AV_LOG_ERROR, "zk_encode_audio: frames must not be negative, not %d\n",
             frames);
  if (frames == 0) return 1;
  ZK_FAIL_IF(samples == nullptr, -1, AV_LOG_ERROR, "zk_encode_audio: no samples for %d frames\n",
             frames);
  return write_audio_frame(encoder, samples, frames);
}

int32_t FinishEncode(EncoderPtr encoder) {
  // zk_cancel reaches the handle while the call runs; the locals go before
  // the record does.
  struct Forget {
    const void *handle;
    ~Forget() { ForgetCancellable(handle); }
  } forget{encoder.get()};
  if (!encoder->started) return 1;  // nothing was written; the record goes
  LongCall call(&encoder->cancel);
  int32_t result = 1;
  CancelRequest *cancel = &encoder->cancel;
  if (encoder->has_video) {
    encoder->sender.Finish();
    if (DeferredFailures(encoder.get()) < 0) result = -1;
  }
  if (!call.StopAsked()) {
    if (encoder->has_video && SendPictures(encoder.get(), true) < 0) result = -1;
    {
      std::lock_guard<std::mutex> lock(encoder->output_mutex);
      if (WriteHeldSound(encoder.get(), true) != 1) result = -1;
    }
    if (encoder->has_audio) {
      if (SendPendingSamples(encoder.get()) < 0) result = -1;
      if (flush_encoder(encoder.get(), &encoder->audio, cancel) < 0) result = -1;
    }
    if (encoder->has_video && flush_encoder(encoder.get(), &encoder->video, cancel) < 0)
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
    ReportFailure(AV_LOG_ERROR, nullptr, "Could not write the trailer: %s\n",
                  ErrorText(code).c_str());
    result = -1;
  }
  return result;  // the record and everything it owns go with `encoder`
}

}  // namespace zk::encode
