// zk pixelmask: the pixels of an image whose alpha (or brightness) reaches a
// threshold, as normalised coordinates in CSV.
#include <cstdio>
#include <string>

#include "common/cli.h"
#include "common/file_checks.h"
#include "common/image_io.h"
#include "common/output_file.h"
#include "common/pixel_select.h"
#include "registry.h"

// Reads the image as RGBA, has SelectPixels pick the pixels, and writes one x,y row for each of
// them. The rows go to the path held by an OutputFile, and Commit follows only after the file has
// been closed without error. An image in which no pixel qualifies still gives a CSV, holding the
// header line alone.
ZK_TOOL_COMMAND(RunPixelMask, "pixelmask", "IN [--brightness] [--threshold T] -o POINTS.csv",
                "List the normalised coordinates of the pixels whose alpha (or brightness) "
                "reaches a threshold, as CSV.") {
  std::string in, out;
  double threshold = 0.5;
  bool brightness = false;
  cli.Positional("IN", "image to read", &in);
  cli.Flag("--brightness", "select by brightness instead of alpha", &brightness);
  cli.Real("--threshold", "T", zk::tool::Range::Between(0, 1), "lowest value selected", &threshold);
  cli.Text("-o", "POINTS.csv", "CSV file to write (x,y per selected pixel)", &out).Required();
  if (!cli.Ready()) return cli.status();
  zk::tool::OutputFile file(out);
  if (int status = zk::tool::CheckOutput("pixelmask", file, {in})) return status;
  zk::tool::Image image;
  if (!zk::tool::ReadImage(in, zk::tool::PixelLayout::kRgba32, &image)) return 1;
  const zk::tool::PixelSelection selection =
      zk::tool::SelectPixels(image, brightness, static_cast<float>(threshold));
  FILE *csv = std::fopen(file.path().c_str(), "w");
  if (csv == nullptr) {
    std::fprintf(stderr, "zk pixelmask: cannot write %s\n", out.c_str());
    return 1;
  }
  std::fprintf(csv, "x,y\n");
  for (int32_t k = 0; k < selection.count; ++k) {
    // Each selected pixel takes four floats in points, of which the first two are x and y: pixel 3
    // starts at element 12. The cast comes before the index is used so that the product is worked
    // out in size_t and not in 32 bits.
    const float *point = &selection.points[4 * static_cast<size_t>(k)];
    std::fprintf(csv, "%.6f,%.6f\n", point[0], point[1]);
  }
  // The rows may still sit in the stream's buffer, so a full disk can show up only when closing
  // flushes them. The result must be known before Commit.
  if (std::fclose(csv) != 0) {
    std::fprintf(stderr, "zk pixelmask: writing %s failed\n", out.c_str());
    return 1;
  }
  if (!file.Commit("pixelmask")) return 1;
  std::printf("%d of %d pixels selected by %s >= %g, wrote %s\n", selection.count,
              image.width * image.height, brightness ? "brightness" : "alpha", threshold,
              out.c_str());
  return 0;
}
