/*
 * Fills interleaved float buffers with repeatable test signals. Each sine sample is computed in
 * double from its frame number and then narrowed to float, so rounding does not build up along a
 * long signal.
 */
#include "support/audio_signals.h"

#include <cmath>

namespace zk::test {

std::vector<float> Noise(int64_t frames, float amplitude, uint32_t seed) {
  std::vector<float> samples(2 * static_cast<size_t>(frames));
  Lcg lcg(seed);
  // Left and right take turns drawing from one generator, so the channels differ, and a shorter
  // run with the same seed is the start of a longer one.
  for (float &s : samples) s = amplitude * lcg.Signed();
  return samples;
}

std::vector<float> Sine(int64_t frames, int channels, double hz, double rate, float amplitude,
                        int64_t first) {
  std::vector<float> samples(static_cast<size_t>(frames) * channels);
  for (int64_t i = 0; i < frames; ++i) {
    const float s = static_cast<float>(
        amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(first + i) / rate));
    for (int c = 0; c < channels; ++c) samples[i * channels + c] = s;
  }
  return samples;
}

std::vector<float> StereoSines(int frames, double left_hz, double right_hz, double rate,
                               float amplitude) {
  std::vector<float> samples(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    samples[2 * i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * left_hz * i / rate));
    samples[2 * i + 1] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * right_hz * i / rate));
  }
  return samples;
}

std::vector<float> QuadratureSine(int frames, double hz, double rate, float left, float right) {
  std::vector<float> samples(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double phase = 2.0 * M_PI * hz * i / rate;
    // Frame 0 is (0, right), as the right channel runs a quarter period ahead.
    samples[2 * i] = static_cast<float>(left * std::sin(phase));
    samples[2 * i + 1] = static_cast<float>(right * std::cos(phase));
  }
  return samples;
}

std::vector<float> Impulse(int frames, float left, float right) {
  std::vector<float> samples(2 * static_cast<size_t>(frames), 0.0f);
  // Needs at least one frame, since frame 0 is written unconditionally.
  samples[0] = left;
  samples[1] = right;
  return samples;
}

}  // namespace zk::test
