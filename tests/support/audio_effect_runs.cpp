/*
 * Feeds interleaved signals to an effect block by block and measures the result. Direct runs and
 * runs through a handle share one loop and differ only in the call they pass to it. The gain
 * measurement chains the rest: a generated sine goes through the effect, and the settled tail of
 * each channel is projected on its frequency.
 */
#include "support/audio_effect_runs.h"

#include <algorithm>
#include <cmath>

#include "support/audio_signals.h"
#include "zk.h"

namespace zk::test {
namespace {

// Calls process(input, output, count) block by block on copies of `in`.
template <typename Call>
std::vector<float> InBlocks(const std::vector<float> &in, size_t block_floats, Call process) {
  // With an empty input the step stays 0, but the loop below then never runs.
  if (block_floats == 0) block_floats = in.size();
  std::vector<float> out(in.size(), 0.0f);
  std::vector<float> scratch;
  for (size_t start = 0; start < in.size(); start += block_floats) {
    // 10 floats in blocks of 4 go through as 4, 4 and 2.
    size_t n = std::min(in.size() - start, block_floats);
    // Refilled for every block, so whatever the effect writes into its input reaches neither `in`
    // nor the next block.
    scratch.assign(in.begin() + start, in.begin() + start + n);
    process(scratch.data(), out.data() + start, static_cast<int32_t>(n));
  }
  return out;
}

}  // namespace

std::vector<float> ParamBlock(int32_t count,
                              std::initializer_list<std::pair<int32_t, float>> values) {
  std::vector<float> block(static_cast<size_t>(count), 0.0f);
  // at() throws for an index outside the block, a negative one included, as the cast makes it
  // huge. When an index is repeated the last value wins.
  for (const auto &[index, value] : values) block.at(static_cast<size_t>(index)) = value;
  return block;
}

std::vector<float> Process(zk::audio_effects::AudioFilter &effect, const std::vector<float> &in,
                           size_t block_floats) {
  return InBlocks(in, block_floats, [&effect](float *input, float *output, int32_t count) {
    effect.process(input, output, count);
  });
}

std::vector<float> ProcessHandle(void *handle, const std::vector<float> &in, size_t block_floats) {
  return InBlocks(in, block_floats, [handle](float *input, float *output, int32_t count) {
    zk_af_process(handle, input, output, count);
  });
}

int64_t FirstNonZero(const std::vector<float> &block, int channel, int64_t from) {
  // `from` and the result count stereo frames, not floats: in 8 floats, channel 1 is looked up at
  // 1, 3, 5 and 7.
  for (size_t i = static_cast<size_t>(from); 2 * i + channel < block.size(); ++i)
    if (block[2 * i + channel] != 0.0f) return static_cast<int64_t>(i);
  return -1;
}

double Amplitude(const std::vector<float> &samples, int channel, double frequency, double rate,
                 int start, int frames) {
  double re = 0.0, im = 0.0;
  for (int i = start; i < start + frames; ++i) {
    // The phase runs from frame 0 of the signal, not from `start`; hypot below drops the phase, so
    // a sine and a cosine measure alike.
    double phase = 2.0 * M_PI * frequency * i / rate;
    re += samples[2 * i + channel] * std::cos(phase);
    im += samples[2 * i + channel] * std::sin(phase);
  }
  // A sine of amplitude A sums to A * frames / 2 over whole periods, hence the factor 2 / frames.
  return 2.0 * std::hypot(re, im) / frames;
}

std::array<double, 2> SineGains(zk::audio_effects::AudioFilter &effect, double frequency,
                                double rate, float amplitude) {
  std::vector<float> in = QuadratureSine(24000, frequency, rate, amplitude, amplitude);
  // 1024 floats are 512 frames; the 48000 floats make 46 full blocks and a last one of 896.
  std::vector<float> out = Process(effect, in, 1024);
  std::array<double, 2> gains;
  for (int ch = 0; ch < 2; ++ch)
    gains[ch] = Amplitude(out, ch, frequency, rate, 19200, 4800) / amplitude;
  return gains;
}

std::complex<double> Biquad(double b0, double b1, double b2, double a1, double a2, double w) {
  // w is in radians per sample. At w = 0 both powers are 1 and the result is (b0 + b1 + b2) / (1 +
  // a1 + a2).
  std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
  return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

}  // namespace zk::test
