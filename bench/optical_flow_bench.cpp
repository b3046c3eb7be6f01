// Optical-flow figures: time per frame pair and mean endpoint error with the
// tool's defaults, on a multi-scale texture moved by a known smooth flow, and
// where the time goes, pass by pass. `--write-pair DIR` first writes the same
// pairs (PPM) and their true flows (.flo) for the peers to read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "optical_flow/flow_solver.h"
#include "optical_flow/sor_sweeps.h"
#include "zk.h"

namespace {

struct Pair {
  int width, height;
  std::vector<uint8_t> first, second;
  std::vector<float> truth;  // row-major u, v of image 1's pixels
};

struct Wave {
  double kx, ky, phase, amplitude;
};

// About forty plane waves with log-spaced wavelengths from 5 to 300 pixels
// and amplitudes falling with frequency: texture at every pyramid level.
std::vector<Wave> Waves() {
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Wave> waves;
  double total = 0;
  for (int i = 0; i < 40; ++i) {
    double wavelength = 5 * std::pow(60.0, unit(random));
    double angle = 2 * M_PI * unit(random);
    double k = 2 * M_PI / wavelength;
    waves.push_back({k * std::cos(angle), k * std::sin(angle), 2 * M_PI * unit(random),
                     std::pow(wavelength, 0.5)});
    total += waves.back().amplitude;
  }
  for (Wave &wave : waves) wave.amplitude *= 0.9 / total;
  return waves;
}

double Texture(const std::vector<Wave> &waves, double x, double y, int channel) {
  double value = 0.5;
  for (size_t i = 0; i < waves.size(); ++i) {
    const Wave &w = waves[i];
    value += w.amplitude * std::sin(w.kx * x + w.ky * y + w.phase + 1.7 * channel * (i % 3));
  }
  return value;
}

void TrueFlow(int width, int height, double x, double y, double *u, double *v) {
  *u = 2.5 + 2.0 * std::sin(2 * M_PI * (x / width + 0.3 * y / height));
  *v = -1.5 + 1.5 * std::cos(2 * M_PI * (0.4 * x / width + y / height));
}

Pair MakePair(int width, int height) {
  static const std::vector<Wave> waves = Waves();
  Pair pair{width, height, {}, {}, {}};
  const size_t pixels = static_cast<size_t>(width) * height;
  pair.first.resize(pixels * 3);
  pair.second.resize(pixels * 3);
  pair.truth.resize(pixels * 2);
  auto byte = [](double value) {
    return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, 255 * value))));
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      size_t p = static_cast<size_t>(y) * width + x;
      double u, v;
      TrueFlow(width, height, x, y, &u, &v);
      pair.truth[2 * p] = static_cast<float>(u);
      pair.truth[2 * p + 1] = static_cast<float>(v);
      // Image 2 at p shows the content of image 1 at q with q + flow(q) = p.
      double qx = x - u, qy = y - v;
      for (int i = 0; i < 30; ++i) {
        double fu, fv;
        TrueFlow(width, height, qx, qy, &fu, &fv);
        qx = x - fu;
        qy = y - fv;
      }
      for (int c = 0; c < 3; ++c) {
        pair.first[p * 3 + c] = byte(Texture(waves, x, y, c));
        pair.second[p * 3 + c] = byte(Texture(waves, qx, qy, c));
      }
    }
  return pair;
}

// Mean endpoint error over the pixels at least 16 away from the border
// (motion there may come from outside the picture).
double EndpointError(const float *columnMajor, const Pair &pair) {
  const int w = pair.width, h = pair.height, margin = 16;
  double sum = 0;
  long count = 0;
  for (int y = margin; y < h - margin; ++y)
    for (int x = margin; x < w - margin; ++x) {
      size_t at = 2 * (static_cast<size_t>(x) * h + y), p = static_cast<size_t>(y) * w + x;
      double du = columnMajor[at] - pair.truth[2 * p],
             dv = columnMajor[at + 1] - pair.truth[2 * p + 1];
      sum += std::sqrt(du * du + dv * dv);
      ++count;
    }
  return sum / count;
}

const Pair &CachedPair(int width) {
  static Pair small = MakePair(640, 480), large = MakePair(1280, 720);
  return width == 640 ? small : large;
}

// The tool's defaults: alpha 0.012, ratio 0.75, minimum width 20, 7 outer,
// 1 inner, 30 SOR sweeps, epsilon 0.001, colour.
float *Flow(const Pair &pair, uint8_t color) {
  return zk_compute_of2(pair.width, pair.height, pair.first.data(), pair.second.data(), color,
                        0.012f, 0.75f, 20, 7, 1, 30, 0);
}

