// The encoder behind zk_init_encoder / zk_encode_at / zk_finish_encode: one
// output file with an H.264 or HEVC video stream and, when the container has
// a default audio codec, an AAC audio stream. The host hands in packed RGBA
// pictures and interleaved float samples; both are converted into the
// encoders' formats and every packet is written out at once.
#pragma once

#include <cstdint>
#include <memory>

#include "frame/cancel.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace zk::encode {

// One stream of the output and everything that feeds it.
struct output_stream {
  AVStream *stream;
  AVCodecContext *codec;
  AVFrame *frame;         // in the encoder's pixel or sample format
  AVFrame *source_frame;  // host format; data[0] is aimed at the host's buffer per call
  SwsContext *converter;  // RGBA -> encoder pixel format, made on the first picture
  SwrContext *resampler;  // interleaved float -> encoder sample format
  AVPacket *packet;       // reused for every packet the encoder hands back
};

// The record behind an encoder handle (value-initialised: every member
// starts at zero).
struct zk_encoder_context {
  output_stream video;
  output_stream audio;
  AVFormatContext *output;
  const AVCodec *audio_encoder;
  const AVCodec *video_encoder;
  int32_t has_video;
  int32_t has_audio;
  int32_t width;  // of the host's pictures
  int32_t height;
  // The encoded picture size: the host's rounded up to even (4:2:0 takes
  // only even sizes), the extra column and row repeating the last ones.
  int32_t coded_width;
  int32_t coded_height;
  int32_t video_codec_choice;
  float frame_rate;
  int32_t channel_count;
  int32_t sample_rate;
  int32_t audio_bit_rate;
  int32_t video_bit_rate;
  const char *profile;  // read during zk_init_encoder only
  void *reserved;       // kept, never read
  const char *preset;   // read during zk_init_encoder only
  int32_t crf;
  int32_t audio_frame_size;       // samples per channel in one audio block; 0 without audio
  int64_t audio_samples_written;  // samples per channel sent to the audio encoder so far
  // The stop request of zk_cancel, tested while zk_finish_encode drains.
  zk::CancelRequest cancel;
};

// Adds a stream for `codec_id` to the output and configures its encoder
// context from the record's settings. Leaves the stream incomplete (and logs)
// when the encoder, the stream or the context cannot be had.
void add_stream(zk_encoder_context *encoder, output_stream *stream, AVFormatContext *output,
                AVCodecID codec_id);
// Open the encoders and prepare frames and converters. Failures are logged;
// the caller checks StreamComplete afterwards.
void open_video(zk_encoder_context *encoder);
void open_audio(zk_encoder_context *encoder);
// A frame with its own buffer, or null with a message. Rows are exactly
// width x bytes per pixel long at `align` 1 (the host's layout); at 0 they are
// padded as FFmpeg pads them, which the scaler's sliced conversion needs to
// write every pixel right.
AVFrame *alloc_picture(AVPixelFormat format, int width, int height, int align = 1);
// A frame of `sample_count` samples per channel (no buffer when the count is
// 0), or null with a message.
AVFrame *alloc_audio_frame(AVSampleFormat format, const AVChannelLayout *layout, int sample_rate,
                           int sample_count);

// Converts and encodes one picture; 1 when it went into the file, -1 when it
// was dropped or one of its packets could not be written.
int write_video_frame(zk_encoder_context *encoder, const uint8_t *rgba, int64_t pts);
// Converts and encodes `block_count` audio blocks; 1 or 0 when done, -1 when
// blocks were dropped or a packet could not be written.
int write_audio_frame(zk_encoder_context *encoder, const float *samples, int32_t block_count);
// Sends end-of-stream to one encoder and writes what it still holds; stops
// (-1) when `cancel` is asked to.
int flush_encoder(AVFormatContext *output, output_stream *stream,
                  zk::CancelRequest *cancel = nullptr);

// Releases everything the record owns, then the record. Accepts a record in
// any state of setup and null.
void release_encoder(zk_encoder_context *encoder);

struct EncoderRelease {
  void operator()(zk_encoder_context *encoder) const { release_encoder(encoder); }
};
using EncoderPtr = std::unique_ptr<zk_encoder_context, EncoderRelease>;

// Opens the output and both encoders and writes the header (the arguments of
// zk_init_encoder). Returns the record, or null after logging why.
zk_encoder_context *InitEncoder(const char *path, int32_t video_codec_choice, int32_t width,
                                int32_t height, float frame_rate, int32_t channel_count,
                                int32_t sample_rate, int32_t audio_bit_rate, int32_t video_bit_rate,
                                int32_t crf, const char *profile, void *reserved,
                                const char *preset, int32_t *out_audio_frame_size);
// One picture and/or audio blocks (zk_encode_at): 1, or -1 when something was
// dropped.
int32_t EncodeAt(zk_encoder_context *encoder, const uint8_t *rgba, int64_t pts,
                 const float *samples, int32_t block_count);
// Flushes both encoders, writes the trailer and releases the record: 1, or -1
// when a packet or the trailer could not be written. A long call (zk_cancel):
// cancelled, it writes no trailer, closes the file and removes it. zk_cancel
// reaches the handle until the call returns.
int32_t FinishEncode(EncoderPtr encoder);

}  // namespace zk::encode
