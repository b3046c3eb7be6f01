// zk pixelsort: the rows of an image pixel-sorted by the library.
#include <cstdio>
#include <string>

#include "common/cli.h"
#include "common/file_checks.h"
#include "common/image_io.h"
#include "common/output_file.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunPixelSort, "pixelsort",
                "IN OUT.png [--mode brightness|hue|saturation|max|min] [--threshold T] "
                "[--probability P] [--random-spans] [--reverse] [--threads N]",
                "Pixel-sort the rows of an image and write the result as a picture.");

static int RunPixelSort(int argc, char **argv) {
  zk::tool::CommandLine cli("pixelsort", argc, argv);
  const std::vector<std::string> modes = {"brightness", "hue", "saturation", "max", "min"};
  std::string in, out, mode_name = "brightness";
  double threshold = 0.3, probability = 1.0;
  bool random_spans = false, reverse = false;
  cli.Positional("IN", "image to read", &in);
  cli.Positional("OUT.png", "picture to write; its extension chooses the format", &out);
  cli.Choice("--mode", modes, "sort key", &mode_name);
  cli.Real("--threshold", "T", zk::tool::Range::Between(0, 1), "lowest key of a sorted pixel",
           &threshold);
  cli.Real("--probability", "P", zk::tool::Range::Between(0, 1), "chance that a span is sorted",
           &probability);
  cli.Flag("--random-spans", "spans of random length instead of whole runs", &random_spans);
  cli.Flag("--reverse", "sort in descending order", &reverse);
  long threads = 0;
  zk::tool::DeclareThreads(cli, &threads);
  if (!cli.Ready()) return cli.status();
  zk::tool::UseThreads(threads);
  const std::string problem = zk::tool::ImageOutputProblem(out);
  if (!problem.empty()) return cli.Problem(out + ": " + problem);
  if (!zk::tool::CheckOutputIsNotInput("pixelsort", out, {in})) return 2;
  int mode = 0;
  while (modes[mode] != mode_name) ++mode;
  zk::tool::OutputFile file(out);
  if (!zk::tool::CheckWritable("pixelsort", file) || !zk::tool::CheckInput("pixelsort", in))
    return 1;
  zk::tool::Image image;
  if (!zk::tool::ReadImage(in, zk::tool::PixelLayout::kRgba32, &image)) {
    std::fprintf(stderr, "zk pixelsort: cannot read %s\n", in.c_str());
    return 1;
  }
  zk_cpu_eft_pixelsort(image.pixels.data(), image.width, image.height, mode,
                       static_cast<float>(threshold), static_cast<float>(probability),
                       random_spans ? 1 : 0, reverse ? 1 : 0);
  if (!zk::tool::WriteImage(file.path(), image.pixels.data(), image.width, image.height,
                            zk::tool::PixelLayout::kRgba32) ||
      !file.Commit("pixelsort"))
    return 1;
  std::printf("sorted %dx%d by %s (threshold %g, probability %g%s%s), wrote %s\n", image.width,
              image.height, mode_name.c_str(), threshold, probability,
              random_spans ? ", random spans" : "", reverse ? ", reversed" : "", out.c_str());
  return 0;
}
