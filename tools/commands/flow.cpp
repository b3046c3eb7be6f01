// zk flow: dense optical flow between two pictures, written as a colour-wheel
// PNG and, on request, as a .flo file.
#include <cstdio>
#include <string>

#include "common/cli.h"
#include "common/flow_compute.h"
#include "common/image_io.h"
#include "common/video_pair.h"
#include "registry.h"

ZK_TOOL_COMMAND(
    RunFlow, "flow",
    "A B [-o FLOW.png] [--flo FLOW.flo] [--consistency ERRORS.png] [--size WxH] [--grey] "
    "[--alpha A --ratio R --min-width W --outer N --inner N --sor N --epsilon E] [--threads N]   "
    "(A B may be VIDEO@T1,T2)",
    "Compute the optical flow from picture A to picture B (or between two times of a "
    "video) and write it as a colour-wheel picture; --consistency also writes the "
    "forward-backward error of each pixel (black 0, white 2 px or more, red leaving "
    "the frame).");

namespace {

// Reads the two pictures: two image files, or one VIDEO@T1,T2 argument.
bool LoadPair(const std::vector<std::string> &inputs, zktool::Image *first, zktool::Image *second) {
  if (inputs.size() == 1) {
    std::string video;
    double t1 = 0, t2 = 0;
    if (!zktool::ParseVideoPair(inputs[0], &video, &t1, &t2)) {
      std::fprintf(stderr, "zk flow: expected two pictures or VIDEO@T1,T2, got '%s'\n",
                   inputs[0].c_str());
      return false;
    }
    return zktool::ReadVideoPair(video, t1, t2, first, second);
  }
  for (int i = 0; i < 2; ++i) {
    zktool::Image *image = i == 0 ? first : second;
    if (!zktool::ReadImage(inputs[i], zktool::PixelLayout::kRgb24, image)) {
      std::fprintf(stderr, "zk flow: cannot read %s\n", inputs[i].c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

static int RunFlow(int argc, char **argv) {
  zktool::Args args(argc, argv,
                    {"-o", "--flo", "--consistency", "--size", "--alpha", "--ratio", "--min-width",
                     "--outer", "--inner", "--sor", "--epsilon", zktool::kThreadsOption},
                    {"--grey"});
  args.ApplyThreads();
  zktool::FlowSettings settings;
  settings.alpha = args.Number("--alpha", settings.alpha);
  settings.ratio = args.Number("--ratio", settings.ratio);
  settings.min_width = args.Integer("--min-width", settings.min_width);
  settings.outer = args.Integer("--outer", settings.outer);
  settings.inner = args.Integer("--inner", settings.inner);
  settings.sor = args.Integer("--sor", settings.sor);
  settings.epsilon = args.Number("--epsilon", settings.epsilon);
  settings.colour = !args.Has("--grey");
  if (!args.ok()) {
    std::fprintf(stderr, "zk flow: %s\n", args.error().c_str());
    return 2;
  }
  const std::vector<std::string> &inputs = args.positional();
  if (inputs.size() != 1 && inputs.size() != 2) {
    std::fprintf(stderr, "zk flow: give two pictures A B, or VIDEO@T1,T2\n");
    return 2;
  }
  zktool::Image first, second;
  if (!LoadPair(inputs, &first, &second)) return 1;
  if (first.width != second.width || first.height != second.height) {
    std::fprintf(stderr, "zk flow: the pictures differ in size (%dx%d and %dx%d)\n", first.width,
                 first.height, second.width, second.height);
    return 1;
  }
  settings.width = first.width;
  settings.height = first.height;
  if (args.Has("--size") &&
      !zktool::ParseSize(args.Get("--size"), &settings.width, &settings.height)) {
    std::fprintf(stderr, "zk flow: --size wants WxH, got '%s'\n", args.Get("--size").c_str());
    return 2;
  }
  if (settings.min_width <= 0 || settings.min_width >= settings.width) {
    std::fprintf(stderr, "zk flow: --min-width must be positive and below the flow width %d\n",
                 settings.width);
    return 2;
  }
  if (!(settings.epsilon > 0)) {
    std::fprintf(stderr, "zk flow: --epsilon must be positive\n");
    return 2;
  }
  zktool::FlowResult flow;
  if (!zktool::ComputeFlow(first, second, settings, &flow)) {
    std::fprintf(stderr, "zk flow: the flow could not be computed\n");
    return 1;
  }
  std::printf("flow %dx%d (%s) in %.3f s: mean %.3f px, largest %.3f px\n", settings.width,
              settings.height, settings.colour ? "colour" : "grey", flow.seconds, flow.mean,
              flow.largest);
  const std::string png = args.Get("-o", "flow.png");
  if (!zktool::WritePng(png, flow.picture.data(), settings.width, settings.height,
                        zktool::PixelLayout::kRgb24))
    return 1;
  std::printf("wrote %s\n", png.c_str());
  if (args.Has("--flo")) {
    if (!zktool::WriteFlo(args.Get("--flo"), flow.field)) return 1;
    std::printf("wrote %s\n", args.Get("--flo").c_str());
  }
  if (args.Has("--consistency")) {
    zktool::ConsistencyResult consistency;
    if (!zktool::ComputeConsistency(first, second, settings, flow, &consistency)) {
      std::fprintf(stderr, "zk flow: the flow back from B to A could not be computed\n");
      return 1;
    }
    std::printf("consistency: median %.3f px, %.1f%% above 1 px, %.1f%% leave the frame\n",
                consistency.median, 100 * consistency.above_one, 100 * consistency.leaving);
    const std::string path = args.Get("--consistency");
    if (!zktool::WritePng(path, consistency.picture.data(), settings.width, settings.height,
                          zktool::PixelLayout::kRgb24))
      return 1;
    std::printf("wrote %s\n", path.c_str());
  }
  return 0;
}
