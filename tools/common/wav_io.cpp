#include "common/wav_io.h"

#include <algorithm>
#include <cstdio>
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "common/av_handles.h"

namespace zk::tool {

struct WavWriter::State {
  std::string path;
  OutputFormat format;
  AVStream *stream = nullptr;
  PacketHandle packet;
  int channels = 0, sample_rate = 0;
  int64_t written = 0;
  bool ok = false;
};

WavWriter::WavWriter() : state_(new State) {}
WavWriter::~WavWriter() = default;

bool WavWriter::Open(const std::string &path, int channels, int sample_rate) {
  State &s = *state_;
  s.path = path;
  s.channels = channels;
  s.sample_rate = sample_rate;
  if (channels <= 0 || sample_rate <= 0) return false;
  AVFormatContext *raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "wav", path.c_str()) < 0 || raw == nullptr) {
    std::fprintf(stderr, "zk: cannot set up WAV output %s\n", path.c_str());
    return false;
  }
  s.format.reset(raw);
  // A track of more than 4 GB (three hours of 48 kHz stereo) is written as
  // RF64, whose sizes take 64 bits.
  av_opt_set(s.format->priv_data, "rf64", "auto", 0);
  s.stream = avformat_new_stream(s.format.get(), nullptr);
  s.packet.reset(av_packet_alloc());
  if (s.stream == nullptr || !s.packet) return false;
  AVCodecParameters *codec = s.stream->codecpar;
  codec->codec_type = AVMEDIA_TYPE_AUDIO;
  codec->codec_id = AV_CODEC_ID_PCM_F32LE;
  codec->sample_rate = sample_rate;
  av_channel_layout_default(&codec->ch_layout, channels);
  codec->bits_per_coded_sample = 32;
  codec->block_align = 4 * channels;
  codec->bit_rate = int64_t{32} * channels * sample_rate;
  s.stream->time_base = AVRational{1, sample_rate};
  if (avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
    std::fprintf(stderr, "zk: cannot create %s\n", path.c_str());
    return false;
  }
  s.ok = avformat_write_header(s.format.get(), nullptr) >= 0;
  if (!s.ok) std::fprintf(stderr, "zk: cannot write the header of %s\n", path.c_str());
  return s.ok;
}

bool WavWriter::Write(const float *samples, int64_t frames) {
  State &s = *state_;
  const int64_t chunk = 4096;
  for (int64_t done = 0; done < frames && s.ok; done += chunk) {
    const int64_t n = std::min(chunk, frames - done);
    if (av_new_packet(s.packet.get(), static_cast<int>(n * s.channels * 4)) < 0) {
      s.ok = false;
      break;
    }
    std::copy(samples + done * s.channels, samples + (done + n) * s.channels,
              reinterpret_cast<float *>(s.packet->data));
    s.packet->stream_index = s.stream->index;
    s.packet->pts = s.packet->dts =
        av_rescale_q(s.written, AVRational{1, s.sample_rate}, s.stream->time_base);
    s.packet->duration = av_rescale_q(n, AVRational{1, s.sample_rate}, s.stream->time_base);
    s.ok = av_write_frame(s.format.get(), s.packet.get()) >= 0;
    av_packet_unref(s.packet.get());
    s.written += n;
  }
  if (!s.ok) std::fprintf(stderr, "zk: writing %s failed\n", s.path.c_str());
  return s.ok;
}

bool WavWriter::Finish() {
  State &s = *state_;
  if (!s.format || s.format->pb == nullptr) return false;
  // A failed write said so already.
  const bool written = s.ok;
  s.ok = false;
  const bool closed = av_write_trailer(s.format.get()) >= 0;
  if (written && !closed) std::fprintf(stderr, "zk: writing %s failed\n", s.path.c_str());
  return written && closed;
}

bool WriteWavFloat(const std::string &path, const float *samples, int64_t frames, int channels,
                   int sample_rate) {
  if (frames < 0) return false;
  WavWriter writer;
  return writer.Open(path, channels, sample_rate) && writer.Write(samples, frames) &&
         writer.Finish();
}

}  // namespace zk::tool
