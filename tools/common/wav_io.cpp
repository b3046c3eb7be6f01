/*
 * Writes interleaved floats to a WAV file through the library's encoder, either piece by piece
 * with the writer class or in one call. Opening starts the encoder, writing passes samples on in
 * bounded chunks, and finishing closes the file. One flag carries success from call to call, so
 * after a failure no more samples are encoded.
 */
#include "common/wav_io.h"

#include <algorithm>
#include <cstdio>

#include "zk.hpp"

namespace zk::tool {

struct WavWriter::State {
  std::string path;
  EncoderHandle encoder;
  int channels = 0;
  // True only between a successful open and the first failed write or the finish.
  bool ok = false;
};

WavWriter::WavWriter() : state_(new State) {}
WavWriter::~WavWriter() = default;

bool WavWriter::Open(const std::string &path, int channels, int sample_rate) {
  State &s = *state_;
  s.path = path;
  s.channels = channels;
  if (channels <= 0 || sample_rate <= 0) return false;
  // A track of more than 4 GB (three hours of 48 kHz stereo) is written as
  // RF64, whose sizes take 64 bits.
  s.encoder = StartEncoder(path, {{"container", "wav"},
                                  {"video_codec", "none"},
                                  {"audio_codec", "pcm_f32le"},
                                  {"sample_rate", std::to_string(sample_rate)},
                                  {"channels", std::to_string(channels)},
                                  {"container:rf64", "auto"}});
  s.ok = s.encoder != nullptr;
  if (!s.ok)
    std::fprintf(stderr, "zk: cannot set up WAV output %s: %s\n", path.c_str(), zk_last_error());
  return s.ok;
}

bool WavWriter::Write(const float *samples, int64_t frames) {
  State &s = *state_;
  // In pieces, so that no count passed overflows the call's 32 bits.
  const int64_t chunk = int64_t{1} << 20;
  for (int64_t done = 0; done < frames && s.ok; done += chunk) {
    // For 2,500,000 frames the pieces are 1,048,576, again 1,048,576 and then 402,848.
    const int64_t n = std::min(chunk, frames - done);
    s.ok =
        zk_encode_audio(s.encoder.get(), samples + done * s.channels, static_cast<int32_t>(n)) == 1;
  }
  if (!s.ok) std::fprintf(stderr, "zk: writing %s failed: %s\n", s.path.c_str(), zk_last_error());
  return s.ok;
}

bool WavWriter::Finish() {
  State &s = *state_;
  if (!s.encoder) return false;
  // A failed write said so already.
  const bool written = s.ok;
  s.ok = false;
  // The encoder is finished even after a failed write, but the result is still false then.
  const bool closed = FinishEncoder(s.encoder) == 1;
  if (written && !closed)
    std::fprintf(stderr, "zk: writing %s failed: %s\n", s.path.c_str(), zk_last_error());
  return written && closed;
}

bool WriteWavFloat(const std::string &path, const float *samples, int64_t frames, int channels,
                   int sample_rate) {
  // A negative count would skip the write loop and pass for success.
  if (frames < 0) return false;
  WavWriter writer;
  return writer.Open(path, channels, sample_rate) && writer.Write(samples, frames) &&
         writer.Finish();
}

}  // namespace zk::tool
