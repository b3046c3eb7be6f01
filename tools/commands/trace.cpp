// zk trace: one byte channel of an image traced into closed Bezier outlines.
#include <cstdio>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/file_checks.h"
#include "common/image_io.h"
#include "common/output_file.h"
#include "common/trace_outlines.h"
#include "registry.h"
#include "zk.h"

// Reads the image as RGBA, traces one of its four bytes per pixel into paths, and prints a
// one-line summary of them. With -o the same paths are also written as SVG and committed. The
// settings begin with their own defaults, pass through the command line and reach TraceOutlines as
// one struct.
ZK_TOOL_COMMAND(RunTrace, "trace",
                "IMAGE [-o OUT.svg] [--channel C] [--threshold T] [--turdsize N] "
                "[--turnpolicy N] [--alphamax A] [--opticurve 0|1] [--opttolerance T]",
                "Trace one channel of an image (RGBA: C = 0..3, default 0) into closed outlines; "
                "write them as SVG or print a summary.") {
  zk::tool::TraceSettings settings;
  std::string input, out;
  // The parser stores whole numbers as long and reals as double, so settings held in narrower
  // types go through these copies. alphamax and opttolerance are bound directly to the struct and
  // need none.
  long channel = settings.channel, turdsize = settings.turdsize, turnpolicy = settings.turnpolicy,
       opticurve = settings.opticurve;
  double threshold = settings.threshold;
  cli.Positional("IMAGE", "image to trace (read as RGBA)", &input);
  cli.Text("-o", "OUT.svg", "SVG file to write the outlines to", &out)
      .DefaultText("none, a summary only");
  cli.Integer("--channel", "C", zk::tool::Range::Between(0, 3),
              "byte of each RGBA pixel traced (3 is alpha)", &channel);
  // The comparison is strict: at 0.5 a byte of 128 (0.502) is traced and 127 (0.498) is not. At 1
  // even 255 fails, as 255/255 is not above 1.
  cli.Real("--threshold", "T", zk::tool::Range::Any(),
           "a pixel is traced when its byte / 255 is above this (below 0: every pixel; 1 or "
           "more: none)",
           &threshold);
  cli.Integer("--turdsize", "N", zk::tool::Range::AtLeast(0),
              "speckles of up to this many pixels are dropped", &turdsize);
  cli.Integer("--turnpolicy", "N", zk::tool::Range::Between(ZK_TURN_BLACK, ZK_TURN_RANDOM),
              "how ambiguous turns go: 0 black, 1 white, 2 left, 3 right, 4 minority, 5 majority, "
              "6 random",
              &turnpolicy);
  cli.Real("--alphamax", "A", zk::tool::Range::Between(0, 1.3334),
           "corner threshold: 0 gives polygons, 1.3334 no corners", &settings.alphamax);
  cli.Integer("--opticurve", "0|1", zk::tool::Range::Between(0, 1), "join curve segments",
              &opticurve);
  cli.Real("--opttolerance", "T", zk::tool::Range::AtLeast(0), "tolerance of the joining",
           &settings.opttolerance);
  if (!cli.Ready()) return cli.status();
  // Brings the parsed values back into the struct; a setting added above as a local copy needs its
  // line here, or its option has no effect. The ranges declared for channel, turnpolicy and
  // opticurve keep those casts exact.
  settings.channel = static_cast<int32_t>(channel);
  settings.threshold = static_cast<float>(threshold);
  settings.turdsize = static_cast<int32_t>(turdsize);
  settings.turnpolicy = static_cast<int32_t>(turnpolicy);
  settings.opticurve = static_cast<int32_t>(opticurve);
  // Without -o the object holds a name that is never used: the check here and the write at the end
  // are both skipped.
  zk::tool::OutputFile file(out.empty() ? std::string("outlines.svg") : out);
  if (int status = out.empty() ? 0 : zk::tool::CheckOutput("trace", file, {input})) return status;
  zk::tool::Image image;
  if (!zk::tool::ReadImage(input, zk::tool::PixelLayout::kRgba32, &image)) return 1;

  std::vector<zk::tool::TracedPath> paths;
  int32_t size = 0;
  // The two failures are reported differently: for kFailed the library's last error gives the
  // reason, while kMalformed concerns the buffer of paths that came back and has a fixed text.
  switch (zk::tool::TraceOutlines(image, settings, &paths, &size)) {
    case zk::tool::TraceStatus::kFailed:
      std::fprintf(stderr, "zk trace: tracing %s failed: %s\n", input.c_str(), zk_last_error());
      return 1;
    case zk::tool::TraceStatus::kMalformed:
      std::fprintf(stderr, "zk trace: the traced-path buffer is malformed\n");
      return 1;
    case zk::tool::TraceStatus::kOk:
      break;
  }
  const zk::tool::OutlineCounts counts = zk::tool::CountOutlines(paths);
  // Printed before the SVG is attempted, so a write that fails still leaves the summary on
  // standard output, with exit status 1.
  std::printf(
      "%s: %dx%d, %zu paths (%d outlines, %d holes), %d Bezier segments, %d corners, "
      "%d bytes\n",
      input.c_str(), image.width, image.height, paths.size(), counts.outlines, counts.holes,
      counts.curves, counts.corners, size);
  if (!out.empty()) {
    if (!zk::tool::WriteTracedSvg(file.path(), paths, image.width, image.height) ||
        !file.Commit("trace"))
      return 1;
    std::printf("wrote %s\n", out.c_str());
  }
  return 0;
}
