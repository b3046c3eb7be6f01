// Realtime factor of the chorus, delay, phaser, reverbs, pitch shifters,
// amplify, distortion, panner and stereo enhance: each effect runs over 60 s
// of 48 kHz stereo noise in 512-frame blocks through the exports. The figure
// "realtime" is seconds of audio processed per second of wall time on one
// core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "audio_effects_harness.h"

namespace {

constexpr float kR = static_cast<float>(zkbench::kAfxRate);

void RunEffect(benchmark::State &state, int32_t effect, std::vector<float> params) {
  static const std::vector<float> noise = zkbench::AfxNoise(7);
  zkbench::RunAfxRealtime(state, effect, std::move(params), noise, zkbench::AfxRunOptions{});
}

std::vector<float> Chorus() {
  std::vector<float> p = {kR, 3, 1, 0.5f};
  for (int v = 0; v < 4; ++v) {
    std::vector<float> voice = {12.0f + 5 * v, 0.4f + 0.15f * v, 2, -3, 8000, -0.6f + 0.4f * v};
    p.insert(p.end(), voice.begin(), voice.end());
  }
  return p;
}

}  // namespace

BENCHMARK_CAPTURE(RunEffect, 04_pitch_raw, 4, {kR, 1.5f})->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(RunEffect, 05_reverb_classic, 5, {0.5f, 1, 0.5f, 0.33f, 0.5f})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 17_stereo, 17, {kR, 1.5f, 10, 0.3f})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 18_delay, 18,
                  {kR, 1, 1, 250, -6, -0.5f, 1, 500, -9, 0.5f, 1, 750, -6, 5000})
    ->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 19_chorus_4voices, 19, Chorus())->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 20_pitch_n1024_o4, 20, {kR, 1.5f, 4, 2})->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(RunEffect, 21_pan, 21, {kR, -0.5f})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 22_distortion_atan, 22, {kR, 1, 12, 2000, 0.5f, -6})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 22_distortion_exp, 22, {kR, 3, 12, 2000, 0.5f, -6})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 23_phaser, 23, {kR, 300, 3000, 0.5f, 0.5f, 1})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 24_amplify, 24, {kR, 6})->UseRealTime();
BENCHMARK_CAPTURE(RunEffect, 25_reverb, 25, {kR, 0.6f, 0.5f, 1, 0.05f, 0.8f, 0.4f, 20, 0.2f})
    ->UseRealTime();
BENCHMARK_MAIN();
