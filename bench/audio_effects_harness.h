// Shared by the audio effect benchmarks: 60 s of 48 kHz stereo noise and the
// loop that runs one effect over it in 512-frame blocks through the exports.
// The figure "realtime" is seconds of audio processed per second of wall time
// on one core.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "zk.h"

namespace zkbench {

constexpr int kAfxRate = 48000;
constexpr int kAfxSeconds = 60;
constexpr int kAfxBlockFrames = 512;

// kAfxSeconds of interleaved stereo noise in [-0.5, 0.5) from a linear
// congruential generator started at `seed`.
inline std::vector<float> AfxNoise(uint32_t seed) {
  std::vector<float> s(2 * static_cast<size_t>(kAfxRate) * kAfxSeconds);
  for (float &v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return s;
}

struct AfxRunOptions {
  // Copy each block before processing it, for effects that write into their
  // input; otherwise the effect reads a private copy of the noise in place.
  bool copy_each_block = false;
  // Pass the parameter block through zk_af_update once after creation.
  bool update_after_init = false;
};

// Runs `effect` with parameter block `params` over `noise` for every benchmark
// iteration and reports the realtime factor as the figure "realtime".
inline void RunAfxRealtime(benchmark::State &state, int32_t effect, std::vector<float> params,
                           const std::vector<float> &noise, AfxRunOptions options) {
  const size_t block_floats = 2 * kAfxBlockFrames;
  std::vector<float> in, block(options.copy_each_block ? block_floats : 0), out(block_floats);
  if (!options.copy_each_block) in = noise;
  void *handle = zk_af_init(effect, params.data());
  if (handle == nullptr) {
    state.SkipWithError("zk_af_init failed");
    return;
  }
  if (options.update_after_init) zk_af_update(handle, params.data());
  for (auto _ : state) {
    for (size_t start = 0; start < noise.size(); start += block_floats) {
      float *source;
      if (options.copy_each_block) {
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
      benchmark::Counter(kAfxSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace zkbench
