// zk_track per call on 1920x1080 frames with a 200x200 textured region, one
// benchmark per mode on the default worker count and on one, with the error
// against the known motion and the heap allocations per call; the time per
// frame over a 100-frame clip tracked frame to frame; the confidence of a
// result (a 300x200 region). Run with "--write-frames DIR" it instead writes
// the same frames (raw packed RGB), the mask (raw 8-bit), the true motions,
// the clip's canvas, and the perspective mode's frames (a textured plane seen
// at an angle, its 300x200 region and the true homography), for the
// side-by-side run with the peer (bench/families/tracking.sh), which also
// times the perspective mode itself through the library, alternating with
// OpenCV on the same frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "support/alloc_counter.h"
#include "support/files.h"
#include "support/plane_views.h"
#include "support/tracking_fixtures.h"
#include "support/worker_scope.h"
#include "tracking/esm_region_tracker.h"
#include "tracking/track_confidence.h"
#include "tracking/track_filters.h"
#include "zk.hpp"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBox = 200;
constexpr int kBoxX = kWidth / 2 - kBox / 2;
constexpr int kBoxY = kHeight / 2 - kBox / 2;

using zk::test::Motion;

// The motion each mode is measured on (the model of the mode can express it).
const Motion kMotions[4] = {
    {3.4, -2.7, 0, 1},                    // translation
    {1.2, 0.8, 1.0 * M_PI / 180, 1},      // rigid
    {-0.6, 1.1, 1.0 * M_PI / 180, 1.02},  // similarity
    {0.9, -0.4, 0, 1.03},                 // scale without rotation
};

// Smooth grey texture: twelve plane waves with wavelengths of 14 to 54 px.
zk::test::WaveTexture Texture() {
  zk::test::WaveDraw draw;
  draw.seed = 11;
  draw.count = 12;
  draw.amplitude = zk::test::WaveDraw::Amplitude::kEqual;
  draw.channel_phase = 0;
  return zk::test::WaveTexture(zk::test::RandomWaves(draw), 0.45);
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
    const zk::test::WaveTexture texture = Texture();
    reference = zk::test::RenderFrame(texture, kWidth, kHeight);
    mask = zk::test::RectMask(kWidth, kHeight, kBoxX, kBoxY, kBox, kBox);
    for (int mode = 0; mode < 4; ++mode)
      moved[mode] = zk::test::RenderFrame(texture, kWidth, kHeight, kMotions[mode]);
  }
};

const Frames &SharedFrames() {
  static const Frames frames;
  return frames;
}

