// zk track: follow a region through a span of a video.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/cli.h"
#include "common/file_checks.h"
#include "common/image_io.h"
#include "common/media_facts.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "common/region_track.h"
#include "registry.h"
#include "zk.h"

namespace {

// "X,Y,W,H" in whole pixels, X and Y 0 or more, W and H 1 or more.
bool ParseBox(const std::string &text, long box[4]) {
  // Where the current part begins; it moves past each comma in turn.
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(',', start);
    // The first three numbers must be followed by a comma and the fourth must not. "1,2,3" fails
    // at the third part for want of a comma, and "1,2,3,4,5" at the fourth for having one.
    if ((i < 3) != (comma != std::string::npos)) return false;
    const std::string part = text.substr(start, i < 3 ? comma - start : std::string::npos);
    // The limit of 65536 either way lets the command narrow the values to int without loss. Signs
    // are judged after the loop, once all four are known.
    if (!zk::tool::ParseWhole(part, &box[i]) || box[i] > 65536 || box[i] < -65536) return false;
    // After the fourth part comma is npos and this sum wraps to 0, which does no harm because the
    // loop ends there.
    start = comma + 1;
  }
  return box[0] >= 0 && box[1] >= 0 && box[2] >= 1 && box[3] >= 1;
}

// Frame times as ranges: "0.720-0.800 s, 0.960 s". Consecutive rows make one
// range.
std::string LostTimes(const std::vector<zk::tool::RegionTrackRow> &rows) {
  std::string text;
  char part[64];
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].lost) continue;
    // j runs on to the last lost row of the stretch that starts at i. Lost rows at 0.720, 0.760
    // and 0.800 give "0.720-0.800 s"; one with no lost neighbour gives a single time.
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1].lost) ++j;
    if (j == i)
      std::snprintf(part, sizeof part, "%.3f s", rows[i].time);
    else
      std::snprintf(part, sizeof part, "%.3f-%.3f s", rows[i].time, rows[j].time);
    text += (text.empty() ? "" : ", ") + std::string(part);
    // Together with the loop's ++i this resumes after the stretch, so none of its rows is reported
    // again.
    i = j;
  }
  return text;
}

}  // namespace

