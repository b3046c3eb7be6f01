// Demo: a mask made from the sample clip's first frame, traced into outlines.
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/image_io.h"
#include "common/trace_outlines.h"
#include "registry.h"

namespace {

// Discs, a ring and a bar, in case there is no sample clip to threshold.
zk::tool::Image DrawnMask() {
  zk::tool::Image mask;
  mask.width = 320;
  mask.height = 240;
  mask.layout = zk::tool::PixelLayout::kGray8;
  // One byte per pixel and no row padding, which the index y * 320 + x below relies on.
  mask.pixels.assign(320 * 240, 0);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const double a = std::hypot(x - 80.0, y - 100.0), b = std::hypot(x - 220.0, y - 130.0);
      // The ring lies between radii 25 and 60, so the tracer also meets a hole. The disc has
      // radius 50, and the bar covers x 31 to 289 and y 201 to 219. None of the shapes touch.
      const bool on = (a < 60 && a > 25) || b < 50 || (y > 200 && y < 220 && x > 30 && x < 290);
      mask.pixels[y * 320 + x] = on ? 255 : 0;
    }
  return mask;
}

}  // namespace

ZK_DEMO_STEP(TraceStep, 85, "mask tracing to Bezier outlines") {
  zk::tool::Image mask;
  const std::string &clip = zk::tool::DemoClip(context);
  const bool from_clip =
      !clip.empty() && zk::tool::ReadImage(clip, zk::tool::PixelLayout::kGray8, &mask);
  // Covers both a missing clip and one that cannot be read, so the step has something to trace
  // either way.
  if (!from_clip) mask = DrawnMask();
  const std::string mask_png = context.Path("trace-mask.png");
  // The mask picture is only an extra: if it cannot be written, it is left out of the outputs and
  // tracing goes on. A failure to write the SVG below ends the step.
  if (zk::tool::WritePng(mask_png, mask.pixels.data(), mask.width, mask.height,
                         zk::tool::PixelLayout::kGray8))
    context.Wrote(mask_png, "mask that was traced (grey; traced above 50%)");

  std::vector<zk::tool::TracedPath> paths;
  int32_t size = 0;
  switch (zk::tool::TraceOutlines(mask, zk::tool::TraceSettings(), &paths, &size)) {
    case zk::tool::TraceStatus::kFailed:
      std::printf("   tracing failed\n");
      return 1;
    case zk::tool::TraceStatus::kMalformed:
      // Fails like the case above, but without printing a line here.
      return 1;
    case zk::tool::TraceStatus::kOk:
      break;
  }
  const zk::tool::OutlineCounts counts = zk::tool::CountOutlines(paths);
  const std::string svg = context.Path("trace-outlines.svg");
  if (!zk::tool::WriteTracedSvg(svg, paths, mask.width, mask.height)) return 1;
  context.Wrote(svg, "traced outlines (even-odd filled)");
  std::printf("   %s %dx%d: %zu paths (%d holes), %d segments, %d-byte buffer\n",
              from_clip ? "first frame of the sample clip" : "drawn mask", mask.width, mask.height,
              paths.size(), counts.holes, counts.curves + counts.corners, size);
  // A trace that finds no outline counts as a failed step, even though the files have been written
  // by then.
  return paths.empty() ? 1 : 0;
}
