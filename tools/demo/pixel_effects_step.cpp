// Demo: a demo frame pixel-sorted by brightness, and its bright pixels listed.
#include <cstdio>
#include <string>

#include "common/image_io.h"
#include "common/pixel_select.h"
#include "registry.h"
#include "zk.h"

ZK_DEMO_STEP(PixelEffectsStep, 65, "pixel sort and pixel mask") {
  zk::tool::Image frame;
  const std::string &clip = zk::tool::DemoClip(context);
  // The read is tried only when there is a clip, and both failures share the one message.
  if (clip.empty() || !zk::tool::ReadImage(clip, zk::tool::PixelLayout::kRgba32, &frame)) {
    std::printf("   no demo frame to sort\n");
    return 1;
  }
  // Taken before the sort, which works in the same pixel buffer, so the selection describes the
  // frame as it was read.
  const zk::tool::PixelSelection bright = zk::tool::SelectPixels(frame, true, 0.6f);

  // Sorts in place: the PNG below is written from this very buffer, with width, height and layout
  // unchanged. Anything that needs the unsorted picture has to come before this call.
  zk_cpu_eft_pixelsort(frame.pixels.data(), frame.width, frame.height, ZK_SORT_BRIGHTNESS, 0.3f,
                       1.0f, 0, 0);
  std::string out = context.Path("pixelsort.png");
  if (!zk::tool::WritePng(out, frame.pixels.data(), frame.width, frame.height,
                          zk::tool::PixelLayout::kRgba32))
    return 1;
  context.Wrote(out, "first demo frame pixel-sorted by brightness (threshold 0.3)");
  std::printf("   sorted the runs of pixels with brightness >= 0.3 in each of %d rows\n",
              frame.height);
  std::printf("   pixel mask: %d of %d pixels have brightness >= 0.6\n", bright.count,
              frame.width * frame.height);
  return 0;
}