// Turns the command line into a RegionTrackOptions, lets RunRegionTrack do the tracking, and
// builds the report from the rows it returns. The region comes from a box or from a mask picture,
// never both. Output names are checked, the mask is loaded and the overlay directory is created
// before tracking starts, so these failures cost no decoding. The CSV is committed only after a
// successful run, and the summary follows that.
ZK_TOOL_COMMAND(
    RunTrack, "track",
    "FILE (--box X,Y,W,H | --mask MASK.png) "
    "[--mode translation|rigid|similarity|scale|perspective] [--from T0] [--to T1] "
    "[--rereference] [--stop-when-lost] [-o track.csv] [--overlay DIR] [--threads N]",
    "Track a region of FILE from time T0 (default 0) to T1 (default the end), write one "
    "CSV row per frame with the motion and its confidence, and say which frames were "
    "lost (confidence below 0.8).") {
  zk::tool::RegionTrackOptions options;
  std::string box_text, mask_path, mode = "translation";
  // A negative end means no end was given. The option's range starts at 0, so a user can't enter
  // it.
  double from = 0, to = -1;
  options.csv = "track.csv";
  cli.Positional("FILE", "video to track in", &options.file);
  cli.Text("--box", "X,Y,W,H", "the region: a box in whole pixels (X, Y 0 or more; W, H 1 or more)",
           &box_text);
  cli.Text(
      "--mask", "MASK.png",
      "the region: the pixels of 128 or more in the first channel of a picture the video's size",
      &mask_path);
  cli.Choice(
      "--mode", {"translation", "rigid", "similarity", "scale", "perspective", "0", "1", "2", "3"},
      "the motion model: translation, rigid (with rotation), similarity (rotation and scale), "
      "scale (without rotation), perspective (a plane seen at an angle; the CSV has its 3x3 "
      "matrix); 0 to 3 are zk_track's numbers for the first four",
      &mode);
  cli.Real("--from", "T0", zk::tool::Range::AtLeast(0),
           "time of the reference frame, in seconds from the start of the file", &from);
  cli.Real("--to", "T1", zk::tool::Range::AtLeast(0),
           "last time tracked, in seconds from the start of the file", &to)
      .DefaultText("the end of the video");
  cli.Flag("--rereference", "track frame to frame (each well-tracked frame the next reference)",
           &options.rereference);
  cli.Flag("--stop-when-lost", "stop at the first lost frame", &options.stop_when_lost);
  cli.Text("-o", "CSV", "the CSV to write (one row per frame)", &options.csv);
  cli.Text(
      "--overlay", "DIR",
      "pictures of each frame with the tracked box drawn, green, or red when the frame is lost",
      &options.overlay_dir);
  long threads = ZK_WORKERS_PER_PROCESSOR;
  zk::tool::DeclareThreads(cli, &threads);
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  zk::tool::UseThreads(threads);
  // Equal answers mean both or neither; the message then asks which of the two it was.
  if (cli.Has("--box") == cli.Has("--mask"))
    return cli.Problem(cli.Has("--box") ? "give the region with --box or with --mask, not both"
                                        : "give the region with --box X,Y,W,H or --mask MASK.png");
  if (cli.Has("--to") && to < from) {
    char text[128];
    std::snprintf(text, sizeof text, "--to must not be before --from (%g s), not %g", from, to);
    return cli.Problem(text);
  }
  // The returned mode needs no check here, as Choice has already limited the text to the nine
  // spellings it lists.
  zk::tool::ParseTrackMode(mode, &options.mode);
  options.from = from;
  options.to = cli.Has("--to") ? to : -1;
  long box[4] = {0, 0, 0, 0};
  if (cli.Has("--box") && !ParseBox(box_text, box))
    return cli.Problem(
        "--box must be X,Y,W,H in whole pixels, X and Y 0 or more, W and H 1 or more, not '" +
        box_text + "'");
  // Keeps the name the user gave, because options.csv is later replaced by the path of csv_file.
  // Messages and the check against the inputs use this copy. An empty name, from -o with empty
  // text, means that no CSV is written.
  const std::string csv_name = options.csv;
  if (!csv_name.empty() &&
      !zk::tool::CheckOutputIsNotInput("track", csv_name, {options.file, mask_path}))
    return 2;
  zk::tool::OutputFile csv_file(csv_name.empty() ? std::string("track.csv") : csv_name);
  if (!csv_name.empty() && !zk::tool::CheckWritable("track", csv_file)) return 1;
  // The pixels are moved, not copied, into the options; width and height are plain numbers and
  // stay readable after the move.
  if (cli.Has("--mask")) {
    zk::tool::Image mask;
    if (!zk::tool::ReadImage(mask_path, zk::tool::PixelLayout::kRgba32, &mask)) return 1;
    options.mask = std::move(mask.pixels);
    options.mask_width = mask.width;
    options.mask_height = mask.height;
  } else {
    options.box = {int(box[0]), int(box[1]), int(box[2]), int(box[3])};
  }
  if (!options.overlay_dir.empty()) {
    // With an error_code the call reports failure through it instead of throwing. A directory that
    // already exists is not an error.
    std::error_code error;
    std::filesystem::create_directories(options.overlay_dir, error);
    if (error) {
      std::fprintf(stderr, "zk track: cannot create %s: %s\n", options.overlay_dir.c_str(),
                   error.message().c_str());
      return 1;
    }
  }
  // The decoder's times are the streams' own; the options and the rows count
  // from the file's start.
  zk::tool::MediaClock clock;
  zk::tool::ProbeMediaClock(options.file, &clock);
  options.time_origin = clock.start;
  // From here on the tracker writes to the OutputFile's path; the name the user asked for is
  // served by Commit.
  if (!csv_name.empty()) options.csv = csv_file.path();

  std::vector<zk::tool::RegionTrackRow> rows;
  std::vector<std::string> written;
  // The result is held back, not acted on at once, so that the messages of the rows gathered so
  // far are printed even when the run failed.
  const bool ok = zk::tool::RunRegionTrack(options, &rows, &written);
  // The library's own lines, one per line, with the frame they came from.
  for (const auto &row : rows)
    for (const std::string &message : row.messages)
      std::fprintf(stderr, "zk track: %.3f s: %s\n", row.time, message.c_str());
  if (!ok || (!csv_name.empty() && !csv_file.Commit("track"))) return 1;

  // Lost frames are whatever TrackedFrames does not count, so the two numbers in the summary add
  // up to the number of rows.
  const int tracked = zk::tool::TrackedFrames(rows);
  const int lost = static_cast<int>(rows.size()) - tracked;
  std::printf("tracked %d of %zu frames (%s%s)", tracked, rows.size(),
              zk::tool::TrackModeName(options.mode), options.rereference ? ", frame to frame" : "");
  if (lost > 0)
    std::printf("; lost %d: %s\n", lost, LostTimes(rows).c_str());
  else
    std::printf("; none lost\n");
  if (!rows.empty()) {
    // Rows whose confidence is NaN are left out: NaN has no place in an ordering, and std::sort
    // needs a consistent one. If nothing is left, the confidence line is omitted.
    std::vector<double> scores;
    for (const auto &row : rows)
      if (!std::isnan(row.confidence)) scores.push_back(row.confidence);
    if (!scores.empty()) {
      std::sort(scores.begin(), scores.end());
      // For an even number of scores this takes the upper of the two middle ones: with four, the
      // third smallest.
      std::printf("confidence %.3f to %.3f, median %.3f (a frame is lost below %.2f)\n",
                  scores.front(), scores.back(), scores[scores.size() / 2], zk::tool::kLostBelow);
    }
    int shown = 0;
    for (const auto &row : rows) {
      if (!row.lost) continue;
      // At most ten lost frames are listed. With 13 lost, the eleventh prints "... and 3 more lost
      // frames" and ends the loop.
      if (++shown > 10) {
        std::printf("  ... and %d more lost frames\n", lost - 10);
        break;
      }
      std::printf("  lost at %.3f s: %s\n", row.time, zk::tool::LostReason(row).c_str());
    }
    if (options.stop_when_lost && rows.back().lost)
      std::printf("stopped at %.3f s, the first lost frame (--stop-when-lost)\n", rows.back().time);
    // The last row is shown whether or not that frame was lost. In perspective mode the motion is
    // the whole matrix, so its values are printed in place of dx, dy and the two aux numbers.
    const auto &last = rows.back();
    if (options.mode == zk::tool::kTrackPerspective) {
      std::printf("last frame %.3f s: matrix", last.time);
      for (double v : last.motion) std::printf(" %.6g", v);
      std::printf("\n");
    } else {
      std::printf("last frame %.3f s: dx %.3f dy %.3f aux_a %.5f aux_b %.5f\n", last.time, last.dx,
                  last.dy, last.aux_a, last.aux_b);
    }
  }
  if (!csv_name.empty()) std::printf("wrote %s\n", csv_name.c_str());
  // written also counts the CSV when there is one, so that entry is taken off: 51 files with a CSV
  // make 50 pictures.
  if (!options.overlay_dir.empty())
    std::printf("wrote %zu overlay pictures to %s\n",
                written.size() - (options.csv.empty() ? 0 : 1), options.overlay_dir.c_str());
  return 0;
}
