// The decoder record behind a zk_init_decoder handle, shared by picture
// decoding, seeking, whole-track audio loading and the information text.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "frame/cancel.h"
#include "media/held_packets.h"

namespace zk::media {
struct FrameIndex;

struct zk_decoder {
  const char *path = nullptr;  // the caller's file name; not read after opening
  float scale = 1.0f;          // the requested size factor, before any snapping
  AVCodecContext *video_codec = nullptr;
  AVCodecContext *audio_codec = nullptr;  // fed only by audio loading
  AVFormatContext *format = nullptr;
  SwsContext *converter = nullptr;  // plain path only
  int32_t video_stream = -1;
  int32_t audio_stream = -1;
  AVFrame *frame = nullptr;      // receives each decoded frame
  AVFrame *rgb_frame = nullptr;  // the packed RGB24 picture handed to the host
  // The scaler's RGB24 output (plain path), with rows padded as FFmpeg pads
  // them: the scaler's vector code leaves the last width mod 8 columns of a
  // 4:2:0 picture unwritten when the rows are packed. Copied into rgb_frame;
  // null when packed rows need no padding (the scaler then writes rgb_frame).
  AVFrame *scaled_frame = nullptr;
  AVPacket *packet = nullptr;
  float frame_rate = 0.0f;
  double last_time = -1.0;  // last time asked of zk_next_frame or zk_seek_to
  int64_t last_pts = -1;    // pts of the last frame handed out

  // Whole-track audio loading.
  int32_t audio_rate = 0;
  uint64_t audio_layout = 0;  // AV_CH_LAYOUT_MONO (4) or AV_CH_LAYOUT_STEREO (3)
  AVPacket *audio_packet = nullptr;
  AVFrame *audio_frame = nullptr;
  SwrContext *resampler = nullptr;
  uint8_t **converted = nullptr;  // one frame's resampled samples
  // Byte counts read without a lock by a thread watching the load.
  // audio_capacity is the size the progress is measured against: the
  // estimate from the duration, or the bytes written once the audio outlasts
  // it. The block itself is audio_allocated bytes long.
  std::atomic<int32_t> audio_capacity{0};
  std::atomic<int32_t> audio_written{0};
  uint8_t *audio_data = nullptr;
  int64_t audio_allocated = 0;
  // The progress a watching thread reads: bytes written over the bytes the
  // stream's duration promises, kept below 1 and never lowered while the
  // load runs, exactly 1 once it has finished.
  std::atomic<float> audio_progress{0.0f};
  int64_t audio_expected = 0;
  // Where the loaded track's first sample lies relative to the first video
  // frame, in seconds; NaN while no track is held.
  double audio_offset = std::numeric_limits<double>::quiet_NaN();

  // Conversion of decoded video to the delivered picture.
  uint8_t tone_map = 0;  // 1 when the colour primaries are BT.2020
  int32_t out_width = 0;
  int32_t out_height = 0;
  AVFilterContext *sink = nullptr;
  AVFilterContext *source = nullptr;
  AVFilterGraph *graph = nullptr;
  AVFrame *filtered_frame = nullptr;

  // Whether rgb_frame holds a delivered picture that a later request may
  // reuse; cleared by a seek.
  bool have_picture = false;
  // The video stream's time base in seconds per pts unit.
  double time_base = 0.0;
  // Source size and pixel format the converter was made for; a stream that
  // changes them mid-way gets a new converter instead of an overrun.
  int32_t converter_width = 0;
  int32_t converter_height = 0;
  int32_t converter_format = -1;
  // Set when the decoder ran dry at the end of input (and was reset), so that
  // further sequential requests there return at once; cleared by a seek.
  bool drained = false;
  // Video packets read but not yet taken by the decoder: it still had frames
  // to give out when a picture was delivered. They go in before any other;
  // a seek drops them.
  zk::media::HeldPackets held_packets;

