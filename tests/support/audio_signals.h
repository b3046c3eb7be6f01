// Test signals for the audio effects and the sound paths: noise from a
// linear congruential generator, sines and impulses, all interleaved.
#pragma once

#include <cstdint>
#include <vector>

namespace zk::test {

// seed = seed * 1664525 + 1013904223: the same numbers on every platform.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  uint32_t Next() { return state_ = state_ * 1664525u + 1013904223u; }
  // The 24 high bits of the next state as a value in [-1, 1).
  float Signed() { return static_cast<float>(Next() >> 8) / 8388608.0f - 1.0f; }

 private:
  uint32_t state_;
};

// `frames` frames of stereo noise in [-amplitude, amplitude).
std::vector<float> Noise(int64_t frames, float amplitude, uint32_t seed = 12345);

// `frames` frames on `channels` channels, each amplitude * sin(2 pi hz n /
// rate) for the frame numbers n = first, first + 1, ...
std::vector<float> Sine(int64_t frames, int channels, double hz, double rate, float amplitude,
                        int64_t first = 0);

// Stereo: a sine of `left_hz` on the left, one of `right_hz` on the right.
std::vector<float> StereoSines(int frames, double left_hz, double right_hz, double rate,
                               float amplitude);

// Stereo: left * sin and right * cos of the same phase, so the channels
// differ.
std::vector<float> QuadratureSine(int frames, double hz, double rate, float left, float right);

// A stereo impulse of `frames` frames: (left, right) at frame 0, zeros after.
std::vector<float> Impulse(int frames, float left = 1.0f, float right = 1.0f);

}  // namespace zk::test
