// Optical-flow figures: time per frame pair, mean endpoint error and heap
// allocations per call with the tool's defaults, on a multi-scale texture
// moved by a known smooth flow, on the default worker count and on one
// worker, and where the time goes, pass by pass. `--write-pair DIR` writes
// the same pairs (PPM) and their true flows (.flo) for the side-by-side run
// with the peers (bench/families/optical_flow.sh).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "optical_flow/flow_solver.h"
#include "optical_flow/sor_sweeps.h"
#include "support/alloc_counter.h"
#include "support/files.h"
#include "support/optical_flow_fixtures.h"
#include "support/stop_timing.h"
#include "support/worker_scope.h"
#include "zk.hpp"

namespace {

using namespace zk::optical_flow;
using zk::test::WorkerCountScope;

// The true flow: 2.5 +- 2 px across, -1.5 +- 1.5 px down, varying slowly.
zk::test::KnownFlow TrueFlow(int width, int height) { return {width, height, 2.5, -1.5, 2.0, 1.5}; }

const zk::test::WaveTexture &Texture() { return zk::test::MultiScaleTexture(); }

struct Pair {
  Pair(int w, int h)
      : width(w),
        height(h),
        flow(TrueFlow(w, h)),
        first(zk::test::RenderFlowFrame(Texture(), w, h, nullptr)),
        second(zk::test::RenderFlowFrame(Texture(), w, h, &flow)) {}
  int width, height;
  zk::test::KnownFlow flow;
  std::vector<uint8_t> first, second;
};

// Mean endpoint error over the pixels at least 16 away from the border
// (motion there may come from outside the picture).
double EndpointError(const float *columnMajor, const Pair &pair) {
  return zk::test::MeanEndpointError(columnMajor, pair.width, pair.height, pair.flow, 16);
}

const Pair &CachedPair(int width) {
  if (width == 640) {
    static const Pair small(640, 480);
    return small;
  }
  if (width == 1280) {
    static const Pair large(1280, 720);
    return large;
  }
  static const Pair full(1920, 1080);
  return full;
}

// The tool's defaults: alpha 0.012, ratio 0.75, minimum width 20, 7 outer,
// 1 inner, 30 SOR sweeps, epsilon 0.001, colour.
float *Flow(const Pair &pair, uint8_t color) {
  return zk_compute_of2(pair.width, pair.height, pair.first.data(), pair.second.data(), color,
                        0.012f, 0.75f, 20, 7, 1, 30, 0);
}

// Threads 0 is the default (one worker per hardware thread). The first
// call, not timed, starts the pool; the allocations counted are those of
// the timed calls (every thread), per call: the same count on every call
// means no growth.
void BM_FlowPair(benchmark::State &state) {
  const Pair &pair = CachedPair(static_cast<int>(state.range(0)));
  const uint8_t color = static_cast<uint8_t>(state.range(2));
  const WorkerCountScope workers(static_cast<int32_t>(state.range(3)));
  zk_free_of(Flow(pair, color));
  double error = 0;
  size_t allocations = 0, first = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    const size_t before = zk::test::ProcessAllocations();
    zk::FlowBuffer flow(Flow(pair, color));
    const size_t made = zk::test::ProcessAllocations() - before;
    state.PauseTiming();
    if (calls++ == 0) first = made;
    allocations += made;
    error = EndpointError(flow.get(), pair);
    flow.reset();
    state.ResumeTiming();
  }
  state.counters["fig_epe_px"] = error;
  state.counters["fig_allocations_per_call"] = static_cast<double>(allocations) / calls;
  state.counters["fig_allocation_growth_per_call"] =
      static_cast<double>(allocations) / calls - static_cast<double>(first);
  state.counters["fig_mpixels_per_s"] = benchmark::Counter(
      pair.width * pair.height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FlowPair)
    ->ArgNames({"w", "h", "colour", "threads"})
    ->Args({640, 480, 0, 0})
    ->Args({640, 480, 0, 1})
    ->Args({640, 480, 1, 0})
    ->Args({1280, 720, 0, 0})
    ->Args({1920, 1080, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

class PassProfile : public FlowLevelObserver {
 public:
  void OnLevel(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  bool WantsPassTimes() const override { return true; }
  void OnPass(FlowPass pass, double seconds) override {
    seconds_[static_cast<int>(pass)] += seconds;
  }
  double seconds_[static_cast<int>(FlowPass::kCount)] = {};
};

void Convert(const Pair &pair, OFImage<double> &first, OFImage<double> &second, bool colour) {
  first = zk::test::FlowInput(pair.first, pair.width, pair.height, colour);
  second = zk::test::FlowInput(pair.second, pair.width, pair.height, colour);
}

// Where the time of one 640x480 grey pair goes, on the default worker count
// and on one worker.
void BM_FlowPassProfile(benchmark::State &state) {
  const WorkerCountScope workers(static_cast<int32_t>(state.range(0)));
  OFImage<double> first, second, u, v;
  Convert(CachedPair(640), first, second, false);
  PassProfile profile;
  for (auto _ : state)
    OpticalFlow::ComputeCoarseToFineFlow(u, v, first, second, 0.012f, 0.75f, 20, 7, 1, 30, 0.001f,
                                         &profile);
  const char *names[] = {"pyramid",    "features",   "resample",  "warp", "gradients",
                         "smoothness", "data_terms", "laplacian", "sor",  "level_setup"};
  for (int p = 0; p < static_cast<int>(FlowPass::kCount); ++p)
    state.counters[std::string("fig_pass_") + names[p] + "_ms"] =
        profile.seconds_[p] * 1e3 / state.iterations();
}
BENCHMARK(BM_FlowPassProfile)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The same pair with every pass in its plain form (the reference the fast
// passes match bit for bit): what the optimisations gain.
void BM_FlowPairPlainPasses(benchmark::State &state) {
  const WorkerCountScope workers(1);
  OFImage<double> first, second, u, v;
  Convert(CachedPair(640), first, second, false);
  zk::test::PlainPasses plain;
  for (auto _ : state)
    OpticalFlow::ComputeCoarseToFineFlow(u, v, first, second, 0.012f, 0.75f, 20, 7, 1, 30, 0.001f,
                                         &plain);
}
BENCHMARK(BM_FlowPairPlainPasses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The relaxation sweeps alone on a 640x480 system, 30 sweeps, on the
// default worker count (the pipeline) and on one: time per pixel update.
void BM_SorSweeps(benchmark::State &state) {
  const WorkerCountScope workers(static_cast<int32_t>(state.range(0)));
  const int w = 640, h = 480, sweeps = 30;
  const size_t n = static_cast<size_t>(w) * h;
  zk::test::RandomSorSystem random(w, h, 5, 0.01, 0.012);
  const zk::optical_flow::SorSystem system = random.View();
  for (auto _ : state) {
    std::fill(random.du.begin(), random.du.end(), 0.0);
    std::fill(random.dv.begin(), random.dv.end(), 0.0);
    zk::optical_flow::SorSweeps(system, sweeps);
  }
  // Seconds per (updates * 1e-9): nanoseconds per pixel update.
  state.counters["fig_ns_per_pixel_sweep"] = benchmark::Counter(
      static_cast<double>(n) * sweeps * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SorSweeps)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

// How soon the level callback of zk_compute_of_progress stops a 1920x1080
// pair (the tool's defaults, default worker count): the callback answers
// non-zero from a third of the uncancelled solve's time on, and the figure is
// the time from that moment to the call's return (fig_cancel_ms the mean,
// fig_cancel_max_ms the largest of 10). fig_longest_gap_ms is the longest
// time between two questions of the callback in the uncancelled solve (its
// longest pass) and the level it was in (and that level's width), which
// bounds how late a stop can be seen.
struct StopRequest {
  std::atomic<bool> stop{false};
  std::chrono::steady_clock::time_point last_asked{};
  double longest_gap_ms = 0;
  int32_t longest_gap_level = -1, longest_gap_width = 0;
};

int32_t StopWhenAsked(void *user, int32_t level, int32_t, int32_t width, int32_t) {
  auto *request = static_cast<StopRequest *>(user);
  const auto now = std::chrono::steady_clock::now();
  const double gap_ms =
      std::chrono::duration<double, std::milli>(now - request->last_asked).count();
  if (request->last_asked != std::chrono::steady_clock::time_point{} &&
      gap_ms > request->longest_gap_ms) {
    request->longest_gap_ms = gap_ms;
    request->longest_gap_level = level;
    request->longest_gap_width = width;
  }
  request->last_asked = now;
  return request->stop.load() ? 1 : 0;
}

void BM_FlowCancelLatency(benchmark::State &state) {
  const Pair &pair = CachedPair(1920);
  auto run = [&](StopRequest *request) {
    return zk::FlowBuffer(zk_compute_of_progress(
        pair.width, pair.height, pair.width, pair.height, pair.first.data(), pair.second.data(), 0,
        0.012f, 0.75f, 20, 7, 1, 30, 0.001f, StopWhenAsked, request));
  };
  using Clock = std::chrono::steady_clock;
  StopRequest whole_run;
  const Clock::time_point start = Clock::now();
  if (run(&whole_run) == nullptr) {
    state.SkipWithError("the uncancelled solve failed");
    return;
  }
  const Clock::duration whole = Clock::now() - start;
  zk::test::StopTimes times;
  for (auto _ : state) {
    StopRequest request;
    const Clock::time_point begun = Clock::now();
    zk::test::TimeStop([&] { return run(&request) != nullptr; },
                       [&] { return Clock::now() - begun > whole / 3; },
                       [&] { request.stop.store(true); }, &times);
  }
  if (times.stops == 0) {
    state.SkipWithError("no solve was stopped mid-way");
    return;
  }
  state.counters["fig_cancel_ms"] = times.MeanMs();
  state.counters["fig_cancel_max_ms"] = times.max_ms;
  state.counters["fig_longest_gap_ms"] = whole_run.longest_gap_ms;
  state.counters["fig_longest_gap_level"] = whole_run.longest_gap_level;
  state.counters["fig_longest_gap_level_width"] = whole_run.longest_gap_width;
}
BENCHMARK(BM_FlowCancelLatency)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The warm start against the cold solve on consecutive 640x480 frames of a
// camera move (turning, zooming, speeding up) over the multi-scale texture:
// each pair solved cold (the tool's defaults) and warm (from the previous
// pair's cold flow at level 2 with 3 outer iterations and 20 sweeps, the
// retiming settings), alternately, on the library's default worker count.
// Medians of the times; endpoint errors against the true motion.
void BM_FlowWarmStart(benchmark::State &state) {
  const int w = 640, h = 480, pairs = 5;
  const zk::test::CameraMove move{w, h, 2.5, -1.2, 0.15, 0.08, 0.004, 0.004};
  std::vector<std::vector<uint8_t>> frames;
  for (int n = 0; n <= pairs; ++n) frames.push_back(zk::test::RenderMoveFrame(Texture(), move, n));
  std::vector<double> cold, warm;
  double coldError = 0, warmError = 0;
  for (auto _ : state) {
    zk::FlowBuffer previous(zk_compute_of(w, h, w, h, frames[0].data(), frames[1].data(), 1, 0.012f,
                                          0.75f, 20, 7, 1, 30, 0.001f));
    for (int n = 1; n < pairs; ++n) {
      auto start = std::chrono::steady_clock::now();
      zk::FlowBuffer c(zk_compute_of(w, h, w, h, frames[n].data(), frames[n + 1].data(), 1, 0.012f,
                                     0.75f, 20, 7, 1, 30, 0.001f));
      auto middle = std::chrono::steady_clock::now();
      const zk::FlowBuffer f(zk_compute_of_warm(w, h, w, h, frames[n].data(), frames[n + 1].data(),
                                                1, 0.012f, 0.75f, 20, 3, 1, 20, 0.001f,
                                                previous.get(), 2));
      auto end = std::chrono::steady_clock::now();
      cold.push_back(std::chrono::duration<double>(middle - start).count());
      warm.push_back(std::chrono::duration<double>(end - middle).count());
      coldError += zk::test::MoveEndpointError(c.get(), move, n, 16);
      warmError += zk::test::MoveEndpointError(f.get(), move, n, 16);
      previous = std::move(c);
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double pairsRun = static_cast<double>(cold.size());
  state.counters["fig_cold_ms"] = median(cold) * 1e3;
  state.counters["fig_warm_ms"] = median(warm) * 1e3;
  state.counters["fig_cold_epe_px"] = coldError / pairsRun;
  state.counters["fig_warm_epe_px"] = warmError / pairsRun;
  state.counters["ratio_warm_vs_cold_time"] = median(cold) / median(warm);
  state.counters["ratio_warm_vs_cold_epe"] = warmError / coldError;
}
BENCHMARK(BM_FlowWarmStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Both pictures of a shared flow pair as PPM and the true flow of image 1's
// pixels as a .flo file (row-major u, v), named pair_SCENE_WxH_{a,b}.ppm and
// pair_SCENE_WxH_truth.flo; a line "SCENE WxH MARGIN" per pair goes to
// `list`.
bool WritePair(const std::string &dir, zk::test::FlowScene scene, int width, int height,
               std::string *list) {
  const zk::test::FlowPair pair = zk::test::MakeFlowPair(scene, width, height);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string name = dir + "/pair_" + zk::test::FlowSceneName(scene) + "_" + size;
  const std::string header =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  const float magic = 202021.25f;
  const int32_t dims[2] = {width, height};
  std::string flo(reinterpret_cast<const char *>(&magic), 4);
  flo.append(reinterpret_cast<const char *>(dims), 8);
  flo.append(reinterpret_cast<const char *>(pair.truth.data()), pair.truth.size() * sizeof(float));
  *list += std::string(zk::test::FlowSceneName(scene)) + " " + size + " " +
           std::to_string(pair.margin) + "\n";
  return zk::test::WriteFile(name + "_a.ppm",
                             header + std::string(pair.first.begin(), pair.first.end())) &&
         zk::test::WriteFile(name + "_b.ppm",
                             header + std::string(pair.second.begin(), pair.second.end())) &&
         zk::test::WriteFile(name + "_truth.flo", flo);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-pair") == 0) {
    std::string list;
    for (const auto &[w, h] : {std::pair{640, 480}, {1280, 720}, {1920, 1080}})
      for (zk::test::FlowScene scene :
           {zk::test::FlowScene::kSmooth, zk::test::FlowScene::kMovingSquare,
            zk::test::FlowScene::kLargeMotion})
        if (!WritePair(argv[2], scene, w, h, &list)) return 1;
    return zk::test::WriteFile(std::string(argv[2]) + "/pairs.txt", list) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
