// The encoder behind both ways of making one: zk_init_encoder's fixed
// arguments (an H.264 or HEVC video stream and, with channels, an AAC
// stream) and zk_encoder_create's named settings (any of the codecs and
// containers of codec_table.h), opened from one plan. Pictures go through
// the picture queue (converted on the worker pool beside the host); sound is
// buffered to the audio encoder's frame size. Every packet is written as the
// encoders hand it back.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/cancel.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include "encode/encoder_plan.h"
#include "encode/encoder_settings.h"
#include "encode/picture_converter.h"
#include "encode/picture_queue.h"
#include "frame/worker_pool.h"

namespace zk::encode {

// One stream of the output and what feeds it.
struct output_stream {
  AVStream *stream = nullptr;
  AVCodecContext *codec = nullptr;
  AVFrame *frame = nullptr;         // audio: in the encoder's sample format
  AVFrame *source_frame = nullptr;  // audio: the host's interleaved floats, aimed per block
  SwrContext *resampler = nullptr;  // interleaved float -> encoder sample format
  AVPacket *packet = nullptr;       // reused for every packet the encoder hands back
  bool fed = false;                 // the encoder has taken a frame
};

// The record behind an encoder handle.
struct zk_encoder_context {
  output_stream video;
  output_stream audio;
  AVFormatContext *output = nullptr;
  const AVCodec *audio_encoder = nullptr;
  const AVCodec *video_encoder = nullptr;
  int32_t has_video = 0;
  int32_t has_audio = 0;
  int32_t width = 0;  // of the host's pictures
  int32_t height = 0;
  // The encoded picture size: the host's rounded up to the pixel format's
  // chroma subsampling (4:2:0 takes only even sizes), the extra column and
  // row repeating the last ones.
  int32_t coded_width = 0;
  int32_t coded_height = 0;
  int32_t video_codec_choice = 0;
  float frame_rate = 0;
  int32_t channel_count = 0;  // of the host's samples
  int32_t sample_rate = 0;
  int32_t audio_bit_rate = 0;
  int32_t video_bit_rate = 0;
  const char *profile = nullptr;  // zk_init_encoder's, read during that call only
  void *reserved = nullptr;       // kept, never read
  const char *preset = nullptr;   // zk_init_encoder's, read during that call only
  int32_t crf = 0;
  int32_t audio_frame_size = 0;       // samples per channel in one audio frame; 0 without audio
  int64_t audio_samples_written = 0;  // samples per channel sent to the audio encoder so far

  // A handle of zk_encoder_create: its path and settings until it starts.
  bool named_settings = false;
  bool started = false;
  std::string path;
  EncoderSettings settings;
  // What zk_encoder_get answers: the settings given, then, once started, every
  // value in force.
  Options in_force;
  // zk_init_encoder's files: the muxer writes out what it holds after every
  // submission, so packets reach the file in the order of the host's calls.
  bool flush_each_submission = false;
  PictureConverter converter;
  PictureQueue pictures;
  // The sender: a loop on the worker pool that hands the converted pictures
  // to the video encoder in order and writes its packets, beside the host.
  struct Sender {
    zk_encoder_context *encoder;
    void operator()(int64_t, int64_t) const;
  };
  Sender sender_body{this};
  BackgroundLoop sender;
  std::mutex output_mutex;  // one packet at a time into the muxer
  // Packets reach the muxer in the order of the host's calls, whatever the
  // timing of the sender: a sound packet made while pictures handed in
  // before it are still on their way waits here, behind them, and the
  // sender writes it once they are written. `after` is the number of
  // pictures handed in before the packet's call.
  struct HeldPacket {
    int64_t after;
    AVPacket *packet;
  };
  std::deque<HeldPacket> held_sound;  // guarded by output_mutex
  int64_t pictures_handed_in = 0;     // the host's count
  int64_t pictures_written = 0;       // the sender's count, guarded by output_mutex
  std::mutex failure_mutex;           // guards deferred_failure
  // Why the sender could not encode or write a picture, for the host's next
  // call to report.
  std::string deferred_failure;
  bool has_picture = false;  // a picture was taken; last_pts is its time
  int64_t last_pts = 0;
  std::vector<float> pending;  // interleaved samples short of one audio frame
  int64_t pending_frames = 0;
  bool short_last_frame = false;  // the audio encoder takes a short last frame
  // The stop request of zk_cancel, tested while zk_finish_encode drains.
  CancelRequest cancel;
};

// Closes the output and its streams and releases their encoders, frames and
// the picture queue's frames, keeping the settings: the record is as before
// it started.
void CloseOutput(zk_encoder_context *encoder);

// Releases everything the record owns, then the record. Accepts a record in
// any state of setup and null.
void release_encoder(zk_encoder_context *encoder);

struct EncoderRelease {
  void operator()(zk_encoder_context *encoder) const { release_encoder(encoder); }
};
using EncoderPtr = std::unique_ptr<zk_encoder_context, EncoderRelease>;

// zk_init_encoder: opens the output and both encoders and writes the header.
// Returns the record, or null after logging why.
zk_encoder_context *InitEncoder(const char *path, int32_t video_codec_choice, int32_t width,
                                int32_t height, float frame_rate, int32_t channel_count,
                                int32_t sample_rate, int32_t audio_bit_rate, int32_t video_bit_rate,
                                int32_t crf, const char *profile, void *reserved,
                                const char *preset, int32_t *out_audio_frame_size);
// zk_encode_at: one picture and/or audio blocks; 1, or -1 when something was
// dropped or refused (a picture time that does not increase: nothing is
// written).
int32_t EncodeAt(zk_encoder_context *encoder, const uint8_t *rgba, int64_t pts,
                 const float *samples, int32_t block_count);

// zk_encoder_create, zk_encoder_set, zk_encoder_start.
zk_encoder_context *CreateEncoder(const char *path);
int32_t SetEncoder(zk_encoder_context *encoder, const char *key, const char *value);
int32_t StartEncoder(zk_encoder_context *encoder);
// zk_encode_picture and zk_encode_audio: 1, or -1 with a message.
int32_t EncodePicture(zk_encoder_context *encoder, const void *pixels, int32_t stride, int64_t pts);
int32_t EncodeAudio(zk_encoder_context *encoder, const float *samples, int32_t frames);
// zk_encoder_get: the value in force for `key`, or null with a message.
const char *GetSetting(zk_encoder_context *encoder, const char *key);

// Sends what is still queued, flushes both encoders, writes the trailer and
// releases the record: 1, or -1 when a picture, a packet or the trailer could
// not be written. A handle that never started is released with 1. A long call
// (zk_cancel): cancelled, it writes no trailer, closes the file and removes
// it. zk_cancel reaches the handle until the call returns.
int32_t FinishEncode(EncoderPtr encoder);

}  // namespace zk::encode
