// zk pixelsort: the rows of an image pixel-sorted by the library.
#include <cstdio>
#include <string>

#include "common/cli.h"
#include "common/image_io.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunPixelSort, "pixelsort",
                "IN OUT.png [--mode brightness|hue|saturation|max|min] [--threshold T] "
                "[--probability P] [--random-spans] [--reverse] [--threads N]",
                "Pixel-sort the rows of an image and write the result as a PNG.",
                "IN OUT.png [--mode brightness|hue|saturation|max|min] [--threshold T] "
                "[--probability P (0..1)] [--random-spans] [--reverse] [--threads N]");

static int RunPixelSort(int argc, char **argv) {
  zktool::Args args(argc, argv, {"--mode", "--threshold", "--probability", zktool::kThreadsOption},
                    {"--random-spans", "--reverse"});
  args.ApplyThreads();
  const char *modes[] = {"brightness", "hue", "saturation", "max", "min"};
  std::string mode_name = args.Get("--mode", "brightness");
  int mode = -1;
  for (int m = 0; m < 5; ++m)
    if (mode_name == modes[m]) mode = m;
  double threshold = args.Number("--threshold", 0.3);
  double probability = args.Number("--probability", 1.0);
  if (!args.ok() || args.positional().size() != 2 || mode < 0 || probability < 0.0 ||
      probability > 1.0)
    return zktool::UsageError("pixelsort", "", args.error() + "\n");
  zktool::Image image;
  if (!zktool::ReadImage(args.positional()[0], zktool::PixelLayout::kRgba32, &image)) {
    std::fprintf(stderr, "zk pixelsort: cannot read %s\n", args.positional()[0].c_str());
    return 1;
  }
  zk_cpu_eft_pixelsort(image.pixels.data(), image.width, image.height, mode,
                       static_cast<float>(threshold), static_cast<float>(probability),
                       args.Has("--random-spans") ? 1 : 0, args.Has("--reverse") ? 1 : 0);
  if (!zktool::WritePng(args.positional()[1], image.pixels.data(), image.width, image.height,
                        zktool::PixelLayout::kRgba32))
    return 1;
  std::printf("sorted %dx%d by %s (threshold %g, probability %g%s%s), wrote %s\n", image.width,
              image.height, modes[mode], threshold, probability,
              args.Has("--random-spans") ? ", random spans" : "",
              args.Has("--reverse") ? ", reversed" : "", args.positional()[1].c_str());
  return 0;
}
