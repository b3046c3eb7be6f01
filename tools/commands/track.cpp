// zk track: follow a masked region through a span of a video.
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/cli.h"
#include "common/file_checks.h"
#include "common/image_io.h"
#include "common/media_probe.h"
#include "common/output_file.h"
#include "common/region_track.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunTrack, "track",
                "FILE --mask MASK.png --from T0 --to T1 [--mode 0|1|2|3] [--rereference] "
                "[-o track.csv] [--overlay DIR]",
                "Track the masked region of FILE from time T0 to T1 and write one CSV row per "
                "frame (time, result, dx, dy, aux_a, aux_b).");

static int RunTrack(int argc, char **argv) {
  zktool::CommandLine cli("track", argc, argv);
  zktool::RegionTrackOptions options;
  std::string mask_path;
  long mode = 0;
  options.csv = "track.csv";
  cli.Positional("FILE", "video to track in", &options.file);
  cli.Text("--mask", "MASK.png", "picture of the video's size, the region white", &mask_path)
      .Required();
  cli.Real("--from", "T0", zktool::Range::AtLeast(0),
           "time of the reference frame, from the start of the file", &options.from);
  cli.Real("--to", "T1", zktool::Range::AtLeast(0),
           "time of the last frame tracked, from the start of the file", &options.to)
      .Required();
  cli.Integer("--mode", "0|1|2|3", zktool::Range::Between(0, 3),
              "motion model: 0 translation, 1 rigid, 2 similarity, 3 scale", &mode);
  cli.Flag("--rereference", "track frame to frame and compose the motions", &options.rereference);
  cli.Text("-o", "track.csv", "CSV file to write", &options.csv);
  cli.Text("--overlay", "DIR", "folder for pictures with the moved region drawn",
           &options.overlay_dir);
  if (!cli.Ready()) return cli.status();
  if (options.to < options.from)
    return cli.Problem("--to must not be before --from (" + zktool::FormatNumber(options.from) +
                       " s), not " + zktool::FormatNumber(options.to) + " s");
  options.mode = static_cast<int>(mode);
  if (!zktool::CheckOutputIsNotInput("track", options.csv, {options.file, mask_path})) return 2;
  zktool::OutputFile csv(options.csv);
  if (!zktool::CheckWritable("track", csv) || !zktool::CheckInput("track", options.file) ||
      !zktool::CheckInput("track", mask_path))
    return 1;
  zktool::Image mask;
  if (!zktool::ReadImage(mask_path, zktool::PixelLayout::kRgba32, &mask)) return 1;
  options.mask = std::move(mask.pixels);
  options.mask_width = mask.width;
  options.mask_height = mask.height;
  zktool::MediaClock clock;
  zktool::ProbeMediaClock(options.file, &clock);
  options.time_origin = clock.start;
  if (!options.overlay_dir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.overlay_dir, error);
    if (error) {
      std::fprintf(stderr, "zk track: cannot create %s: %s\n", options.overlay_dir.c_str(),
                   error.message().c_str());
      return 1;
    }
  }
  const std::string csv_name = options.csv;
  options.csv = csv.path();

  std::vector<zktool::RegionTrackRow> rows;
  std::vector<std::string> written;
  if (!zktool::RunRegionTrack(options, &rows, &written) || !csv.Commit("track")) return 1;
  std::printf("tracked %d of %zu frames (mode %d%s)\n", zktool::TrackedFrames(rows), rows.size(),
              options.mode, options.rereference ? ", frame to frame" : "");
  if (!rows.empty()) {
    const auto &last = rows.back();
    std::printf(
        "last frame %.3f s from the start of the file: dx %.3f dy %.3f aux_a %.5f aux_b "
        "%.5f\n",
        last.time, last.dx, last.dy, last.aux_a, last.aux_b);
  }
  std::printf("wrote %s\n", csv_name.c_str());
  if (!options.overlay_dir.empty())
    std::printf("wrote %zu overlay pictures to %s\n", written.size() - 1,
                options.overlay_dir.c_str());
  return 0;
}
