#include "optical_flow/frame_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/optical_flow_fixtures.h"
#include "support/picture_compare.h"
#include "support/worker_scope.h"
#include "zk.hpp"

namespace {

using Frame = std::vector<uint8_t>;

using Buffer = zk::FlowBuffer;

// The flows both ways between two frames at flowWidth x flowHeight.
struct FlowPair {
  Buffer forward, backward;
};
FlowPair Flows(const Frame &a, const Frame &b, int w, int h, int fw, int fh) {
  const int minWidth = std::min(20, fw / 2);
  return {Buffer(zk_compute_of(w, h, fw, fh, a.data(), b.data(), 1, 0.012f, 0.75f, minWidth, 7, 1,
                               30, 0.001f)),
          Buffer(zk_compute_of(w, h, fw, fh, b.data(), a.data(), 1, 0.012f, 0.75f, minWidth, 7, 1,
                               30, 0.001f))};
}

Frame Interpolate(const Frame &a, const Frame &b, int w, int h, int fw, int fh,
                  const FlowPair &flows, float t) {
  Frame out(a.size());
  EXPECT_EQ(zk_interpolate_frame(w, h, fw, fh, a.data(), b.data(), flows.forward.get(),
                                 flows.backward.get(), t, out.data()),
            1);
  return out;
}

// A w x h field in the exports' layout with the same (u, v) everywhere.
std::vector<float> Constant(int w, int h, float u, float v) {
  std::vector<float> uv(2 * w * h);
  for (int p = 0; p < w * h; ++p) uv[2 * p] = u, uv[2 * p + 1] = v;
  return uv;
}

// Frames of a texture moved by `shift` whole pixels to the left per frame.
Frame Panned(int w, int h, int shift) {
  return zk::test::RenderRgb(zk::test::FlowTexture(), w, h,
                             [shift](int x, int, double *sx, double *) { *sx = x + shift; });
}

TEST(FrameInterpolationTest, ZeroAndOneReturnTheFrames) {
  const int w = 160, h = 96;
  const auto clip = zk::test::MakeMotionClip(zk::test::MotionClip::kPanWithObject, w, h, 3);
  ASSERT_EQ(clip.size(), 3u);
  for (int div : {1, 2, 4}) {
    SCOPED_TRACE("flow at 1/" + std::to_string(div));
    const FlowPair flows = Flows(clip[0], clip[2], w, h, w / div, h / div);
    ASSERT_NE(flows.forward, nullptr);
    EXPECT_EQ(Interpolate(clip[0], clip[2], w, h, w / div, h / div, flows, 0.0f), clip[0]);
    EXPECT_EQ(Interpolate(clip[0], clip[2], w, h, w / div, h / div, flows, 1.0f), clip[2]);
  }
}

TEST(FrameInterpolationTest, ReducedFlowIsScaledUpToTheFrame) {
  // The texture moves 4 pixels left between the frames; the flow at half
  // size says 2 of its pixels. Halfway it has moved 2 frame pixels, and the
  // columns that enter on the right exist only in frame 1: they come from
  // there.
  const int w = 64, h = 32;
  const Frame a = Panned(w, h, 0), b = Panned(w, h, 4), middle = Panned(w, h, 2);
  const std::vector<float> forward = Constant(w / 2, h / 2, -2, 0);
  const std::vector<float> backward = Constant(w / 2, h / 2, 2, 0);
  Frame out(a.size());
  ASSERT_EQ(zk_interpolate_frame(w, h, w / 2, h / 2, a.data(), b.data(), forward.data(),
                                 backward.data(), 0.5f, out.data()),
            1);
  EXPECT_EQ(out, middle);
  // A quarter of the way: 1 pixel, the rightmost column from frame 1 alone.
  ASSERT_EQ(zk_interpolate_frame(w, h, w / 2, h / 2, a.data(), b.data(), forward.data(),
                                 backward.data(), 0.25f, out.data()),
            1);
  EXPECT_EQ(out, Panned(w, h, 1));
}

// Held-out frames: every other frame of a 50 fps clip dropped and made again
// from its neighbours at t = 0.5, against the frame itself; the average of
// the neighbours is the baseline.
struct HeldOut {
  double ours = 0, blend = 0;
};
HeldOut HeldOutPsnr(zk::test::MotionClip kind, int w, int h, int div, int frames) {
  const auto clip = zk::test::MakeMotionClip(kind, w, h, frames);
  EXPECT_EQ(clip.size(), static_cast<size_t>(frames));
  HeldOut mean;
  int count = 0;
  for (size_t k = 1; k + 1 < clip.size(); k += 2) {
    const Frame &a = clip[k - 1], &b = clip[k + 1];
    const FlowPair flows = Flows(a, b, w, h, w / div, h / div);
    if (flows.forward == nullptr || flows.backward == nullptr) {
      ADD_FAILURE() << "no flow";
      return mean;
    }
    const Frame made = Interpolate(a, b, w, h, w / div, h / div, flows, 0.5f);
    Frame blend(a.size());
    for (size_t i = 0; i < a.size(); ++i) blend[i] = static_cast<uint8_t>((a[i] + b[i] + 1) / 2);
    mean.ours += zk::test::Psnr(made, clip[k]);
    mean.blend += zk::test::Psnr(blend, clip[k]);
    ++count;
  }
  mean.ours /= count;
  mean.blend /= count;
  return mean;
}

TEST(FrameInterpolationTest, HeldOutFramesBeatBlending) {
  struct Case {
    const char *name;
    zk::test::MotionClip kind;
    int div;
  } cases[] = {
      {"pan with a moving box, flow at full size", zk::test::MotionClip::kPanWithObject, 1},
      {"pan with a moving box, flow at half size", zk::test::MotionClip::kPanWithObject, 2},
      {"zoom and rotation, flow at half size", zk::test::MotionClip::kZoomRotate, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const HeldOut psnr = HeldOutPsnr(c.kind, 160, 96, c.div, 7);
    std::printf("held-out PSNR, %s: interpolated %.2f dB, blended %.2f dB\n", c.name, psnr.ours,
                psnr.blend);
    ::testing::Test::RecordProperty(std::string(c.name), std::to_string(psnr.ours) + " dB vs " +
                                                             std::to_string(psnr.blend) + " dB");
    EXPECT_GT(psnr.ours, psnr.blend + 3.0);
  }
}

TEST(FrameInterpolationTest, SamePictureForAnyThreadCount) {
  const int w = 160, h = 96;
  const auto clip = zk::test::MakeMotionClip(zk::test::MotionClip::kPanWithObject, w, h, 3);
  ASSERT_EQ(clip.size(), 3u);
  const FlowPair flows = Flows(clip[0], clip[2], w, h, w / 2, h / 2);
  ASSERT_NE(flows.forward, nullptr);
  std::vector<Frame> results;
  for (int32_t threads : {1, 3, 8, 0}) {
    zk::test::WorkerCountScope scope(threads);
    results.push_back(Interpolate(clip[0], clip[2], w, h, w / 2, h / 2, flows, 0.37f));
  }
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]);
}

