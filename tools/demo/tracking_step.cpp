// Demo: follow a square of the sample clip's moving pattern for a second.
#include <cstdio>
#include <vector>

#include "common/decoder_open.h"
#include "common/region_track.h"
#include "registry.h"

ZK_DEMO_STEP(TrackingStep, 70, "region tracking");

static int TrackingStep(zktool::DemoContext &context) {
  const std::string *clip = zktool::RequireDemoClip(context);
  if (clip == nullptr) return 1;
  // Only the clip's properties: the track opens it again.
  zktool::DecoderInfo info;
  if (!zktool::OpenDecoder(*clip, 1.0f, &info)) {
    std::printf("   cannot open %s\n", clip->c_str());
    return 1;
  }
  const int width = info.width, height = info.height;
  const float rate = info.frame_rate;

  zktool::RegionTrackOptions options;
  options.file = *clip;
  options.mask_width = width;
  options.mask_height = height;
  // A square on the diagonal colour band that sweeps down the test pattern
  // (it crosses the middle column at about 3/8 of the height at the start).
  const int side = height / 4;
  options.mask = zktool::SquareMask(width, height, width / 2, height * 3 / 8, side);
  options.from = 0;
  options.to = 1;
  options.mode = 0;
  options.rereference = true;
  options.csv = context.Path("track.csv");
  options.overlay_dir = context.Path("");
  options.overlay_dir.pop_back();                                 // the output folder itself
  options.overlay_only = static_cast<int>(rate > 0 ? rate : 25);  // the frame one second in

  std::vector<zktool::RegionTrackRow> rows;
  std::vector<std::string> written;
  if (!zktool::RunRegionTrack(options, &rows, &written)) return 1;
  std::printf("   %dx%d square on the moving band, frame to frame: tracked %d of %zu frames\n",
              side, side, zktool::TrackedFrames(rows), rows.size());
  if (!rows.empty())
    std::printf("   motion after %.2f s: dx %.2f dy %.2f px\n", rows.back().time, rows.back().dx,
                rows.back().dy);
  for (const auto &path : written)
    context.Wrote(path, path == options.csv ? "tracked motion per frame (CSV)"
                                            : "overlay: the moved square on the last frame");
  return rows.empty() ? 1 : 0;
}