void BM_FlowPair(benchmark::State &state) {
  const Pair &pair = CachedPair(static_cast<int>(state.range(0)));
  const uint8_t color = static_cast<uint8_t>(state.range(2));
  double error = 0;
  for (auto _ : state) {
    float *flow = Flow(pair, color);
    state.PauseTiming();
    error = EndpointError(flow, pair);
    zk_free_of(flow);
    state.ResumeTiming();
  }
  state.counters["fig_epe_px"] = error;
  state.counters["fig_mpixels_per_s"] = benchmark::Counter(
      pair.width * pair.height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FlowPair)
    ->ArgNames({"w", "h", "colour"})
    ->Args({640, 480, 1})
    ->Args({640, 480, 0})
    ->Args({1280, 720, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

class PassProfile : public FlowLevelObserver {
 public:
  void OnLevel(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  bool WantsPassTimes() const override { return true; }
  void OnPass(FlowPass pass, double seconds) override {
    seconds_[static_cast<int>(pass)] += seconds;
  }
  double seconds_[static_cast<int>(FlowPass::kCount)] = {};
};

class PlainPasses : public FlowLevelObserver {
 public:
  void OnLevel(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  bool UsePlainPasses() const override { return true; }
};

void Convert(const Pair &pair, OFImage<double> &first, OFImage<double> &second) {
  first.Create(pair.width, pair.height, 3);
  second.Create(pair.width, pair.height, 3);
  for (int i = 0; i < first.elementCount; ++i) {
    first.data[i] = static_cast<float>(pair.first[i]) / 255.0f;
    second.data[i] = static_cast<float>(pair.second[i]) / 255.0f;
  }
}

// Where the time of one 640x480 colour pair goes.
void BM_FlowPassProfile(benchmark::State &state) {
  OFImage<double> first, second, u, v;
  Convert(CachedPair(640), first, second);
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
BENCHMARK(BM_FlowPassProfile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same pair with every pass in its plain form (the reference the fast
// passes match bit for bit): what the optimisations gain.
void BM_FlowPairPlainPasses(benchmark::State &state) {
  OFImage<double> first, second, u, v;
  Convert(CachedPair(640), first, second);
  PlainPasses plain;
  for (auto _ : state)
    OpticalFlow::ComputeCoarseToFineFlow(u, v, first, second, 0.012f, 0.75f, 20, 7, 1, 30, 0.001f,
                                         &plain);
}
BENCHMARK(BM_FlowPairPlainPasses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The relaxation sweeps alone on a 640x480 system, 30 sweeps: time per
// pixel update.
void BM_SorSweeps(benchmark::State &state) {
  const int w = 640, h = 480, sweeps = 30;
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<double> du(n), dv(n), axy(n), axx(n), ayy(n), bx(n), by(n), phi(n),
      scratch(optical_flow::SorScratchDoubles(w, h));
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (size_t i = 0; i < n; ++i) {
    axy[i] = 0.02 * unit(random) - 0.01;
    axx[i] = unit(random);
    ayy[i] = unit(random);
    bx[i] = unit(random) - 0.5;
    by[i] = unit(random) - 0.5;
    phi[i] = 0.05 + 2 * unit(random);
  }
  const optical_flow::SorSystem system{du.data(),  dv.data(), axy.data(), axx.data(),
                                       ayy.data(), bx.data(), by.data(),  phi.data(),
                                       w,          h,         0.012,      scratch.data()};
  for (auto _ : state) {
    std::fill(du.begin(), du.end(), 0.0);
    std::fill(dv.begin(), dv.end(), 0.0);
    optical_flow::SorSweeps(system, sweeps);
  }
  // Seconds per (updates * 1e-9): nanoseconds per pixel update.
  state.counters["fig_ns_per_pixel_sweep"] = benchmark::Counter(
      static_cast<double>(n) * sweeps * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SorSweeps)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

bool WritePair(const std::string &dir, const Pair &pair) {
  std::string size = std::to_string(pair.width) + "x" + std::to_string(pair.height);
  for (int i = 0; i < 2; ++i) {
    std::string path = dir + "/pair_" + size + (i == 0 ? "_a.ppm" : "_b.ppm");
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", pair.width, pair.height);
    const std::vector<uint8_t> &rgb = i == 0 ? pair.first : pair.second;
    std::fwrite(rgb.data(), 1, rgb.size(), file);
    std::fclose(file);
  }
  FILE *file = std::fopen((dir + "/pair_" + size + "_truth.flo").c_str(), "wb");
  if (file == nullptr) return false;
  const float magic = 202021.25f;
  const int32_t dims[2] = {pair.width, pair.height};
  std::fwrite(&magic, 4, 1, file);
  std::fwrite(dims, 4, 2, file);
  std::fwrite(pair.truth.data(), 4, pair.truth.size(), file);
  std::fclose(file);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-pair") == 0) {
    bool ok = WritePair(argv[2], CachedPair(640)) && WritePair(argv[2], CachedPair(1280));
    return ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
