// zk pixelmask: the coordinates of an image's selected pixels as CSV.
#include <cstdio>
#include <string>

#include "common/cli.h"
#include "common/image_io.h"
#include "common/pixel_select.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunPixelMask, "pixelmask", "IN [--brightness] [--threshold T] -o POINTS.csv",
                "List the normalised coordinates of the pixels whose alpha (or brightness) "
                "reaches a threshold, as CSV.");

static int RunPixelMask(int argc, char **argv) {
  zktool::Args args(argc, argv, {"--threshold", "-o"}, {"--brightness"});
  double threshold = args.Number("--threshold", 0.5);
  if (!args.ok() || args.positional().size() != 1 || !args.Has("-o"))
    return zktool::UsageError("pixelmask", "", args.error() + "\n");
  zktool::Image image;
  if (!zktool::ReadImage(args.positional()[0], zktool::PixelLayout::kRgba32, &image)) {
    std::fprintf(stderr, "zk pixelmask: cannot read %s\n", args.positional()[0].c_str());
    return 1;
  }
  const bool brightness = args.Has("--brightness");
  const zktool::PixelSelection selection =
      zktool::SelectPixels(image, brightness, static_cast<float>(threshold));
  std::string out = args.Get("-o");
  FILE *file = std::fopen(out.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "zk pixelmask: cannot write %s\n", out.c_str());
    return 1;
  }
  std::fprintf(file, "x,y\n");
  for (int32_t k = 0; k < selection.count; ++k) {
    const float *point = &selection.points[4 * static_cast<size_t>(k)];
    std::fprintf(file, "%.6f,%.6f\n", point[0], point[1]);
  }
  bool written = std::fclose(file) == 0;
  std::printf("%d of %d pixels selected by %s >= %g, wrote %s\n", selection.count,
              image.width * image.height, brightness ? "brightness" : "alpha", threshold,
              out.c_str());
  return written ? 0 : 1;
}
