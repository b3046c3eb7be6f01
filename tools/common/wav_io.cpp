#include "common/wav_io.h"

#include <algorithm>
#include <cstdio>

#include "zk.hpp"

namespace zk::tool {

bool WriteWavFloat(const std::string &path, const float *samples, int64_t frames, int channels,
                   int sample_rate) {
  if (channels <= 0 || sample_rate <= 0 || frames < 0) return false;
  EncoderHandle encoder = StartEncoder(path, {{"container", "wav"},
                                              {"video_codec", "none"},
                                              {"audio_codec", "pcm_f32le"},
                                              {"sample_rate", std::to_string(sample_rate)},
                                              {"channels", std::to_string(channels)}});
  if (!encoder) {
    std::fprintf(stderr, "zk: cannot set up WAV output %s: %s\n", path.c_str(), zk_last_error());
    return false;
  }
  // In pieces, so that no count passed overflows the call's 32 bits.
  const int64_t chunk = 1 << 20;
  bool ok = true;
  for (int64_t done = 0; done < frames && ok; done += chunk) {
    const int64_t n = std::min(chunk, frames - done);
    ok = zk_encode_audio(encoder.get(), samples + done * channels, static_cast<int32_t>(n)) == 1;
  }
  if (FinishEncoder(encoder) != 1) ok = false;
  if (!ok) std::fprintf(stderr, "zk: writing %s failed: %s\n", path.c_str(), zk_last_error());
  return ok;
}

}  // namespace zk::tool
