// Realtime factor of every audio effect: each runs over 60 s of 48 kHz stereo
// noise in 512-frame blocks through the exports. The figure "realtime" is
// seconds of audio processed per second of wall time on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio_effects/param_blocks.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"
#include "zk.h"

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 60;
constexpr int kBlockFrames = 512;
constexpr float kR = static_cast<float>(kRate);

struct EffectCase {
  const char *name;
  int32_t number;
  std::vector<float> params;
  // Copy each block before processing it: the shelves write into their
  // input, and the shelves, filters and equalisers are all measured so.
  // Otherwise the effect reads a private copy of the noise in place.
  bool copy_each_block;
  bool single_iteration;  // the pitch shifters take seconds per run
};

// The layouts' names are qualified here, where kRate is the sample rate in Hz.
std::vector<float> Eq(int32_t bands) {
  namespace eq = zk::audio_effects::eq_params;
  std::vector<float> p = zk::test::ParamBlock(eq::Count(bands), {{eq::kRate, kR}});
  for (int32_t b = 0; b < bands; ++b) p[eq::Band(b)] = static_cast<float>((b % 7) * 2 - 6);
  return p;
}

std::vector<float> Chorus() {
  namespace chorus = zk::audio_effects::chorus_params;
  std::vector<float> p = zk::test::ParamBlock(
      chorus::kCount,
      {{chorus::kRate, kR}, {chorus::kVoices, 3}, {chorus::kDry, 1}, {chorus::kWet, 0.5f}});
  for (int32_t v = 0; v < chorus::kMaxVoices; ++v) {
    p[chorus::Voice(v, chorus::kVoiceDelay)] = 12.0f + 5 * v;
    p[chorus::Voice(v, chorus::kVoiceRate)] = 0.4f + 0.15f * v;
    p[chorus::Voice(v, chorus::kVoiceDepth)] = 2;
    p[chorus::Voice(v, chorus::kVoiceLevel)] = -3;
    p[chorus::Voice(v, chorus::kVoiceCutoff)] = 8000;
    p[chorus::Voice(v, chorus::kVoicePan)] = -0.6f + 0.4f * v;
  }
  return p;
}

std::vector<EffectCase> Cases() {
  return {
      {"00_shelf_lowpass", 0, {0, kR, 1000, 1, 6}, true, false},
      {"01_shelf_highpass", 1, {0, kR, 1000, 1, 6}, true, false},
      {"02_lowshelf", 2, {0, kR, 200, 1, 6}, true, false},
      {"03_highshelf", 3, {0, kR, 4000, 1, 6}, true, false},
      {"04_pitch_raw", 4, {kR, 1.5f}, false, true},
      {"05_reverb_classic", 5, {0.5f, 1, 0.5f, 0.33f, 0.5f}, false, false},
      {"06_lowpass_1stage", 6, {kR, 1000, 0.707f, 1, 0}, true, false},
      {"06_lowpass_4stages", 6, {kR, 1000, 0.707f, 1, 3}, true, false},
      {"07_highpass", 7, {kR, 1000, 0.707f, 1, 0}, true, false},
      {"08_bandpass_edges", 8, {kR, 2000, 500, 1, 0}, true, false},
      {"09_bandpass", 9, {kR, 1000, 1, 1, 0}, true, false},
      {"10_notch", 10, {kR, 1000, 1, 1, 0}, true, false},
      {"11_peaking", 11, {kR, 1000, 1, 2, 0}, true, false},
      {"12_filter_lowshelf", 12, {kR, 200, 0.707f, 2, 0}, true, false},
      {"13_filter_highshelf", 13, {kR, 4000, 0.707f, 2, 0}, true, false},
      {"14_eq6", 14, Eq(6), true, false},
      {"15_eq10", 15, Eq(10), true, false},
      {"16_eq21", 16, Eq(21), true, false},
      {"17_stereo", 17, {kR, 1.5f, 10, 0.3f}, false, false},
      {"18_delay",
       18,
       {kR, 1, 1, 250, -6, -0.5f, 1, 500, -9, 0.5f, 1, 750, -6, 5000},
       false,
       false},
      {"19_chorus_4voices", 19, Chorus(), false, false},
      {"20_pitch_n1024_o4", 20, {kR, 1.5f, 4, 2}, false, true},
      {"21_pan", 21, {kR, -0.5f}, false, false},
      {"22_distortion_atan", 22, {kR, 1, 12, 2000, 0.5f, -6}, false, false},
      {"22_distortion_exp", 22, {kR, 3, 12, 2000, 0.5f, -6}, false, false},
      {"23_phaser", 23, {kR, 300, 3000, 0.5f, 0.5f, 1}, false, false},
      {"24_amplify", 24, {kR, 6}, false, false},
      {"25_reverb", 25, {kR, 0.6f, 0.5f, 1, 0.05f, 0.8f, 0.4f, 20, 0.2f}, false, false},
  };
}

// Runs the effect over the noise for every benchmark iteration and reports
// the realtime factor as the figure "realtime". The parameter block goes
// through zk_af_update once after creation (the shelves take their settings
// from it).
void RunEffect(benchmark::State &state, const EffectCase &c) {
  static const std::vector<float> noise = zk::test::Noise(int64_t{kRate} * kSeconds, 0.5f, 1);
  const size_t block_floats = 2 * kBlockFrames;
  std::vector<float> in, block(c.copy_each_block ? block_floats : 0), out(block_floats);
  if (!c.copy_each_block) in = noise;
  std::vector<float> params = c.params;
  void *handle = zk_af_init(c.number, params.data());
  if (handle == nullptr) {
    state.SkipWithError("zk_af_init failed");
    return;
  }
  zk_af_update(handle, params.data());
  for (auto _ : state) {
    for (size_t start = 0; start < noise.size(); start += block_floats) {
      float *source;
      if (c.copy_each_block) {
        std::memcpy(block.data(), noise.data() + start, block_floats * sizeof(float));
        source = block.data();
      } else {
        source = in.data() + start;
      }
      zk_af_process(handle, source, out.data(), static_cast<int32_t>(block_floats));
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  zk_af_close(handle);
  state.counters["fig_realtime"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char **argv) {
  static const std::vector<EffectCase> cases = Cases();
  for (const EffectCase &c : cases) {
    benchmark::internal::Benchmark *b =
        benchmark::RegisterBenchmark((std::string("RunEffect/") + c.name).c_str(), RunEffect, c)
            ->UseRealTime();
    if (c.single_iteration) b->Iterations(1);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
