// Helpers shared by the audio-effect tests: stereo test signals, block-wise
// processing, gain measurement of a steady sine and biquad responses.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "audio_effects/audio_filter.h"

namespace afxtest {

constexpr double kTwoPi = 6.283185307179586;

// A stereo sine of `frames` frames: left amplitude `left`, right amplitude
// `right` with a quarter-period phase offset so the channels differ.
inline std::vector<float> StereoSine(double frequency, double rate, int frames, float left,
                                     float right) {
  std::vector<float> samples(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    double phase = kTwoPi * frequency * i / rate;
    samples[2 * i] = static_cast<float>(left * std::sin(phase));
    samples[2 * i + 1] = static_cast<float>(right * std::cos(phase));
  }
  return samples;
}

// Deterministic noise in [-amplitude, amplitude].
inline std::vector<float> Noise(int frames, float amplitude, uint32_t seed = 12345) {
  std::vector<float> samples(2 * static_cast<size_t>(frames));
  for (float &s : samples) {
    seed = seed * 1664525u + 1013904223u;
    s = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return samples;
}

// Runs `effect` over `in` in blocks of `block_floats` floats (the last block
// may be shorter). Each block's input is a copy, since some effects write
// into their input.
inline std::vector<float> Process(zkaf::AudioFilter &effect, const std::vector<float> &in,
                                  int block_floats) {
  std::vector<float> out(in.size(), 0.0f);
  std::vector<float> scratch;
  for (size_t start = 0; start < in.size(); start += block_floats) {
    size_t n = std::min(in.size() - start, static_cast<size_t>(block_floats));
    scratch.assign(in.begin() + start, in.begin() + start + n);
    effect.process(scratch.data(), out.data() + start, static_cast<int32_t>(n));
  }
  return out;
}

// Amplitude of the `frequency` component in frames [start, start + frames) of
// one channel, by projection on sine and cosine. Exact for a steady sine when
// the window holds a whole number of periods.
inline double Amplitude(const std::vector<float> &samples, int channel, double frequency,
                        double rate, int start, int frames) {
  double re = 0.0, im = 0.0;
  for (int i = start; i < start + frames; ++i) {
    double phase = kTwoPi * frequency * i / rate;
    re += samples[2 * i + channel] * std::cos(phase);
    im += samples[2 * i + channel] * std::sin(phase);
  }
  return 2.0 * std::hypot(re, im) / frames;
}

// Gains of `effect` (left, right) for a steady stereo sine of `amplitude` at
// `frequency`: 24000 frames run through in 1024-float blocks, each channel's
// amplitude measured over its last 4800 frames (after the response settles)
// and divided by `amplitude`.
inline std::array<double, 2> SineGains(zkaf::AudioFilter &effect, double frequency, double rate,
                                       float amplitude) {
  std::vector<float> in = StereoSine(frequency, rate, 24000, amplitude, amplitude);
  std::vector<float> out = Process(effect, in, 1024);
  std::array<double, 2> gains;
  for (int ch = 0; ch < 2; ++ch)
    gains[ch] = Amplitude(out, ch, frequency, rate, 19200, 4800) / amplitude;
  return gains;
}

// H(e^jw) of (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
inline std::complex<double> Biquad(double b0, double b1, double b2, double a1, double a2,
                                   double w) {
  std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
  return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

}  // namespace afxtest
