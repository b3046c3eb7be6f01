// Log-hook and scratch-file figures.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "frame/worker_pool.h"
#include "zk.h"

#ifdef ZK_BENCH_HAVE_TBB
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#endif

namespace {

std::atomic<long> g_received{0};
void Receive(int32_t, const char *) { g_received.fetch_add(1, std::memory_order_relaxed); }

// A message that passes the threshold: formatted and handed to the callback.
// FFmpeg's own level is set below it so the default output prints nothing.
void BM_LogHookDelivered(benchmark::State &state) {
  av_log_set_level(AV_LOG_QUIET);
  zk_set_log_callback(Receive, 32);
  for (auto _ : state) av_log(nullptr, AV_LOG_INFO, "frame %d of %s\n", 42, "clip.mp4");
  zk_set_log_callback(nullptr, -8);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogHookDelivered)->ThreadRange(1, 4)->UseRealTime();

// A message above the threshold: dropped at the first comparison.
void BM_LogHookDropped(benchmark::State &state) {
  zk_set_log_callback(Receive, 16);
  for (auto _ : state) av_log(nullptr, AV_LOG_DEBUG, "frame %d\n", 42);
  zk_set_log_callback(nullptr, -8);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogHookDropped);

void BM_FileWrite(benchmark::State &state) {
  std::string path = "/tmp/zk-bench-scratch.bin";
  void *file = zk_file_init(path.c_str());
  std::vector<char> block(state.range(0), 'x');
  int64_t offset = 0;
  for (auto _ : state) {
    zk_file_write(file, offset, block.data(), static_cast<int32_t>(block.size()));
    offset = (offset + block.size()) % (64 << 20);
  }
  zk_file_free(file);
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FileWrite)->Arg(4096)->Arg(1 << 20);

void BM_FileRead(benchmark::State &state) {
  std::string path = "/tmp/zk-bench-scratch-read.bin";
  void *file = zk_file_init(path.c_str());
  std::vector<char> block(state.range(0), 'x');
  const int64_t span = 16 << 20;
  for (int64_t at = 0; at < span; at += block.size())
    zk_file_write(file, at, block.data(), static_cast<int32_t>(block.size()));
  int64_t offset = 0;
  for (auto _ : state) {
    zk_file_read(file, offset, block.data(), static_cast<int32_t>(block.size()));
    offset = (offset + block.size()) % span;
  }
  zk_file_free(file);
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FileRead)->Arg(4096)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();

// The worker pool against oneTBB on the same loop: `rows` rows of a small
// per-pixel computation, one chunk per row, at the default thread count. The
// second figure is the cost of a loop whose work is nearly nothing.
namespace {

float RowWork(int64_t row, int32_t width) {
  float acc = 0.0f;
  for (int32_t x = 0; x < width; ++x) acc += std::sqrt(static_cast<float>(row * width + x));
  return acc;
}

void BM_PoolRows(benchmark::State &state) {
  const int64_t rows = state.range(0);
  const int32_t width = static_cast<int32_t>(state.range(1));
  std::vector<float> out(static_cast<size_t>(rows));
  for (auto _ : state) {
    zk::ParallelFor(rows, 1, [&](int64_t begin, int64_t end) {
      for (int64_t r = begin; r < end; ++r) out[static_cast<size_t>(r)] = RowWork(r, width);
    });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PoolRows)->Args({1080, 1920})->Args({64, 16})->UseRealTime();

#ifdef ZK_BENCH_HAVE_TBB
void BM_TbbRows(benchmark::State &state) {
  const int64_t rows = state.range(0);
  const int32_t width = static_cast<int32_t>(state.range(1));
  std::vector<float> out(static_cast<size_t>(rows));
  for (auto _ : state) {
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, rows, 1),
                      [&](const tbb::blocked_range<int64_t> &range) {
                        for (int64_t r = range.begin(); r < range.end(); ++r)
                          out[static_cast<size_t>(r)] = RowWork(r, width);
                      });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_TbbRows)->Args({1080, 1920})->Args({64, 16})->UseRealTime();
#endif

}  // namespace
