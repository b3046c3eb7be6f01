#include "common/audio_stretch.h"

#include <cstdio>

namespace zk::tool {
namespace {

constexpr int kChannels = 2;
// Frames taken from the stretcher at a time.
constexpr int64_t kTake = 4096;

bool Fail() {
  std::fprintf(stderr, "zk: stretching the sound: %s\n", zk_last_error());
  return false;
}

}  // namespace

bool SoundStretcher::Open(int sample_rate, double factor) {
  tempo_.reset(zk_tempo_create(sample_rate, kChannels, factor));
  return tempo_ ? true : Fail();
}

bool SoundStretcher::Take(std::vector<float> *out) {
  for (;;) {
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(kChannels * kTake));
    const int64_t got = zk_tempo_pull(tempo_.get(), out->data() + at, kTake);
    out->resize(at + static_cast<size_t>(kChannels * (got > 0 ? got : 0)));
    if (got < 0) return Fail();
    // Fewer than asked: the stretcher needs more sound (or has given all).
    if (got < kTake) return true;
  }
}

bool SoundStretcher::Push(const float *samples, int64_t frames, std::vector<float> *out) {
  if (!tempo_) return false;
  if (frames > 0 && zk_tempo_push(tempo_.get(), samples, frames) < 0) return Fail();
  return Take(out);
}

bool SoundStretcher::Finish(std::vector<float> *out) {
  if (!tempo_) return false;
  if (zk_tempo_push(tempo_.get(), nullptr, 0) < 0) return Fail();
  return Take(out);
}

}  // namespace zk::tool
