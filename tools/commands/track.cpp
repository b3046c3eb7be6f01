// zk track: follow a masked region through a span of a video.
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "common/cli.h"
#include "common/image_io.h"
#include "common/region_track.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunTrack, "track",
                "FILE --mask MASK.png --from T0 --to T1 [--mode 0|1|2|3] [--rereference] "
                "[-o track.csv] [--overlay DIR] [--threads N]",
                "Track the masked region of FILE from time T0 to T1 and write one CSV row per "
                "frame (time, result, dx, dy, aux_a, aux_b).");

static int RunTrack(int argc, char **argv) {
  zktool::Args args(
      argc, argv, {"--mask", "--from", "--to", "--mode", "-o", "--overlay", zktool::kThreadsOption},
      {"--rereference"});
  args.ApplyThreads();
  zktool::RegionTrackOptions options;
  options.from = args.Number("--from", 0);
  options.to = args.Number("--to", -1);
  options.mode = static_cast<int>(args.Integer("--mode", 0));
  options.rereference = args.Has("--rereference");
  options.csv = args.Get("-o", "track.csv");
  options.overlay_dir = args.Get("--overlay");
  if (!args.ok() || args.positional().size() != 1 || !args.Has("--mask") || !args.Has("--to"))
    return zktool::UsageError(
        "track",
        (args.ok() ? std::string("zk track: FILE, --mask and --to are required") : args.error()) +
            "\n");
  if (options.mode < 0 || options.mode > 3 || options.to < options.from) {
    std::fprintf(stderr, "zk track: --mode must be 0 to 3 and --to not before --from\n");
    return 2;
  }
  options.file = args.positional()[0];
  zktool::Image mask;
  if (!zktool::ReadImage(args.Get("--mask"), zktool::PixelLayout::kRgba32, &mask)) return 1;
  options.mask = std::move(mask.pixels);
  options.mask_width = mask.width;
  options.mask_height = mask.height;
  if (!options.overlay_dir.empty()) mkdir(options.overlay_dir.c_str(), 0755);

  std::vector<zktool::RegionTrackRow> rows;
  std::vector<std::string> written;
  if (!zktool::RunRegionTrack(options, &rows, &written)) return 1;
  std::printf("tracked %d of %zu frames (mode %d%s)\n", zktool::TrackedFrames(rows), rows.size(),
              options.mode, options.rereference ? ", frame to frame" : "");
  if (!rows.empty()) {
    const auto &last = rows.back();
    std::printf("last frame %.3f s: dx %.3f dy %.3f aux_a %.5f aux_b %.5f\n", last.time, last.dx,
                last.dy, last.aux_a, last.aux_b);
  }
  for (const auto &path : written)
    if (path == options.csv) std::printf("wrote %s\n", path.c_str());
  if (!options.overlay_dir.empty())
    std::printf("wrote %zu overlay pictures to %s\n",
                written.size() - (options.csv.empty() ? 0 : 1), options.overlay_dir.c_str());
  return 0;
}
