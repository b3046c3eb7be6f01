// Retiming figures. `--quality` makes 50 fps clips of two kinds of motion
// (a pan with a box moving across it, a zoom with a rotation), drops every
// other frame and makes the dropped frames again: with the library's
// interpolation (flow at half and at full size) and, side by side on the same
// frames, with FFmpeg's minterpolate (mci, aobmc, bidir, vsbmc) and its
// framerate filter's blend; PSNR against the dropped frames, means per clip.
// `--graph KIND W H` prints a clip's lavfi graph for the family script.
// Without arguments: where the time of one 1920x1080 retimed pair goes (the
// flow each way at half size, cold and warm, and the interpolation), on the
// library's default worker count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/ffmpeg_cli.h"
#include "support/files.h"
#include "support/optical_flow_fixtures.h"
#include "support/picture_compare.h"
#include "zk.hpp"

namespace {

using Frame = std::vector<uint8_t>;

// The flows of a pair both ways.
struct Flows {
  zk::FlowBuffer forward, backward;
};

// The retiming settings of the tool for a pair solved from zero.
float *ColdFlow(const Frame &a, const Frame &b, int w, int h, int fw, int fh) {
  return zk_compute_of(w, h, fw, fh, a.data(), b.data(), 1, 0.012f, 0.75f, std::min(20, fw - 1), 7,
                       1, 30, 0.001f);
}

// Raw RGB frames through an ffmpeg filter at 25 fps in, 50 fps out.
std::vector<Frame> Peer(const std::vector<Frame> &kept, int w, int h, const std::string &filter) {
  const std::string in = zk::test::WorkPath("retime_kept.rgb"),
                    out = zk::test::WorkPath("retime_peer.rgb");
  std::string bytes;
  for (const Frame &f : kept) bytes.append(f.begin(), f.end());
  std::vector<Frame> frames;
  if (!zk::test::WriteFile(in, bytes)) return frames;
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string command =
      std::string(zk::test::FfmpegCli()) +
      " -hide_banner -loglevel error -nostdin -y -f rawvideo -pix_fmt rgb24 "
      "-s " +
      size + " -r 25 -i '" + in + "' -vf '" + filter + "' -f rawvideo -pix_fmt rgb24 '" + out + "'";
  if (zk::test::RunCommand(command) != 0) return frames;
  std::vector<uint8_t> all;
  zk::test::ReadFile(out, &all);
  const size_t n = static_cast<size_t>(w) * h * 3;
  for (size_t at = 0; at + n <= all.size(); at += n)
    frames.emplace_back(all.begin() + at, all.begin() + at + n);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return frames;
}

int Quality() {
  const int w = 320, h = 180, count = 21;
  struct Kind {
    const char *name;
    zk::test::MotionClip clip;
  } kinds[] = {{"pan_object", zk::test::MotionClip::kPanWithObject},
               {"zoom_rotate", zk::test::MotionClip::kZoomRotate}};
  bool met = true;
  for (const Kind &kind : kinds) {
    const std::vector<Frame> clip = zk::test::MakeMotionClip(kind.clip, w, h, count);
    if (clip.size() != static_cast<size_t>(count)) {
      std::fprintf(stderr, "the ffmpeg CLI did not make the %s clip\n", kind.name);
      return 1;
    }
    std::vector<Frame> kept;
    for (int k = 0; k < count; k += 2) kept.push_back(clip[k]);
    const std::vector<Frame> mci = Peer(kept, w, h,
                                        "minterpolate=fps=50:mi_mode=mci:mc_mode=aobmc:"
                                        "me_mode=bidir:vsbmc=1");
    const std::vector<Frame> blend = Peer(kept, w, h, "framerate=fps=50");
    double ours[2] = {0, 0}, warm = 0, peerMci = 0, peerBlend = 0;
    double presets[4] = {0, 0, 0, 0};
    int frames = 0;
    // The tool's chain at half size: each pair after the first started from
    // the previous pair's flows.
    Flows seed;
    // The dropped frames that every method makes (minterpolate stops a frame
    // or so before the end).
    for (int k = 1; k + 1 < count; k += 2) {
      if (static_cast<size_t>(k) >= mci.size() || static_cast<size_t>(k) >= blend.size()) break;
      const Frame &a = clip[k - 1], &b = clip[k + 1];
      for (int div : {1, 2}) {
        Flows flows;
        flows.forward.reset(ColdFlow(a, b, w, h, w / div, h / div));
        flows.backward.reset(ColdFlow(b, a, w, h, w / div, h / div));
        Frame made(a.size());
        if (flows.forward == nullptr || flows.backward == nullptr ||
            zk_interpolate_frame(w, h, w / div, h / div, a.data(), b.data(), flows.forward.get(),
                                 flows.backward.get(), 0.5f, made.data()) != 1) {
          std::fprintf(stderr, "interpolation failed\n");
          return 1;
        }
        ours[div - 1] += zk::test::Psnr(made, clip[k]);
      }
      {
        Flows flows;
        if (seed.forward == nullptr) {
          flows.forward.reset(ColdFlow(a, b, w, h, w / 2, h / 2));
          flows.backward.reset(ColdFlow(b, a, w, h, w / 2, h / 2));
        } else {
          flows.forward.reset(zk_compute_of_warm(w, h, w / 2, h / 2, a.data(), b.data(), 1, 0.012f,
                                                 0.75f, 20, 3, 1, 20, 0.001f, seed.forward.get(),
                                                 2));
          flows.backward.reset(zk_compute_of_warm(w, h, w / 2, h / 2, b.data(), a.data(), 1, 0.012f,
                                                  0.75f, 20, 3, 1, 20, 0.001f, seed.backward.get(),
                                                  2));
        }
        Frame made(a.size());
        if (zk_interpolate_frame(w, h, w / 2, h / 2, a.data(), b.data(), flows.forward.get(),
                                 flows.backward.get(), 0.5f, made.data()) != 1)
          return 1;
        warm += zk::test::Psnr(made, clip[k]);
        std::swap(seed.forward, flows.forward);
        std::swap(seed.backward, flows.backward);
      }
      for (int32_t preset = ZK_FLOW_EXACT; preset <= ZK_FLOW_ULTRAFAST; ++preset) {
        Flows flows;
        flows.forward.reset(
            zk_compute_flow(w, h, w / 2, h / 2, a.data(), b.data(), preset, nullptr));
        flows.backward.reset(
            zk_compute_flow(w, h, w / 2, h / 2, b.data(), a.data(), preset, nullptr));
        Frame made(a.size());
        if (!flows.forward || !flows.backward ||
            zk_interpolate_frame(w, h, w / 2, h / 2, a.data(), b.data(), flows.forward.get(),
                                 flows.backward.get(), 0.5f, made.data()) != 1)
          return 1;
        presets[preset] += zk::test::Psnr(made, clip[k]);
      }
      peerMci += zk::test::Psnr(mci[k], clip[k]);
      peerBlend += zk::test::Psnr(blend[k], clip[k]);
      ++frames;
    }
    if (frames == 0) return 1;
    const double half = ours[1] / frames, full = ours[0] / frames;
    const double m = peerMci / frames, b = peerBlend / frames;
    std::printf("psnr_%s.frames: %d held-out\n", kind.name, frames);
    std::printf("psnr_%s.zk_flow_half: %.2f dB\n", kind.name, half);
    std::printf("psnr_%s.zk_flow_full: %.2f dB\n", kind.name, full);
    std::printf("psnr_%s.zk_flow_half_warm: %.2f dB\n", kind.name, warm / frames);
    const char *names[4] = {"exact", "quality", "fast", "ultrafast"};
    for (int p = 0; p < 4; ++p)
      std::printf("psnr_%s.preset_%s: %.2f dB\n", kind.name, names[p], presets[p] / frames);
    std::printf("psnr_%s.minterpolate: %.2f dB\n", kind.name, m);
    std::printf("psnr_%s.framerate_blend: %.2f dB\n", kind.name, b);
    std::printf("psnr_%s.margin_vs_minterpolate: %+.2f dB cold, %+.2f dB warm (goal +1)\n",
                kind.name, half - m, warm / frames - m);
    std::printf("psnr_%s.margin_vs_blend: %+.2f dB cold, %+.2f dB warm (goal +3)\n", kind.name,
                half - b, warm / frames - b);
    met = met && half >= m + 1 && half >= b + 3 && warm / frames >= m + 1 && warm / frames >= b + 3;
  }
  std::printf("quality_goal: %s\n", met ? "met" : "not met");
  return 0;
}

// One 1920x1080 pair of the pan clip, made once.
struct HdPair {
  HdPair() {
    const auto clip = zk::test::MakeMotionClip(zk::test::MotionClip::kPanWithObject, 1920, 1080, 5);
    if (clip.size() == 5) {
      previous = clip[0];
      a = clip[2];
      b = clip[4];
    }
  }
  Frame previous, a, b;
};
const HdPair &Hd() {
  static const HdPair pair;
  return pair;
}

void BM_RetimeFlowCold(benchmark::State &state) {
  const HdPair &p = Hd();
  if (p.a.empty()) return state.SkipWithError("no clip");
  for (auto _ : state) zk_free_of(ColdFlow(p.a, p.b, 1920, 1080, 960, 540));
}
BENCHMARK(BM_RetimeFlowCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_RetimeFlowWarm(benchmark::State &state) {
  const HdPair &p = Hd();
  if (p.a.empty()) return state.SkipWithError("no clip");
  const zk::FlowBuffer seed(ColdFlow(p.previous, p.a, 1920, 1080, 960, 540));
  for (auto _ : state)
    zk_free_of(zk_compute_of_warm(1920, 1080, 960, 540, p.a.data(), p.b.data(), 1, 0.012f, 0.75f,
                                  20, 3, 1, 20, 0.001f, seed.get(), 2));
}
BENCHMARK(BM_RetimeFlowWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_RetimeInterpolate(benchmark::State &state) {
  const HdPair &p = Hd();
  if (p.a.empty()) return state.SkipWithError("no clip");
  Flows flows;
  flows.forward.reset(ColdFlow(p.a, p.b, 1920, 1080, 960, 540));
  flows.backward.reset(ColdFlow(p.b, p.a, 1920, 1080, 960, 540));
  Frame out(p.a.size());
  for (auto _ : state)
    zk_interpolate_frame(1920, 1080, 960, 540, p.a.data(), p.b.data(), flows.forward.get(),
                         flows.backward.get(), 0.5f, out.data());
}
BENCHMARK(BM_RetimeInterpolate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--quality") == 0) return Quality();
  if (argc == 5 && std::strcmp(argv[1], "--graph") == 0) {
    const zk::test::MotionClip clip = std::strcmp(argv[2], "zoom") == 0
                                          ? zk::test::MotionClip::kZoomRotate
                                          : zk::test::MotionClip::kPanWithObject;
    std::printf("%s\n",
                zk::test::MotionClipGraph(clip, std::atoi(argv[3]), std::atoi(argv[4])).c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