TEST(FrameInterpolationTest, RefusesBadArgumentsAndLeavesTheOutputAlone) {
  const int w = 8, h = 6;
  const Frame a(w * h * 3, 10), b(w * h * 3, 20);
  const std::vector<float> flow = Constant(w, h, 0, 0), half = Constant(w / 2, h / 2, 0, 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char *name;
    int w, h, fw, fh;
    const uint8_t *frame0, *frame1;
    const float *flow01, *flow10;
    float t;
    bool out;
  } cases[] = {
      {"t below 0", w, h, w, h, a.data(), b.data(), flow.data(), flow.data(), -0.01f, true},
      {"t above 1", w, h, w, h, a.data(), b.data(), flow.data(), flow.data(), 1.01f, true},
      {"t not a number", w, h, w, h, a.data(), b.data(), flow.data(), flow.data(), nan, true},
      {"t infinite", w, h, w, h, a.data(), b.data(), flow.data(), flow.data(), inf, true},
      {"null frame 0", w, h, w, h, nullptr, b.data(), flow.data(), flow.data(), 0.5f, true},
      {"null frame 1", w, h, w, h, a.data(), nullptr, flow.data(), flow.data(), 0.5f, true},
      {"null forward field", w, h, w, h, a.data(), b.data(), nullptr, flow.data(), 0.5f, true},
      {"null backward field", w, h, w, h, a.data(), b.data(), flow.data(), nullptr, 0.5f, true},
      {"null output", w, h, w, h, a.data(), b.data(), flow.data(), flow.data(), 0.5f, false},
      {"width not a multiple of the flow's", w, h, 3, h / 2, a.data(), b.data(), half.data(),
       half.data(), 0.5f, true},
      {"height not a multiple of the flow's", w, h, w / 2, 4, a.data(), b.data(), half.data(),
       half.data(), 0.5f, true},
      {"flow larger than the frames", w, h, 2 * w, h, a.data(), b.data(), flow.data(), flow.data(),
       0.5f, true},
      {"zero width", 0, h, w, h, a.data(), b.data(), flow.data(), flow.data(), 0.5f, true},
      {"negative flow height", w, h, w, -h, a.data(), b.data(), flow.data(), flow.data(), 0.5f,
       true},
      {"zero flow width", w, h, 0, h, a.data(), b.data(), flow.data(), flow.data(), 0.5f, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Frame out(w * h * 3, 77);
    EXPECT_EQ(zk_interpolate_frame(c.w, c.h, c.fw, c.fh, c.frame0, c.frame1, c.flow01, c.flow10,
                                   c.t, c.out ? out.data() : nullptr),
              -1);
    EXPECT_EQ(out, Frame(w * h * 3, 77));
  }
}

TEST(FrameInterpolationTest, FlowsThatAreNotNumbersGiveAPictureStill) {
  const int w = 8, h = 6;
  const Frame a(w * h * 3, 10), b(w * h * 3, 20);
  const std::vector<float> bad(2 * w * h, std::numeric_limits<float>::quiet_NaN());
  const std::vector<float> huge(2 * w * h, 1e30f);
  for (const std::vector<float> *flow : {&bad, &huge}) {
    Frame out(a.size(), 0);
    ASSERT_EQ(zk_interpolate_frame(w, h, w, h, a.data(), b.data(), flow->data(), flow->data(), 0.5f,
                                   out.data()),
              1);
    for (uint8_t value : out) EXPECT_TRUE(value >= 10 && value <= 20) << int(value);
  }
}

}  // namespace
