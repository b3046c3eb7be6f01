// Demo: dense optical flow between two frames of the sample clip, written as
// a colour-wheel picture.
#include <algorithm>
#include <cstdio>

#include "common/flow_compute.h"
#include "common/image_io.h"
#include "common/video_pair.h"
#include "registry.h"

ZK_DEMO_STEP(OpticalFlowStep, 75, "optical flow between two frames") {
  const std::string *clip = zk::tool::RequireDemoClip(context);
  if (clip == nullptr) return 1;
  zk::tool::Image first, second;
  if (!zk::tool::ReadVideoPair(*clip, 0.5, 0.6, &first, &second)) return 1;
  // Half size keeps the step quick; the flow is in half-size pixels.
  zk::tool::FlowSettings settings;
  settings.width = std::max(2, first.width / 2);
  settings.height = std::max(2, first.height / 2);
  settings.min_width = std::min(20, settings.width - 1);
  zk::tool::FlowResult flow;
  if (!zk::tool::ComputeFlow(first, second, settings, &flow)) {
    std::printf("   the flow could not be computed\n");
    return 1;
  }
  const std::string path = context.Path("flow.png");
  if (!zk::tool::WritePng(path, flow.picture.data(), settings.width, settings.height,
                          zk::tool::PixelLayout::kRgb24))
    return 1;
  context.Wrote(path, "optical flow from 0.5 s to 0.6 s of the clip (colour wheel)");
  std::printf("   flow %dx%d from 0.5 s to 0.6 s in %.2f s: mean %.2f px, largest %.2f px\n",
              settings.width, settings.height, flow.seconds, flow.mean, flow.largest);
  return 0;
}
