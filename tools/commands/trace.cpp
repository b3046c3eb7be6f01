// zk trace: one byte channel of an image traced into closed Bezier outlines.
#include <cstdio>
#include <string>
#include <vector>

#include "common/bpath_svg.h"
#include "common/cli.h"
#include "common/image_io.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunTrace, "trace",
                "IMAGE [-o OUT.svg] [--channel C] [--threshold T] [--turdsize N] "
                "[--turnpolicy N] [--alphamax A] [--opticurve 0|1] [--opttolerance T]",
                "Trace one channel of an image (RGBA: C = 0..3, default 0) into closed outlines; "
                "write them as SVG or print a summary.");

static int RunTrace(int argc, char **argv) {
  zktool::Args args(argc, argv,
                    {"-o", "--channel", "--threshold", "--turdsize", "--turnpolicy", "--alphamax",
                     "--opticurve", "--opttolerance"},
                    {});
  const long channel = args.Integer("--channel", 0);
  const double threshold = args.Number("--threshold", 0.5);
  const long turdsize = args.Integer("--turdsize", 2);
  const long turnpolicy = args.Integer("--turnpolicy", 4);
  const double alphamax = args.Number("--alphamax", 1.0);
  const long opticurve = args.Integer("--opticurve", 1);
  const double opttolerance = args.Number("--opttolerance", 0.2);
  if (!args.ok() || args.positional().size() != 1) {
    std::fprintf(stderr, "zk trace: %s\nusage: zk trace IMAGE [-o OUT.svg] [options]\n",
                 args.ok() ? "give one image" : args.error().c_str());
    return 2;
  }
  if (channel < 0 || channel > 3 || turnpolicy < 0 || turnpolicy > 6 ||
      (opticurve != 0 && opticurve != 1)) {
    std::fprintf(stderr, "zk trace: --channel is 0..3, --turnpolicy 0..6, --opticurve 0 or 1\n");
    return 2;
  }
  const std::string input = args.positional()[0];
  zktool::Image image;
  if (!zktool::ReadImage(input, zktool::PixelLayout::kRgba32, &image)) return 1;

  int32_t size = 0;
  uint8_t *buffer = zk_bpath_generate(
      image.pixels.data(), image.width, image.height, 4, static_cast<int32_t>(channel),
      static_cast<float>(threshold), &size, static_cast<int32_t>(turdsize),
      static_cast<int32_t>(turnpolicy), alphamax, static_cast<int32_t>(opticurve), opttolerance);
  if (buffer == nullptr) {
    std::fprintf(stderr, "zk trace: tracing %s failed\n", input.c_str());
    return 1;
  }
  std::vector<zktool::TracedPath> paths;
  const bool parsed = zktool::ParseTracedPaths(buffer, size, &paths);
  zk_bpath_free(buffer);
  if (!parsed) {
    std::fprintf(stderr, "zk trace: the traced-path buffer is malformed\n");
    return 1;
  }
  int outlines = 0, holes = 0, curves = 0, corners = 0;
  for (const auto &path : paths) {
    (path.sign == '+' ? outlines : holes)++;
    for (const auto &segment : path.segments) (segment.tag == 1 ? curves : corners)++;
  }
  std::printf(
      "%s: %dx%d, %zu paths (%d outlines, %d holes), %d Bezier segments, %d corners, "
      "%d bytes\n",
      input.c_str(), image.width, image.height, paths.size(), outlines, holes, curves, corners,
      size);
  if (args.Has("-o")) {
    if (!zktool::WriteTracedSvg(args.Get("-o"), paths, image.width, image.height)) return 1;
    std::printf("wrote %s\n", args.Get("-o").c_str());
  }
  return 0;
}
