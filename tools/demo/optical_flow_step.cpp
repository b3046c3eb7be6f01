// Demo: dense optical flow between two frames of the sample clip, written as
// a colour-wheel picture.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "common/flow_picture.h"
#include "common/image_io.h"
#include "common/video_pair.h"
#include "registry.h"
#include "zk.h"

ZK_DEMO_STEP(OpticalFlowStep, 75, "optical flow between two frames");

static int OpticalFlowStep(zktool::DemoContext &context) {
  const std::string &clip = zktool::DemoClip(context);
  if (clip.empty()) {
    std::printf("   no sample clip\n");
    return 1;
  }
  zktool::Image first, second;
  if (!zktool::ReadVideoPair(clip, 0.5, 0.6, &first, &second)) return 1;
  // Half size keeps the step quick; the flow is in half-size pixels.
  const int width = std::max(2, first.width / 2), height = std::max(2, first.height / 2);
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<float, void (*)(float *)> buffer(
      zk_compute_of(first.width, first.height, width, height, first.pixels.data(),
                    second.pixels.data(), 1, 0.012f, 0.75f, std::min(20, width - 1), 7, 1, 30,
                    0.001f),
      zk_free_of);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!buffer) {
    std::printf("   the flow could not be computed\n");
    return 1;
  }
  zktool::FlowField flow = zktool::FlowFromColumnMajor(buffer.get(), width, height);
  double largest = 0, sum = 0;
  std::vector<uint8_t> picture = zktool::FlowToColourWheel(flow, 1.0, &largest);
  for (size_t p = 0; p < flow.uv.size(); p += 2) sum += std::hypot(flow.uv[p], flow.uv[p + 1]);
  const std::string path = context.Path("flow.png");
  if (!zktool::WritePng(path, picture.data(), width, height, zktool::PixelLayout::kRgb24)) return 1;
  context.Wrote(path, "optical flow from 0.5 s to 0.6 s of the clip (colour wheel)");
  std::printf("   flow %dx%d from 0.5 s to 0.6 s in %.2f s: mean %.2f px, largest %.2f px\n", width,
              height, seconds, sum / (static_cast<double>(width) * height), largest);
  return 0;
}
