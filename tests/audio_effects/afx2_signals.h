// Test signals and helpers shared by the tests of the time-based, reverb,
// pitch and small stereo effects.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "audio_effects/audio_filter.h"
#include "audio_effects/factory.h"

namespace afx2 {

// Interleaved stereo block of `frames` frames of uniform noise in [-amp, amp].
inline std::vector<float> Noise(int32_t frames, uint32_t seed, float amp = 0.5f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-amp, amp);
  std::vector<float> block(2 * static_cast<size_t>(frames));
  for (float &x : block) x = dist(rng);
  return block;
}

// Interleaved stereo sine, the same on both channels unless `right_hz` > 0.
inline std::vector<float> Sine(int32_t frames, double hz, double rate, float amp,
                               double right_hz = 0.0) {
  std::vector<float> block(2 * static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    block[2 * i] = static_cast<float>(amp * std::sin(2.0 * M_PI * hz * i / rate));
    double r = right_hz > 0.0 ? right_hz : hz;
    block[2 * i + 1] = static_cast<float>(amp * std::sin(2.0 * M_PI * r * i / rate));
  }
  return block;
}

// A stereo impulse of `frames` frames: (left, right) at frame 0, zeros after.
inline std::vector<float> Impulse(int32_t frames, float left = 1.0f, float right = 1.0f) {
  std::vector<float> block(2 * static_cast<size_t>(frames), 0.0f);
  block[0] = left;
  block[1] = right;
  return block;
}

// Runs `effect` over the whole of `in` in one call.
inline std::vector<float> Run(zkaf::AudioFilter &effect, std::vector<float> in) {
  std::vector<float> out(in.size(), 0.0f);
  effect.process(in.data(), out.data(), static_cast<int32_t>(in.size()));
  return out;
}

inline std::unique_ptr<zkaf::AudioFilter> Create(int32_t number, std::vector<float> params) {
  return zkaf::CreateAudioEffect(number, params.data());
}

// Index of the first frame at or after `from` whose sample on `channel` is
// not zero, or -1.
inline int64_t FirstNonZero(const std::vector<float> &block, int channel, int64_t from = 0) {
  for (size_t i = static_cast<size_t>(from); 2 * i + channel < block.size(); ++i)
    if (block[2 * i + channel] != 0.0f) return static_cast<int64_t>(i);
  return -1;
}

}  // namespace afx2
