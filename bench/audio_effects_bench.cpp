// Realtime factor of the shelves, filters and equalisers: each effect runs
// over 60 s of 48 kHz stereo noise in 512-frame blocks through the exports.
// The figure "realtime" is seconds of audio processed per second of wall time
// on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "zk.h"

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 60;
constexpr int kBlockFrames = 512;

const std::vector<float> &Input() {
  static const std::vector<float> samples = [] {
    std::vector<float> s(2 * static_cast<size_t>(kRate) * kSeconds);
    uint32_t seed = 1;
    for (float &v : s) {
      seed = seed * 1664525u + 1013904223u;
      v = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
  }();
  return samples;
}

void RunEffect(benchmark::State &state, int32_t effect, std::vector<float> params) {
  const std::vector<float> &in = Input();
  std::vector<float> block(2 * kBlockFrames), out(2 * kBlockFrames);
  void *handle = zk_af_init(effect, params.data());
  if (handle == nullptr) {
    state.SkipWithError("zk_af_init failed");
    return;
  }
  zk_af_update(handle, params.data());
  for (auto _ : state) {
    for (size_t start = 0; start < in.size(); start += block.size()) {
      // Effects 0 and 1 write into their input, so each block gets a copy.
      std::memcpy(block.data(), in.data() + start, block.size() * sizeof(float));
      zk_af_process(handle, block.data(), out.data(), static_cast<int32_t>(block.size()));
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  zk_af_close(handle);
  state.counters["fig_realtime"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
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
