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
#include "media/input_reading.h"

namespace zk::media {
struct FrameIndex;
class AudioReader;

// Releases the sound reader of zk_read_audio (media/audio_read.h).
struct AudioReaderRelease {
  void operator()(AudioReader *reader) const;
};

// How the decoded frames of a stream become the delivered picture.
enum class Conversion : uint8_t {
  kScaler,     // the scaler alone
  kToneMap,    // PQ / HLG: tone-mapped to BT.709
  kPrimaries,  // SDR BT.2020: BT.709 primaries, no tone mapping
};

// An output (settings, picture buffers, scaler or graph) set aside by a
// change of output settings, kept for a switch back; empty when its picture
// is null.
struct KeptOutput {
  int32_t width = 0, height = 0, format = 0, filter = 0;
  AVFrame *picture = nullptr, *scaled = nullptr, *filtered = nullptr;
  SwsContext *converter = nullptr;
  AVFilterGraph *graph = nullptr;
  AVFilterContext *source = nullptr, *sink = nullptr;
  int32_t converter_width = 0, converter_height = 0;
  int32_t converter_format = -1, converter_source_format = -1;
  AVColorSpace converter_space = AVCOL_SPC_UNSPECIFIED;
  AVColorRange converter_range = AVCOL_RANGE_UNSPECIFIED;
};

struct zk_decoder {
  // The value of untimed_next while the input is at its start.
  static constexpr int64_t kFromStreamStart = INT64_MIN + 1;

  const char *path = nullptr;  // the caller's file name; not read after opening
  float scale = 1.0f;          // the requested size factor, before any snapping
  AVCodecContext *video_codec = nullptr;
  AVCodecContext *audio_codec = nullptr;  // opened for the audio stream; readers open their own
  AVFormatContext *format = nullptr;
  SwsContext *converter = nullptr;  // scaler path only
  int32_t video_stream = -1;
  int32_t audio_stream = -1;
  AVFrame *frame = nullptr;      // receives each decoded frame
  AVFrame *rgb_frame = nullptr;  // the packed picture handed to the host
  // The decoded frame of the picture held (while have_picture), converted
  // again when the output settings change.
  AVFrame *last_frame = nullptr;
  // The output before the last change of output settings, for a switch
  // back without building it again.
  KeptOutput kept_output;
  // The picture buffer the last picture call handed out (null after one that
  // delivered nothing), and one the kept output let go while it may still be
  // read, released at the next picture call.
  AVFrame *delivered_frame = nullptr;
  AVFrame *retired_frame = nullptr;
  // The scaler's output (scaler path), with rows padded as FFmpeg pads
  // them: the scaler's vector code leaves the last width mod 8 columns of a
  // 4:2:0 picture unwritten when the rows are packed. Copied into rgb_frame;
  // null when packed rows need no padding (the scaler then writes rgb_frame).
  AVFrame *scaled_frame = nullptr;
  AVPacket *packet = nullptr;
  float frame_rate = 0.0f;
  double last_time = -1.0;  // last time asked of zk_next_frame or zk_seek_to
  int64_t last_pts = -1;    // pts of the last frame handed out
  int64_t last_pos = -1;    // byte position of the packet of the last frame handed out

  // Whole-track audio loading (media/audio_load.h): the output rate and
  // channel layout of the last load.
  int32_t audio_rate = 0;
  uint64_t audio_layout = 0;  // AV_CH_LAYOUT_MONO (4) or AV_CH_LAYOUT_STEREO (3)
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
  // The sound read by range (zk_read_audio): a demuxer, decoder and
  // resampler of its own, kept from one read to the next; null before the
  // first read.
  std::unique_ptr<AudioReader, AudioReaderRelease> audio_reader;

  // Conversion of decoded video to the delivered picture: the path the
  // stream's colour description calls for (picture_output.h), and the
  // output settings: size, ZK_PIXEL_* layout, ZK_SCALE_* filter.
  Conversion conversion = Conversion::kScaler;
  int32_t out_width = 0;
  int32_t out_height = 0;
  int32_t out_format = 0;
  int32_t out_filter = 0;
  // FFmpeg's thread count for this decoder and its scaler (0: automatic).
  int32_t threads = 0;
  AVFilterContext *sink = nullptr;
  AVFilterContext *source = nullptr;
  AVFilterGraph *graph = nullptr;
  AVFrame *filtered_frame = nullptr;

