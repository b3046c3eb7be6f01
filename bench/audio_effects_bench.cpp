// Realtime factor of the shelves, filters and equalisers: each effect runs
// over 60 s of 48 kHz stereo noise in 512-frame blocks through the exports.
// The figure "realtime" is seconds of audio processed per second of wall time
// on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "audio_effects_harness.h"

namespace {

constexpr int kRate = zkbench::kAfxRate;

void RunEffect(benchmark::State &state, int32_t effect, std::vector<float> params) {
  static const std::vector<float> noise = zkbench::AfxNoise(1);
  zkbench::AfxRunOptions options;
  options.copy_each_block = true;  // effects 0 and 1 write into their input
  options.update_after_init = true;
  zkbench::RunAfxRealtime(state, effect, std::move(params), noise, options);
}

std::vector<float> Eq(int bands) {
  std::vector<float> p = {static_cast<float>(kRate)};
  for (int b = 0; b < bands; ++b) p.push_back(static_cast<float>((b % 7) * 2 - 6));
  return p;
}

const float kR = static_cast<float>(kRate);

}  // namespace

BENCHMARK_CAPTURE(RunEffect, 00_shelf_lowpass, 0, {0, kR, 1000, 1, 6})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 01_shelf_highpass, 1, {0, kR, 1000, 1, 6})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 02_lowshelf, 2, {0, kR, 200, 1, 6})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 03_highshelf, 3, {0, kR, 4000, 1, 6})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 06_lowpass_1stage, 6, {kR, 1000, 0.707f, 1, 0})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 06_lowpass_4stages, 6, {kR, 1000, 0.707f, 1, 3})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 07_highpass, 7, {kR, 1000, 0.707f, 1, 0})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 08_bandpass_edges, 8, {kR, 2000, 500, 1, 0})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 09_bandpass, 9, {kR, 1000, 1, 1, 0})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 10_notch, 10, {kR, 1000, 1, 1, 0})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 11_peaking, 11, {kR, 1000, 1, 2, 0})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 12_filter_lowshelf, 12, {kR, 200, 0.707f, 2, 0})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 13_filter_highshelf, 13, {kR, 4000, 0.707f, 2, 0})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 14_eq6, 14, Eq(6))->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 15_eq10, 15, Eq(10))->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 16_eq21, 16, Eq(21))->UseRealTime();
BENCHMARK_MAIN();