// Threads 0 is the default (one worker per hardware thread). The first call
// is not timed; the allocations counted (every thread's) are the timed
// calls', per call: the same count on every call means no growth.
void BM_Track(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  const zk::test::WorkerCountScope workers(static_cast<int32_t>(state.range(1)));
  const Frames &frames = SharedFrames();
  av_log_set_level(AV_LOG_QUIET);
  const zk::TrackerHandle tracker(zk_init_tracker(kWidth, kHeight, 50, 0.9));
  zk_begin_track(tracker.get(), frames.reference.data());
  float out[4] = {};
  int32_t result = zk_track(tracker.get(), frames.moved[mode].data(), frames.mask.data(), mode,
                            &out[0], &out[1], &out[2], &out[3]);
  size_t allocations = 0, first = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    const size_t before = zk::test::ProcessAllocations();
    result = zk_track(tracker.get(), frames.moved[mode].data(), frames.mask.data(), mode, &out[0],
                      &out[1], &out[2], &out[3]);
    const size_t made = zk::test::ProcessAllocations() - before;
    if (calls++ == 0) first = made;
    allocations += made;
    benchmark::DoNotOptimize(out);
  }
  state.counters["fig_result"] = result;
  state.counters["fig_error_px"] = CornerError(mode, out);
  state.counters["fig_allocations_per_call"] = static_cast<double>(allocations) / calls;
  state.counters["fig_allocation_growth_per_call"] =
      static_cast<double>(allocations) / calls - static_cast<double>(first);
}
BENCHMARK(BM_Track)
    ->ArgNames({"mode", "threads"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The clip: a window of the frame size sliding over a larger canvas of the
// texture by kClipStep pixels a frame, so the picture moves by -kClipStep;
// 101 frames, 100 tracked, each against the frame before.
constexpr int kClipFrames = 100;
constexpr int kClipStepX = 2, kClipStepY = 1;
constexpr int kCanvasWidth = kWidth + kClipStepX * kClipFrames;
constexpr int kCanvasHeight = kHeight + kClipStepY * kClipFrames;

const std::vector<uint8_t> &Canvas() {
  static const std::vector<uint8_t> canvas =
      zk::test::RenderFrame(Texture(), kCanvasWidth, kCanvasHeight);
  return canvas;
}

std::vector<uint8_t> ClipFrame(int index) {
  const std::vector<uint8_t> &canvas = Canvas();
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(
        frame.data() + static_cast<size_t>(y) * kWidth * 3,
        canvas.data() +
            (static_cast<size_t>(y + kClipStepY * index) * kCanvasWidth + kClipStepX * index) * 3,
        static_cast<size_t>(kWidth) * 3);
  return frame;
}

// Time per tracked frame over the clip on the default worker count, and the
// mean distance of the estimates from the true step.
void BM_TrackClip(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  std::vector<std::vector<uint8_t>> clip;
  for (int i = 0; i <= kClipFrames; ++i) clip.push_back(ClipFrame(i));
  const Frames &frames = SharedFrames();
  av_log_set_level(AV_LOG_QUIET);
  const zk::TrackerHandle tracker(zk_init_tracker(kWidth, kHeight, 50, 0.9));
  double error = 0;
  int tracked = 0;
  for (auto _ : state) {
    error = 0;
    tracked = 0;
    for (int i = 1; i <= kClipFrames; ++i) {
      zk_begin_track(tracker.get(), clip[i - 1].data());
      float out[4] = {};
      tracked += zk_track(tracker.get(), clip[i].data(), frames.mask.data(), mode, &out[0], &out[1],
                          &out[2], &out[3]);
      error += std::hypot(out[0] + kClipStepX, out[1] + kClipStepY);
    }
  }
  state.counters["fig_ms_per_frame"] =
      benchmark::Counter(kClipFrames * 1e-3, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
  state.counters["fig_tracked_frames"] = tracked;
  state.counters["fig_mean_step_error_px"] = error / kClipFrames;
}
BENCHMARK(BM_TrackClip)
    ->ArgName("mode")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// One full-frame blur with derivatives (the tracker runs two per
// minimisation), on the grey image of the reference frame.
void BM_BlurAndDifferentiate(benchmark::State &state) {
  const Frames &frames = SharedFrames();
  zk::tracking::TrackImage grey, out;
  zk::test::GreyImage(frames.reference, kWidth, kHeight, &grey);
  for (auto _ : state) {
    zk::tracking::BlurAndDifferentiate(grey, 0.9, &out);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BlurAndDifferentiate)->Unit(benchmark::kMillisecond)->UseRealTime();

// The perspective mode's frames: the plane texture square on, and seen turned
// by 6 and -8 degrees, rotated by 2, scaled by 1.02 and shifted, about the
// frame centre with a focal length of the frame width; the region is a
// 300x200 box on the centre.
constexpr int kPlaneW = 300, kPlaneH = 200;
constexpr int kPlaneX = kWidth / 2 - kPlaneW / 2, kPlaneY = kHeight / 2 - kPlaneH / 2;
const zk::test::PlaneView kPlaneView = {6, -8, 2, 1.02, 3.5, -2.5};

struct PlaneFrames {
  std::vector<uint8_t> reference, current, mask;
  zk::test::Matrix3 truth;
  PlaneFrames() {
    const zk::test::WaveTexture texture = zk::test::PlaneTexture();
    reference = zk::test::RenderPlane(texture, kWidth, kHeight, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    truth = zk::test::ViewHomography(kPlaneView, kWidth / 2, kHeight / 2, kWidth);
    current = zk::test::RenderPlane(texture, kWidth, kHeight, truth);
    mask = zk::test::RectMask(kWidth, kHeight, kPlaneX, kPlaneY, kPlaneW, kPlaneH);
  }
};

const PlaneFrames &SharedPlaneFrames() {
  static const PlaneFrames frames;
  return frames;
}

// A tracker of the frame size after a perspective track of the 300x200
// region from the identity; *result is the track's.
zk::TrackerHandle PerspectiveTracked(int32_t *result) {
  const PlaneFrames &frames = SharedPlaneFrames();
  av_log_set_level(AV_LOG_QUIET);
  zk::TrackerHandle handle(zk_init_tracker(kWidth, kHeight, 50, 0.8));
  zk_begin_track(handle.get(), frames.reference.data());
  double h[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  *result = zk_track_perspective(handle.get(), frames.current.data(), frames.mask.data(), h);
  return handle;
}

// The confidence of a result: what the first zk_track_confidence after a
// track computes (later ones return the remembered value), on the handle's
// images after a perspective track of the 300x200 region.
void BM_RegionConfidence(benchmark::State &state) {
  int32_t result = 0;
  const zk::TrackerHandle handle = PerspectiveTracked(&result);
  state.counters["fig_result"] = result;
  const auto *tracker = zk::FromHandle<zk::tracking::EsmRegionTracker>(handle.get());
  double confidence = 0;
  for (auto _ : state) {
    confidence = zk::tracking::RegionConfidence(*tracker->reference_grey, *tracker->current_grey,
                                                *tracker->mask_image, tracker->last_motion,
                                                &tracker->mask_box);
    benchmark::DoNotOptimize(confidence);
  }
  state.counters["fig_confidence"] = confidence;
}
BENCHMARK(BM_RegionConfidence)->Unit(benchmark::kMillisecond)->UseRealTime();

// The export itself once the value is known.
void BM_TrackConfidenceCall(benchmark::State &state) {
  int32_t result = 0;
  const zk::TrackerHandle handle = PerspectiveTracked(&result);
  zk_track_confidence(handle.get());
  for (auto _ : state) benchmark::DoNotOptimize(zk_track_confidence(handle.get()));
}
BENCHMARK(BM_TrackConfidenceCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

int WriteFrames(const std::string &dir) {
  const Frames &frames = SharedFrames();
  std::vector<uint8_t> mask(static_cast<size_t>(kWidth) * kHeight);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = frames.mask[4 * i];
  bool ok = zk::test::WriteFile(dir + "/track_reference.rgb", frames.reference) &&
            zk::test::WriteFile(dir + "/track_mask.gray", mask);
  FILE *motions = std::fopen((dir + "/track_motions.txt").c_str(), "w");
  if (!motions) return 1;
  std::fprintf(motions, "%d %d %d %d %d\n", kWidth, kHeight, kBoxX, kBoxY, kBox);
  for (int mode = 0; mode < 4; ++mode) {
    ok = ok && zk::test::WriteFile(dir + "/track_mode" + std::to_string(mode) + ".rgb",
                                   frames.moved[mode]);
    const Motion &m = kMotions[mode];
    std::fprintf(motions, "%d %.17g %.17g %.17g %.17g\n", mode, m.dx, m.dy, m.angle, m.scale);
  }
  ok = std::fclose(motions) == 0 && ok;
  ok = ok && zk::test::WriteFile(dir + "/track_canvas.rgb", Canvas());
  FILE *clip = std::fopen((dir + "/track_clip.txt").c_str(), "w");
  if (!clip) return 1;
  std::fprintf(clip, "%d %d %d %d %d\n", kCanvasWidth, kCanvasHeight, kClipFrames, kClipStepX,
               kClipStepY);
  ok = std::fclose(clip) == 0 && ok;

  const PlaneFrames &plane = SharedPlaneFrames();
  std::vector<uint8_t> plane_mask(static_cast<size_t>(kWidth) * kHeight);
  for (size_t i = 0; i < plane_mask.size(); ++i) plane_mask[i] = plane.mask[4 * i];
  ok = ok && zk::test::WriteFile(dir + "/plane_reference.rgb", plane.reference) &&
       zk::test::WriteFile(dir + "/plane_current.rgb", plane.current) &&
       zk::test::WriteFile(dir + "/plane_mask.gray", plane_mask);
  FILE *truth = std::fopen((dir + "/plane_truth.txt").c_str(), "w");
  if (!truth) return 1;
  std::fprintf(truth, "%d %d %d %d %d %d\n", kWidth, kHeight, kPlaneX, kPlaneY, kPlaneW, kPlaneH);
  for (double v : plane.truth) std::fprintf(truth, "%.17g\n", v);
  ok = std::fclose(truth) == 0 && ok;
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