  // Timeline access. The frame index of zk_build_index (null until one is
  // built), and its progress as a fraction, read without a lock by a thread
  // watching the build.
  zk::media::FrameIndex *frame_index = nullptr;
  std::atomic<float> index_progress{0.0f};
  // Frames at or before this pts were already handed out by a key-frame seek,
  // which leaves the input at that key frame for the decoder to start from
  // again: the decode step passes over them. INT64_MIN when no such frames.
  int64_t handed_out_pts = INT64_MIN;

  // The stop request of zk_cancel, tested by the long calls once a packet.
  zk::CancelRequest cancel;
};

// Releases everything the record owns and the record itself; accepts a record
// in any state of opening, and null.
void ReleaseDecoder(zk_decoder *decoder);

// The owner of a record that is not yet (or no longer) the caller's handle.
struct DecoderRelease {
  void operator()(zk_decoder *decoder) const { ReleaseDecoder(decoder); }
};
using DecoderPtr = std::unique_ptr<zk_decoder, DecoderRelease>;

// Opens `path` and prepares the record (the arguments of zk_init_decoder,
// every out-parameter valid). Returns the record, or null after logging why.
zk_decoder *OpenDecoder(const char *path, float scale, int32_t *out_width, int32_t *out_height,
                        float *out_duration, int32_t *out_video_stream, int32_t *out_audio_stream,
                        int32_t *out_rotation, float *out_frame_rate, float *out_kbps,
                        int32_t *out_pixel_format);

// Opens the best stream of `type` and its decoder; 0 or a negative FFmpeg
// error code. A context allocated before a failure stays in *codec.
int open_codec_context(const char *path, int32_t *stream_index, AVCodecContext **codec,
                       AVFormatContext *format, AVMediaType type);

// Builds the tone-mapping graph from `description` between the decoder's
// "buffer" source and an RGB24 "buffersink"; 0 or a negative error code.
int init_filters(zk_decoder *decoder, const char *description);

// The stream bit rate in bits per second as FFmpeg describes streams.
int64_t get_bit_rate(const AVCodecContext *codec);

// Clockwise display rotation in whole degrees: the "rotate" tag if present,
// else minus the display matrix's counter-clockwise angle, else 0.
int32_t RotationOf(const AVStream *stream);

// (Re)creates the plain path's scaler for a source of this size and format.
bool MakeConverter(zk_decoder *decoder, int width, int height, AVPixelFormat format);

// Target pts of a time in seconds: the smallest pts whose time (pts x tb)
// is at or after it, so that the frame delivered never lies before the time.
int64_t TargetPts(const zk_decoder *decoder, double time);

// The decode step: feeds `packet` (null: end of input), after the packets
// held back before, and delivers the first frame at or after `target` as the
// packed RGB picture, or null. A packet the decoder cannot take before the
// delivered frame is taken is held back for the next step. *out_pts receives
// the delivered pts, -1 when nothing is delivered.
uint8_t *decode_packet(zk_decoder *decoder, int64_t target, const AVPacket *packet,
                       int64_t *out_pts);

// The first picture at or after `target` from the current read position:
// packets are read until the decode step delivers one, then the frames the
// decoder still holds are tried. *out_time is its time in seconds, or minus
// one time-base unit when there is none.
uint8_t *DecodeUpTo(zk_decoder *decoder, int64_t target, double *out_time);

// zk_next_frame on a record with a video stream; *out_time is valid.
uint8_t *NextFrame(zk_decoder *decoder, double time, uint8_t no_reuse, double *out_time);

// zk_seek_to on a record with a video stream; *out_time is valid.
uint8_t *SeekTo(zk_decoder *decoder, double time, double *out_time);

// Converts the decoded frame in decoder->frame (unreferenced afterwards) into
// the packed RGB picture and records it as the last one handed out (last_pts,
// have_picture). The picture, or null after logging why.
uint8_t *DeliverFrame(zk_decoder *decoder);

}  // namespace zk::media
