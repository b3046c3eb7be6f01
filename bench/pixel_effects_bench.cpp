// Pixel sort of a 1920x1080 picture (brightness, threshold 0.3, probability
// 1): the bounded pool the export uses against one thread per row, and the
// pixel mask of a 1920x1080 float picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "pixel_effects/pixel_sort.h"
#include "zk.h"

namespace {

// Times in-place pixel work on generated pictures with Google Benchmark. The sort benchmarks build
// one source picture, then before each run copy it into a work buffer and time only the sort,
// handing that time to the library by hand. The mask benchmark lets the library keep the time and
// pauses it while the buffer is refilled. Throughput, where reported, counts pixels, so items per
// second means pixels per second.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Smooth gradients with noise, so rows hold runs above and below 0.3.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> image(static_cast<size_t>(kWidth) * kHeight * 4);
  // The fixed seed gives the same noise on every run, so the benchmarks and separate runs sort
  // identical pixels.
  std::mt19937 engine(7);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t *p = &image[4 * (static_cast<size_t>(y) * kWidth + x)];
      // The product of sine and cosine stays within -1 to 1, so wave stays within 0 to 1.
      double wave = 0.5 + 0.5 * std::sin(x * 0.011 + y * 0.007) * std::cos(y * 0.013);
      for (int c = 0; c < 3; ++c) {
        // The remainder is unsigned and is cast to int before 20 is taken off, giving noise from
        // -20 to 20. At x = 0, y = 0 wave is 0.5, so channel 0 has the base 76 and lands between
        // 56 and 96.
        int v =
            static_cast<int>(255 * wave * (0.6 + 0.2 * c)) + static_cast<int>(engine() % 41) - 20;
        // A bright channel 2 can reach 255 + 20 = 275; without the clamp the cast would wrap it to
        // 19, a dark speck.
        p[c] = static_cast<uint8_t>(std::min(255, std::max(0, v)));
      }
      p[3] = 255;
    }
  return image;
}

zk::pixel_effects::PixelSortParams Params() {
  zk::pixel_effects::PixelSortParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.mode = ZK_SORT_BRIGHTNESS;
  params.threshold = 0.3f;
  params.probability = 1.0f;
  return params;
}

using Variant = void (*)(uint8_t *, const zk::pixel_effects::PixelSortParams &);

void Pool(uint8_t *pixels, const zk::pixel_effects::PixelSortParams &params) {
  zk::pixel_effects::PixelSortPooled(pixels, params);
}
void PerRow(uint8_t *pixels, const zk::pixel_effects::PixelSortParams &params) {
  zk::pixel_effects::PixelSortThreadPerRow(pixels, params);
}

// Returns the seconds of one run. The copy comes before the clock starts and restores the unsorted
// picture; otherwise later runs would sort the result of earlier ones. work must already hold at
// least as many bytes as source.
double SecondsOnce(Variant run, const std::vector<uint8_t> &source, std::vector<uint8_t> &work) {
  std::copy(source.begin(), source.end(), work.begin());
  auto start = std::chrono::steady_clock::now();
  run(work.data(), Params());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PixelSort(benchmark::State &state, Variant run) {
  const std::vector<uint8_t> source = Picture();
  std::vector<uint8_t> work(source.size());
  for (auto _ : state) state.SetIterationTime(SecondsOnce(run, source, work));
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK_CAPTURE(BM_PixelSort, pool, Pool)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PixelSort, thread_per_row, PerRow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Both variants timed alternately, so machine load hits them alike; the
// ratio is the per-row design's best time over the pool's.
void BM_PixelSortPoolVsThreadPerRow(benchmark::State &state) {
  const std::vector<uint8_t> source = Picture();
  std::vector<uint8_t> work(source.size());
  // Starting values in seconds, far above a real run, so the first measurement replaces them.
  double best_pool = 1e9, best_row = 1e9;
  for (auto _ : state) {
    double pool = SecondsOnce(Pool, source, work);
    double row = SecondsOnce(PerRow, source, work);
    best_pool = std::min(best_pool, pool);
    best_row = std::min(best_row, row);
    // The time reported for an iteration covers both sorts; the separate figures are in the
    // counters.
    state.SetIterationTime(pool + row);
  }
  state.counters["fig_pool_best_ms"] = best_pool * 1e3;
  state.counters["fig_thread_per_row_best_ms"] = best_row * 1e3;
  state.counters["fig_pool_threads"] = zk_set_worker_threads(-1);
  // Above 1 the pool is faster: bests of 10 ms for the pool and 25 ms per row give 2.5.
  state.counters["ratio_pool_over_thread_per_row"] = best_row / best_pool;
}
BENCHMARK(BM_PixelSortPoolVsThreadPerRow)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// Whole rows sorted (threshold 0): the work of a plain per-row sort by
// brightness, comparable with a peer's row-wise argsort.
void BM_PixelSortWholeRows(benchmark::State &state) {
  const std::vector<uint8_t> source = Picture();
  std::vector<uint8_t> work(source.size());
  // SecondsOnce takes its settings from Params(), with threshold 0.3, so this benchmark changes
  // its own copy and repeats the copy and timing steps in its loop.
  zk::pixel_effects::PixelSortParams params = Params();
  params.threshold = 0.0f;
  for (auto _ : state) {
    std::copy(source.begin(), source.end(), work.begin());
    auto start = std::chrono::steady_clock::now();
    zk::pixel_effects::PixelSortPooled(work.data(), params);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PixelSortWholeRows)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PixelMask(benchmark::State &state) {
  std::vector<float> source(static_cast<size_t>(kWidth) * kHeight * 4);
  std::mt19937 engine(3);
  // Values run from 0 to 0.999 in steps of 0.001.
  for (float &v : source) v = static_cast<float>(engine() % 1000) / 1000.0f;
  std::vector<float> work(source.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(source.begin(), source.end(), work.begin());
    state.ResumeTiming();
    benchmark::DoNotOptimize(zk_cpu_eft_pixelmask(work.data(), kWidth, kHeight, 1, 0.5f));
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PixelMask)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