  // Whether rgb_frame holds a delivered picture that a later request may
  // reuse; cleared by a seek.
  bool have_picture = false;
  // The video stream's time base in seconds per pts unit.
  double time_base = 0.0;
  // Source size, pixel format, matrix and range the converter was made for;
  // a stream that changes them mid-way gets a new converter instead of an
  // overrun. The scaler is given the format without "yuvj" (its range set
  // apart).
  int32_t converter_width = 0;
  int32_t converter_height = 0;
  int32_t converter_format = -1;
  int32_t converter_source_format = -1;
  AVColorSpace converter_space = AVCOL_SPC_UNSPECIFIED;
  AVColorRange converter_range = AVCOL_RANGE_UNSPECIFIED;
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
  // The time stamp the next decoded frame without one gets (the previous
  // frame's plus one frame): kFromStreamStart while the input is at its
  // start, AV_NOPTS_VALUE when the input was positioned elsewhere.
  int64_t untimed_next = kFromStreamStart;
  // Set once a frame without a time stamp of its own came out: such a stream
  // is positioned by decoding from its start.
  bool untimed = false;
  // The reading of the input (media/packet_reader.h).
  zk::media::InputReading reading;

  // The stop request of zk_cancel, tested by the long calls before each
  // packet they read (ReadInput).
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

// zk_set_decoder_threads: FFmpeg's thread count for decoders (and their
// scalers) opened afterwards, 0 for its automatic choice; a negative count
// changes nothing. Returns the count in force.
int32_t SetDecoderThreads(int32_t count);
int32_t DecoderThreads();

// Opens the decoder of stream `index` with `threads` threads into *codec
// (which keeps a context allocated before a failure); 0 or a negative FFmpeg
// error code after logging why.
int OpenStreamDecoder(AVFormatContext *format, int index, int32_t threads, AVCodecContext **codec);

// Opens the best stream of `type` and its decoder with `threads` threads;
// 0 or a negative FFmpeg error code. A context allocated before a failure
// stays in *codec.
int open_codec_context(const char *path, int32_t *stream_index, AVCodecContext **codec,
                       AVFormatContext *format, AVMediaType type, int32_t threads);

// Builds the graph of `description` between the decoder's "buffer" source
// and a "buffersink" that accepts only `format`; 0 or a negative error code.
int init_filters(zk_decoder *decoder, const char *description,
                 AVPixelFormat format = AV_PIX_FMT_RGB24);

// The stream bit rate in bits per second as FFmpeg describes streams.
int64_t get_bit_rate(const AVCodecContext *codec);

// Frames per second of a stream: its average rate, else its base rate, else 0.
float FrameRateOf(const AVStream *stream);

// The delivered size of the record's video as opening chooses it: the
// video's size times the opening factor (snapped on the graph paths),
// truncated. False after logging why when that gives no usable size.
bool PictureSize(const zk_decoder *decoder, int32_t *width, int32_t *height);

// Clockwise display rotation in whole degrees: the "rotate" tag if present,
// else minus the display matrix's counter-clockwise angle, else 0.
int32_t RotationOf(const AVStream *stream);

// A requested time in seconds as a time stamp of the video stream: rounded
// to the nearest tick (half a tick up), so that a time within half a tick of
// a frame's time is that frame's time. Every comparison of a requested time
// with frame times is made on this.
int64_t RequestedPts(const zk_decoder *decoder, double time);

// The duration of one frame in time-base units where the packets do not say:
// from the stream's average rate, else its base rate, else one unit.
int64_t NominalFrameDuration(const AVStream *stream);

// Gives a decoded frame its time (frame->pts): FFmpeg's best-effort time
// stamp (the frame's own, unless the presentation times are faulty); for a
// frame without any, the previous frame's time plus one frame, counted from
// the stream's start (AV_NOPTS_VALUE when the input was positioned elsewhere,
// so that the count is lost).
void TimeFrame(zk_decoder *decoder, AVFrame *frame);

// The decode step: feeds `packet` (null: end of input), after the packets
// held back before, and delivers the first frame (timed by TimeFrame) at or
// after `target` as the packed RGB picture, or null. A packet the decoder
// cannot take before the delivered frame is taken is held back for the next
// step. *out_pts receives the delivered pts, -1 when nothing is delivered.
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

// Converts the decoded frame in decoder->frame (moved into last_frame
// afterwards) into the packed picture and records it as the last one handed
// out (last_pts, have_picture). The picture, or null after logging why.
uint8_t *DeliverFrame(zk_decoder *decoder);

}  // namespace zk::media
