#include <cstdio>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/image_io.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunPixelMask, "pixelmask", "IN [--brightness] [--threshold T] -o POINTS.csv",
                "List the normalised coordinates of the pixels whose alpha (or brightness) "
                "reaches a threshold, as CSV.");

static int RunPixelMask(int argc, char **argv) {
  zktool::Args args(argc, argv, {"--threshold", "-o"}, {"--brightness"});
  double threshold = args.Number("--threshold", 0.5);
  if (!args.ok() || args.positional().size() != 1 || !args.Has("-o")) {
    std::fprintf(stderr,
                 "usage: zk pixelmask IN [--brightness] [--threshold T] -o POINTS.csv\n%s\n",
                 args.error().c_str());
    return 2;
  }
  zktool::Image image;
  if (!zktool::ReadImage(args.positional()[0], zktool::PixelLayout::kRgba32, &image)) {
    std::fprintf(stderr, "zk pixelmask: cannot read %s\n", args.positional()[0].c_str());
    return 1;
  }
  // Four floats per pixel, each byte / 255.
  std::vector<float> pixels(image.pixels.size());
  for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = image.pixels[k] / 255.0f;
  int32_t count =
      zk_cpu_eft_pixelmask(pixels.data(), image.width, image.height,
                           args.Has("--brightness") ? 1u : 0u, static_cast<float>(threshold));
  std::string out = args.Get("-o");
  FILE *file = std::fopen(out.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "zk pixelmask: cannot write %s\n", out.c_str());
    return 1;
  }
  std::fprintf(file, "x,y\n");
  for (int32_t k = 0; k < count; ++k)
    std::fprintf(file, "%.6f,%.6f\n", pixels[4 * static_cast<size_t>(k)],
                 pixels[4 * static_cast<size_t>(k) + 1]);
  bool written = std::fclose(file) == 0;
  std::printf("%d of %d pixels selected by %s >= %g, wrote %s\n", count, image.width * image.height,
              args.Has("--brightness") ? "brightness" : "alpha", threshold, out.c_str());
  return written ? 0 : 1;
}
