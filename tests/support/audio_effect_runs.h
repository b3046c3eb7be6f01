// Building an audio effect's parameter block, running the effect over a
// signal, directly or through the exports, and measuring what comes out:
// first sounding frames, the amplitude of one frequency, the gains for a
// steady sine and the response of a biquad.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "audio_effects/audio_filter.h"

namespace zk::test {

// 2 pi, for angular frequencies.
constexpr double kTwoPi = 6.283185307179586;

// A parameter block of `count` elements, 0 but for the (index, value) pairs
// given; the indices are those of param_blocks.h.
std::vector<float> ParamBlock(int32_t count,
                              std::initializer_list<std::pair<int32_t, float>> values);

// Runs `effect` over `in` in blocks of `block_floats` floats (0: the whole
// signal in one call; the last block may be shorter). Each block's input is
// a copy, since some effects write into their input.
std::vector<float> Process(zk::audio_effects::AudioFilter &effect, const std::vector<float> &in,
                           size_t block_floats = 0);
// The same through zk_af_process on a handle of zk_af_init.
std::vector<float> ProcessHandle(void *handle, const std::vector<float> &in,
                                 size_t block_floats = 0);

// Index of the first frame at or after `from` whose sample on `channel` is
// not zero, or -1.
int64_t FirstNonZero(const std::vector<float> &block, int channel, int64_t from = 0);

// Amplitude of the `frequency` component in frames [start, start + frames) of
// one channel, by projection on sine and cosine. Exact for a steady sine when
// the window holds a whole number of periods.
double Amplitude(const std::vector<float> &samples, int channel, double frequency, double rate,
                 int start, int frames);

// Gains of `effect` (left, right) for a steady stereo sine of `amplitude` at
// `frequency`: 24000 frames run through in 1024-float blocks, each channel's
// amplitude measured over its last 4800 frames (after the response settles)
// and divided by `amplitude`.
std::array<double, 2> SineGains(zk::audio_effects::AudioFilter &effect, double frequency,
                                double rate, float amplitude);

// H(e^jw) of (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
std::complex<double> Biquad(double b0, double b1, double b2, double a1, double a2, double w);

}  // namespace zk::test
