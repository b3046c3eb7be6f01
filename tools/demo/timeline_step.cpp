// Demo: timeline access on the sample clip, as `zk index` and `zk thumbs`
// do it: the frame index summarised, a frame by its number, and a contact
// sheet of exact frames labelled with their times (the clip has a single key
// frame, so key-frame pictures would all be the same).
#include <cstdio>
#include <string>
#include <vector>

#include "common/contact_sheet.h"
#include "common/open_media.h"
#include "common/timeline_index.h"
#include "registry.h"
#include "zk.h"

ZK_DEMO_STEP(TimelineStep, 32, "timeline: frame index and a contact sheet") {
  zk::tool::DecoderInfo info;
  zk::DecoderHandle decoder =
      zk::tool::OpenDemoClip(context, 0.25f, zk::tool::NeededStream::kVideo, &info);
  if (!decoder) return 1;
  const std::string &clip = context.clip;
  std::printf("   zk index %s\n", clip.c_str());
  std::fflush(stdout);
  std::vector<zk::tool::IndexedFrame> frames;
  if (!zk::tool::BuildFrameIndex(decoder.get(), "   index", &frames) || frames.empty()) {
    std::printf("   the index could not be built\n");
    return 1;
  }
  const zk::tool::IndexSummary s = zk::tool::Summarise(frames);
  std::printf("   %d frames, %d key frames, GOP %d/%d/%d, %s rate, %.3f s (container %.3f s)\n",
              s.frames, s.key_frames, s.gop_min, s.gop_median, s.gop_max,
              s.rate_varies ? "varying" : "constant", s.duration, info.duration);
  // A frame in the middle, exactly, by its number.
  const int32_t middle = s.frames / 2;
  double time = -1;
  const bool exact = zk_frame_at(decoder.get(), middle, &time) != nullptr;
  std::printf("   frame %d by number: %s at %.3f s\n", middle, exact ? "decoded" : "missing", time);

  zk::tool::ContactSheetOptions options;
  options.in = clip;
  options.out = context.Path("thumbs.png");
  options.count = 6;
  options.width = 160;
  options.exact = true;
  options.quiet = true;
  std::printf("   zk thumbs %s %s --count 6 --width 160 --exact\n", clip.c_str(),
              options.out.c_str());
  std::fflush(stdout);
  const int status = zk::tool::WriteContactSheet(options);
  if (status == 0) context.Wrote(options.out, "contact sheet of six exact frames with their times");
  return exact ? status : 1;
}
