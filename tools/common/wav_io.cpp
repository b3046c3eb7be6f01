#include "common/wav_io.h"

#include <algorithm>
#include <cstdio>
extern "C" {
#include <libavutil/channel_layout.h>
}

#include "common/av_handles.h"

namespace zk::tool {

bool WriteWavFloat(const std::string &path, const float *samples, int64_t frames, int channels,
                   int sample_rate) {
  if (channels <= 0 || sample_rate <= 0 || frames < 0) return false;
  AVFormatContext *raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "wav", path.c_str()) < 0 || raw == nullptr) {
    std::fprintf(stderr, "zk: cannot set up WAV output %s\n", path.c_str());
    return false;
  }
  OutputFormat format(raw);
  AVStream *stream = avformat_new_stream(format.get(), nullptr);
  if (stream == nullptr) return false;
  stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  stream->codecpar->codec_id = AV_CODEC_ID_PCM_F32LE;
  stream->codecpar->sample_rate = sample_rate;
  av_channel_layout_default(&stream->codecpar->ch_layout, channels);
  stream->codecpar->bits_per_coded_sample = 32;
  stream->codecpar->block_align = 4 * channels;
  stream->codecpar->bit_rate = int64_t{32} * channels * sample_rate;
  stream->time_base = AVRational{1, sample_rate};
  if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
    std::fprintf(stderr, "zk: cannot create %s\n", path.c_str());
    return false;
  }
  if (avformat_write_header(format.get(), nullptr) < 0) return false;
  PacketHandle packet(av_packet_alloc());
  if (!packet) return false;
  const int64_t chunk = 4096;
  bool ok = true;
  for (int64_t done = 0; done < frames && ok; done += chunk) {
    int64_t n = std::min(chunk, frames - done);
    int bytes = static_cast<int>(n * channels * 4);
    if (av_new_packet(packet.get(), bytes) < 0) {
      ok = false;
      break;
    }
    std::copy(samples + done * channels, samples + (done + n) * channels,
              reinterpret_cast<float *>(packet->data));
    packet->stream_index = stream->index;
    packet->pts = packet->dts = av_rescale_q(done, AVRational{1, sample_rate}, stream->time_base);
    packet->duration = av_rescale_q(n, AVRational{1, sample_rate}, stream->time_base);
    ok = av_write_frame(format.get(), packet.get()) >= 0;
    av_packet_unref(packet.get());
  }
  if (av_write_trailer(format.get()) < 0) ok = false;
  if (!ok) std::fprintf(stderr, "zk: writing %s failed\n", path.c_str());
  return ok;
}

}  // namespace zk::tool
