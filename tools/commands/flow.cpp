// zk flow: dense optical flow between two pictures, written as a colour-wheel
// PNG and, on request, as a .flo file.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "common/cli.h"
#include "common/flow_picture.h"
#include "common/image_io.h"
#include "common/video_pair.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunFlow, "flow",
                "A B [-o FLOW.png] [--flo FLOW.flo] [--size WxH] [--grey] [--alpha A --ratio R "
                "--min-width W --outer N --inner N --sor N --epsilon E]   (A B may be VIDEO@T1,T2)",
                "Compute the optical flow from picture A to picture B (or between two times of a "
                "video) and write it as a colour-wheel picture.");

namespace {

struct FreeFlow {
  void operator()(float *buffer) const { zk_free_of(buffer); }
};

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
                    {"-o", "--flo", "--size", "--alpha", "--ratio", "--min-width", "--outer",
                     "--inner", "--sor", "--epsilon"},
                    {"--grey"});
  const double alpha = args.Number("--alpha", 0.012);
  const double ratio = args.Number("--ratio", 0.75);
  const long min_width = args.Integer("--min-width", 20);
  const long outer = args.Integer("--outer", 7);
  const long inner = args.Integer("--inner", 1);
  const long sor = args.Integer("--sor", 30);
  const double epsilon = args.Number("--epsilon", 0.001);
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
  int flow_width = first.width, flow_height = first.height;
  if (args.Has("--size") && !zktool::ParseSize(args.Get("--size"), &flow_width, &flow_height)) {
    std::fprintf(stderr, "zk flow: --size wants WxH, got '%s'\n", args.Get("--size").c_str());
    return 2;
  }
  if (min_width <= 0 || min_width >= flow_width) {
    std::fprintf(stderr, "zk flow: --min-width must be positive and below the flow width %d\n",
                 flow_width);
    return 2;
  }
  if (!(epsilon > 0)) {
    std::fprintf(stderr, "zk flow: --epsilon must be positive\n");
    return 2;
  }
  const bool colour = !args.Has("--grey");
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<float, FreeFlow> buffer(zk_compute_of(
      first.width, first.height, flow_width, flow_height, first.pixels.data(), second.pixels.data(),
      colour ? 1 : 0, static_cast<float>(alpha), static_cast<float>(ratio),
      static_cast<int32_t>(min_width), static_cast<int32_t>(outer), static_cast<int32_t>(inner),
      static_cast<int32_t>(sor), static_cast<float>(epsilon)));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!buffer) {
    std::fprintf(stderr, "zk flow: the flow could not be computed\n");
    return 1;
  }
  zktool::FlowField flow = zktool::FlowFromColumnMajor(buffer.get(), flow_width, flow_height);
  double largest = 0;
  std::vector<uint8_t> picture = zktool::FlowToColourWheel(flow, 1.0, &largest);
  double sum = 0;
  for (size_t p = 0; p < flow.uv.size(); p += 2) sum += std::hypot(flow.uv[p], flow.uv[p + 1]);
  std::printf("flow %dx%d (%s) in %.3f s: mean %.3f px, largest %.3f px\n", flow_width, flow_height,
              colour ? "colour" : "grey", seconds,
              sum / (static_cast<double>(flow_width) * flow_height), largest);
  const std::string png = args.Get("-o", "flow.png");
  if (!zktool::WritePng(png, picture.data(), flow_width, flow_height, zktool::PixelLayout::kRgb24))
    return 1;
  std::printf("wrote %s\n", png.c_str());
  if (args.Has("--flo")) {
    if (!zktool::WriteFlo(args.Get("--flo"), flow)) return 1;
    std::printf("wrote %s\n", args.Get("--flo").c_str());
  }
  return 0;
}
