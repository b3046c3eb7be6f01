// Arithmetic shared by every audio effect: decibels to gain, the pan law, the
// lengths and sizing of ring buffers, flushing of tiny values out of recursive
// state, the one-pole low-pass coefficient, the guard against unusable sample
// rates and the split of a block into chunks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zk::audio_effects {

constexpr double kPi = 3.14159265358979323846;

// A sample rate of zero or below (or NaN) would divide by zero or size an
// empty buffer; such rates are treated as 1 Hz.
inline float SafeRate(float rate) { return rate > 0.0f ? rate : 1.0f; }
inline double SafeRate(double rate) { return rate > 0.0 ? rate : 1.0; }

// 10^(db/20), evaluated as exp(db * ln 10 / 20) in double precision. Effects
// that keep the gain store it as a float.
inline double DbToGain(double db) { return std::exp(db * 2.302585092994046 * 0.05); }

// Pan law for a position p in [-1, 1]: left gain 1 - p, right gain 1 + p, each
// clamped to [0, 1]. The centre leaves both sides at 1; the law attenuates one
// side and never boosts.
struct PanGains {
  double left;
  double right;
};

inline double ClampUnitGain(double g) {
  if (g < 0.0) return 0.0;
  return g < 1.0 ? g : 1.0;
}

inline PanGains PanLaw(double p) { return {ClampUnitGain(1.0 - p), ClampUnitGain(1.0 + p)}; }

// Ring buffer length for at least `rate * seconds` frames: n = trunc(rate *
// seconds) in single precision, and the ring holds the smallest power of two
// strictly greater than n (1 when n <= 0). Positions are unsigned counters
// masked with RingMask(length) at each access. The sample rate goes through
// SafeRate; absurdly large products are capped at 2^31 frames.
inline uint32_t RingLength(float rate, float seconds) {
  float product = SafeRate(rate) * seconds;
  int32_t n;
  if (!(product >= 0.0f)) {
    n = 0;
  } else if (product >= 2147483648.0f) {
    n = INT32_MAX;
  } else {
    n = static_cast<int32_t>(product);
  }
  int bits = 0;
  for (uint32_t v = n > 0 ? static_cast<uint32_t>(n) : 0u; v != 0; v >>= 1) ++bits;
  return uint32_t{1} << bits;
}

inline uint32_t RingMask(uint32_t length) { return length - 1; }

// Sizes `ring` for RingLength(rate, seconds) frames of `channels` samples
// each, all zero, and returns the frames' mask.
inline uint32_t SizeRing(std::vector<float> *ring, float rate, float seconds, int channels) {
  const uint32_t frames = RingLength(rate, seconds);
  ring->assign(static_cast<size_t>(frames) * static_cast<size_t>(channels), 0.0f);
  return RingMask(frames);
}

// A float whose biased exponent is below 16 (magnitude below 2^-111) becomes
// 0 before it is stored in a recursive state, so that decaying filters and
// feedback paths never run on denormals.
inline float FlushToZero(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return ((bits >> 23) & 0xffu) < 16u ? 0.0f : value;
}

// One-pole low-pass y = (1 - c) x + c y[-1] with c = expf(-2 pi f / r); the
// argument is computed in double and rounded to float before expf.
inline float OnePoleCoefficient(double frequency, double rate) {
  return std::exp(static_cast<float>(-2.0 * kPi * frequency / SafeRate(rate)));
}

// Calls run(first, n) for the successive chunks of at most `chunk` frames
// (chunk > 0) that make up `frames` frames: first = 0, chunk, 2 chunk, ...
template <typename Run>
void InChunks(int32_t frames, int32_t chunk, Run run) {
  for (int32_t first = 0; first < frames; first += chunk)
    run(first, std::min(chunk, frames - first));
}

}  // namespace zk::audio_effects
