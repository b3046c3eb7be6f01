// zk pixelsort: the rows of an image pixel-sorted by the library.
#include <cstdio>
#include <string>

#include "common/cli.h"
#include "common/file_checks.h"
#include "common/image_io.h"
#include "common/output_file.h"
#include "registry.h"
#include "zk.h"

// Checks the options and the output's name, reads the image as RGBA, sorts it and writes it back
// out. A single pixel buffer serves throughout: the library sorts it in place and WriteImage saves
// that same memory. The thread setting is applied ahead of the sort, and the summary is printed
// only after the commit has succeeded.
ZK_TOOL_COMMAND(RunPixelSort, "pixelsort",
                "IN OUT.png [--mode brightness|hue|saturation|max|min] [--threshold T] "
                "[--probability P] [--random-spans] [--reverse] [--threads N]",
                "Pixel-sort the rows of an image and write the result as a picture.") {
  // The keys' names, in the order of their numbers (ZK_SORT_BRIGHTNESS first).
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
  long threads = ZK_WORKERS_PER_PROCESSOR;
  zk::tool::DeclareThreads(cli, &threads);
  if (!cli.Ready()) return cli.status();
  zk::tool::UseThreads(threads);
  const std::string problem = zk::tool::ImageOutputProblem(out);
  if (!problem.empty()) return cli.Problem(out + ": " + problem);
  zk::tool::OutputFile file(out);
  if (int status = zk::tool::CheckOutput("pixelsort", file, {in})) return status;
  // The loop below has no end test because Choice admits only the names in modes, and the default
  // is one of them. The position found is the library's number for the key, so the list must keep
  // the library's order: "max" stops at 3.
  int32_t mode = ZK_SORT_BRIGHTNESS;
  while (modes[mode] != mode_name) ++mode;
  zk::tool::Image image;
  if (!zk::tool::ReadImage(in, zk::tool::PixelLayout::kRgba32, &image)) return 1;
  // Overwrites image.pixels, so the unsorted picture is gone after this call; anything that needs
  // the original has to use it earlier. The two switches are passed as 0 or 1.
  zk_cpu_eft_pixelsort(image.pixels.data(), image.width, image.height, mode,
                       static_cast<float>(threshold), static_cast<float>(probability),
                       random_spans ? 1 : 0, reverse ? 1 : 0);
  // The || stops at the first failure, so Commit is not tried when the picture could not be
  // written.
  if (!zk::tool::WriteImage(file.path(), image.pixels.data(), image.width, image.height,
                            zk::tool::PixelLayout::kRgba32) ||
      !file.Commit("pixelsort"))
    return 1;
  std::printf("sorted %dx%d by %s (threshold %g, probability %g%s%s), wrote %s\n", image.width,
              image.height, mode_name.c_str(), threshold, probability,
              random_spans ? ", random spans" : "", reverse ? ", reversed" : "", out.c_str());
  return 0;
}
