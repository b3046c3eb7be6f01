// zk trace: one byte channel of an image traced into closed Bezier outlines.
#include <cstdio>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/image_io.h"
#include "common/trace_outlines.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunTrace, "trace",
                "IMAGE [-o OUT.svg] [--channel C] [--threshold T] [--turdsize N] "
                "[--turnpolicy N] [--alphamax A] [--opticurve 0|1] [--opttolerance T]",
                "Trace one channel of an image (RGBA: C = 0..3, default 0) into closed outlines; "
                "write them as SVG or print a summary.",
                "IMAGE [-o OUT.svg] [options]");

static int RunTrace(int argc, char **argv) {
  zktool::Args args(argc, argv,
                    {"-o", "--channel", "--threshold", "--turdsize", "--turnpolicy", "--alphamax",
                     "--opticurve", "--opttolerance"},
                    {});
  zktool::TraceSettings settings;
  const long channel = args.Integer("--channel", settings.channel);
  const double threshold = args.Number("--threshold", settings.threshold);
  const long turdsize = args.Integer("--turdsize", settings.turdsize);
  const long turnpolicy = args.Integer("--turnpolicy", settings.turnpolicy);
  settings.alphamax = args.Number("--alphamax", settings.alphamax);
  const long opticurve = args.Integer("--opticurve", settings.opticurve);
  settings.opttolerance = args.Number("--opttolerance", settings.opttolerance);
  if (!args.ok() || args.positional().size() != 1)
    return zktool::UsageProblem("trace", args.ok() ? "give one image" : args.error());
  if (channel < 0 || channel > 3 || turnpolicy < 0 || turnpolicy > 6 ||
      (opticurve != 0 && opticurve != 1)) {
    std::fprintf(stderr, "zk trace: --channel is 0..3, --turnpolicy 0..6, --opticurve 0 or 1\n");
    return 2;
  }
  settings.channel = static_cast<int32_t>(channel);
  settings.threshold = static_cast<float>(threshold);
  settings.turdsize = static_cast<int32_t>(turdsize);
  settings.turnpolicy = static_cast<int32_t>(turnpolicy);
  settings.opticurve = static_cast<int32_t>(opticurve);
  const std::string input = args.positional()[0];
  zktool::Image image;
  if (!zktool::ReadImage(input, zktool::PixelLayout::kRgba32, &image)) return 1;

  std::vector<zktool::TracedPath> paths;
  int32_t size = 0;
  switch (zktool::TraceOutlines(image, settings, &paths, &size)) {
    case zktool::TraceStatus::kFailed:
      std::fprintf(stderr, "zk trace: tracing %s failed\n", input.c_str());
      return 1;
    case zktool::TraceStatus::kMalformed:
      std::fprintf(stderr, "zk trace: the traced-path buffer is malformed\n");
      return 1;
    case zktool::TraceStatus::kOk:
      break;
  }
  const zktool::OutlineCounts counts = zktool::CountOutlines(paths);
  std::printf(
      "%s: %dx%d, %zu paths (%d outlines, %d holes), %d Bezier segments, %d corners, "
      "%d bytes\n",
      input.c_str(), image.width, image.height, paths.size(), counts.outlines, counts.holes,
      counts.curves, counts.corners, size);
  if (args.Has("-o")) {
    if (!zktool::WriteTracedSvg(args.Get("-o"), paths, image.width, image.height)) return 1;
    std::printf("wrote %s\n", args.Get("-o").c_str());
  }
  return 0;
}
