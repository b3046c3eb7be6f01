// What an encoder is opened with: the container, and for each stream its
// FFmpeg encoder and every value it is given. zk_init_encoder fills one from
// its arguments; zk_encoder_start resolves one from the settings, deciding
// what the host left out.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "encode/encoder_settings.h"
#include "encode/picture_converter.h"

namespace zk::encode {

struct VideoPlan {
  const AVCodec *encoder = nullptr;
  VideoCodec codec = VideoCodec::kNone;
  int width = 0, height = 0;              // the host's pictures
  int coded_width = 0, coded_height = 0;  // rounded up to the chroma subsampling
  AVRational time_base{1, 25};            // of the codec; pts count it
  AVRational frame_rate{0, 1};            // stated on the stream when not 0
  AVPixelFormat pixel_format = AV_PIX_FMT_YUV420P;
  InputFormat input = InputFormat::kRgba;
  AVColorSpace matrix = AVCOL_SPC_SMPTE170M;
  AVColorRange range = AVCOL_RANGE_MPEG;
  AVColorPrimaries primaries = AVCOL_PRI_SMPTE170M;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_SMPTE170M;
  int64_t bit_rate = 0, max_rate = 0, buffer_size = 0;
  bool has_crf = false;
  double crf = 0;
  std::string profile, preset;  // empty: the encoder's own
  int gop = -1, bframes = -1;   // -1: the encoder's own
  int threads = 0;
  uint32_t codec_tag = 0;
  Options options;  // video:NAME
};

struct AudioPlan {
  const AVCodec *encoder = nullptr;
  AudioCodec codec = AudioCodec::kNone;
  int sample_rate = 48000;
  int host_channels = 2;  // interleaved in the host's samples
  int channels = 2;       // encoded, in their default layout
  int64_t bit_rate = 0;   // 0: the encoder's own
  int block = 0;          // samples per frame for encoders that take any count
  Options options;        // audio:NAME
};

struct OutputPlan {
  std::string path;
  const AVOutputFormat *format = nullptr;
  bool has_video = false, has_audio = false;
  VideoPlan video;
  AudioPlan audio;
  Options muxer_options;  // container:NAME and faststart
  // The settings as given, for the message when an encoder refuses them.
  std::string listing;
};

// The plan for `settings` at `path`: every default decided and every
// combination checked. False with the reason in *why.
bool ResolvePlan(const EncoderSettings &settings, const std::string &path, OutputPlan *plan,
                 std::string *why);

// Every value the plan decided, by the settings' keys (and video_encoder,
// audio_encoder, coded_width, coded_height), for zk_encoder_get.
Options SettingsInForce(const OutputPlan &plan);

// The size a pixel format's chroma subsampling takes: rounded up to it.
int CodedSize(int size, int log2_subsampling);

}  // namespace zk::encode
