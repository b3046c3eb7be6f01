// zk_track per call on 1920x1080 frames with a 200x200 textured region, one
// benchmark per mode, with the error against the known motion. Run with
// "--write-frames DIR" it instead writes the same frames (raw packed RGB), the
// mask (raw 8-bit) and the true motions, for the peer comparison script.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "support/files.h"
#include "support/tracking_fixtures.h"
#include "tracking/track_filters.h"
#include "zk.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBox = 200;
constexpr int kBoxX = kWidth / 2 - kBox / 2;
constexpr int kBoxY = kHeight / 2 - kBox / 2;

using zktest::Motion;

// The motion each mode is measured on (the model of the mode can express it).
const Motion kMotions[4] = {
    {3.4, -2.7, 0, 1},                    // translation
    {1.2, 0.8, 1.0 * M_PI / 180, 1},      // rigid
    {-0.6, 1.1, 1.0 * M_PI / 180, 1.02},  // similarity
    {0.9, -0.4, 0, 1.03},                 // scale without rotation
};

// Smooth grey texture: twelve plane waves with wavelengths of 14 to 54 px.
zktest::WaveTexture Texture() {
  zktest::WaveDraw draw;
  draw.seed = 11;
  draw.count = 12;
  draw.amplitude = zktest::WaveDraw::Amplitude::kEqual;
  draw.channel_phase = 0;
  return zktest::WaveTexture(zktest::RandomWaves(draw), 0.45);
}

// Moves (x, y) by a motion about the centre given as translation plus the
// linear part [[a, -b], [b, a]].
void Apply(double a, double b, double tx, double ty, double x, double y, double *ox, double *oy) {
  const double cx = kWidth / 2, cy = kHeight / 2;
  *ox = cx + a * (x - cx) - b * (y - cy) + tx;
  *oy = cy + b * (x - cx) + a * (y - cy) + ty;
}

// Mean distance, over the region's four corners, between where the estimate
// and the true motion put them.
double CornerError(int mode, const float out[4]) {
  const Motion &m = kMotions[mode];
  double ea, eb;
  if (mode == 1) {
    ea = std::cos(out[2]);
    eb = std::sin(out[2]);
  } else if (mode == 2 || mode == 3) {
    ea = 1 + out[2];
    eb = out[3];
  } else {
    ea = 1;
    eb = 0;
  }
  const double ta = m.scale * std::cos(m.angle), tb = m.scale * std::sin(m.angle);
  const double corners[4][2] = {{kBoxX, kBoxY},
                                {kBoxX + kBox - 1, kBoxY},
                                {kBoxX, kBoxY + kBox - 1},
                                {kBoxX + kBox - 1, kBoxY + kBox - 1}};
  double total = 0;
  for (const auto &p : corners) {
    double ex, ey, tx, ty;
    Apply(ea, eb, out[0], out[1], p[0], p[1], &ex, &ey);
    Apply(ta, tb, m.dx, m.dy, p[0], p[1], &tx, &ty);
    total += std::hypot(ex - tx, ey - ty);
  }
  return total / 4;
}

struct Frames {
  std::vector<uint8_t> reference, mask;
  std::vector<uint8_t> moved[4];
  Frames() {
    const zktest::WaveTexture texture = Texture();
    reference = zktest::RenderFrame(texture, kWidth, kHeight);
    mask = zktest::RectMask(kWidth, kHeight, kBoxX, kBoxY, kBox, kBox);
    for (int mode = 0; mode < 4; ++mode)
      moved[mode] = zktest::RenderFrame(texture, kWidth, kHeight, kMotions[mode]);
  }
};

const Frames &SharedFrames() {
  static const Frames frames;
  return frames;
}

void BM_Track(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  const Frames &frames = SharedFrames();
  av_log_set_level(AV_LOG_QUIET);
  void *tracker = zk_init_tracker(kWidth, kHeight, 50, 0.9);
  zk_begin_track(tracker, frames.reference.data());
  float out[4] = {};
  int32_t result = 0;
  for (auto _ : state) {
    result = zk_track(tracker, frames.moved[mode].data(), frames.mask.data(), mode, &out[0],
                      &out[1], &out[2], &out[3]);
    benchmark::DoNotOptimize(out);
  }
  zk_free_tracker(tracker);
  state.counters["fig_result"] = result;
  state.counters["fig_error_px"] = CornerError(mode, out);
}
BENCHMARK(BM_Track)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One full-frame blur with derivatives (the tracker runs two per
// minimisation), on the grey image of the reference frame.
void BM_BlurAndDifferentiate(benchmark::State &state) {
  const Frames &frames = SharedFrames();
  libmv::TrackImage grey, out;
  zktest::GreyImage(frames.reference, kWidth, kHeight, &grey);
  for (auto _ : state) {
    libmv::BlurAndDifferentiate(grey, 0.9, &out);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BlurAndDifferentiate)->Unit(benchmark::kMillisecond)->UseRealTime();

int WriteFrames(const std::string &dir) {
  const Frames &frames = SharedFrames();
  std::vector<uint8_t> mask(static_cast<size_t>(kWidth) * kHeight);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = frames.mask[4 * i];
  bool ok = zktest::WriteFile(dir + "/track_reference.rgb", frames.reference) &&
            zktest::WriteFile(dir + "/track_mask.gray", mask);
  FILE *motions = std::fopen((dir + "/track_motions.txt").c_str(), "w");
  if (!motions) return 1;
  std::fprintf(motions, "%d %d %d %d %d\n", kWidth, kHeight, kBoxX, kBoxY, kBox);
  for (int mode = 0; mode < 4; ++mode) {
    ok = ok &&
         zktest::WriteFile(dir + "/track_mode" + std::to_string(mode) + ".rgb", frames.moved[mode]);
    const Motion &m = kMotions[mode];
    std::fprintf(motions, "%d %.17g %.17g %.17g %.17g\n", mode, m.dx, m.dy, m.angle, m.scale);
  }
  ok = std::fclose(motions) == 0 && ok;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-frames") == 0) return WriteFrames(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
