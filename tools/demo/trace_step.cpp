// Demo: a mask made from the sample clip's first frame, traced into outlines.
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/bpath_svg.h"
#include "common/image_io.h"
#include "registry.h"
#include "zk.h"

ZK_DEMO_STEP(TraceStep, 85, "mask tracing to Bezier outlines");

namespace {

// Discs, a ring and a bar, in case there is no sample clip to threshold.
zktool::Image DrawnMask() {
  zktool::Image mask;
  mask.width = 320;
  mask.height = 240;
  mask.layout = zktool::PixelLayout::kGray8;
  mask.pixels.assign(320 * 240, 0);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const double a = std::hypot(x - 80.0, y - 100.0), b = std::hypot(x - 220.0, y - 130.0);
      const bool on = (a < 60 && a > 25) || b < 50 || (y > 200 && y < 220 && x > 30 && x < 290);
      mask.pixels[y * 320 + x] = on ? 255 : 0;
    }
  return mask;
}

}  // namespace

static int TraceStep(zktool::DemoContext &context) {
  zktool::Image mask;
  const std::string &clip = zktool::DemoClip(context);
  const bool from_clip =
      !clip.empty() && zktool::ReadImage(clip, zktool::PixelLayout::kGray8, &mask);
  if (!from_clip) mask = DrawnMask();
  const std::string mask_png = context.Path("trace-mask.png");
  if (zktool::WritePng(mask_png, mask.pixels.data(), mask.width, mask.height,
                       zktool::PixelLayout::kGray8))
    context.Wrote(mask_png, "mask that was traced (grey; traced above 50%)");

  int32_t size = 0;
  uint8_t *buffer = zk_bpath_generate(mask.pixels.data(), mask.width, mask.height, 1, 0, 0.5f,
                                      &size, 2, 4, 1.0, 1, 0.2);
  if (buffer == nullptr) {
    std::printf("   tracing failed\n");
    return 1;
  }
  std::vector<zktool::TracedPath> paths;
  const bool parsed = zktool::ParseTracedPaths(buffer, size, &paths);
  zk_bpath_free(buffer);
  if (!parsed) return 1;
  int holes = 0;
  size_t segments = 0;
  for (const auto &path : paths) {
    holes += path.sign == '-';
    segments += path.segments.size();
  }
  const std::string svg = context.Path("trace-outlines.svg");
  if (!zktool::WriteTracedSvg(svg, paths, mask.width, mask.height)) return 1;
  context.Wrote(svg, "traced outlines (even-odd filled)");
  std::printf("   %s %dx%d: %zu paths (%d holes), %zu segments, %d-byte buffer\n",
              from_clip ? "first frame of the sample clip" : "drawn mask", mask.width, mask.height,
              paths.size(), holes, segments, size);
  return paths.empty() ? 1 : 0;
}
