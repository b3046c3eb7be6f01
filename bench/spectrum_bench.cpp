// zk_get_spectrum_data per call: full spectrum and zoomed range, windows of
// 2^10 and 2^12 samples.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/audio_signals.h"
#include "zk.h"

namespace {

// state.range(0): window bits; state.range(1): 0 full spectrum, 1 range.
void BM_SpectrumCall(benchmark::State &state) {
  const uint32_t bits = static_cast<uint32_t>(state.range(0));
  const bool range = state.range(1) != 0;
  void *context = zk_init_spectrum_context(bits, 1, 1, 48000, range ? 200 : 0, range ? 4000 : 0);
  if (context == nullptr) {
    state.SkipWithError("no analyser");
    return;
  }
  const std::vector<float> samples = zk::test::Sine(int64_t{1} << bits, 1, 1000.0, 48000.0, 1.0f);
  for (auto _ : state) benchmark::DoNotOptimize(zk_get_spectrum_data(context, samples.data(), 0));
  zk_free_spectrum_context(context);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpectrumCall)
    ->ArgNames({"bits", "range"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({12, 0})
    ->Args({12, 1})
    ->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
