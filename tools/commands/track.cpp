// zk track: follow a region through a span of a video.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/image_io.h"
#include "common/region_track.h"
#include "registry.h"

ZK_TOOL_COMMAND(
    RunTrack, "track",
    "FILE (--box X,Y,W,H | --mask MASK.png) "
    "[--mode translation|rigid|similarity|scale|perspective] [--from T0] [--to T1] "
    "[--rereference] [--stop-when-lost] [-o track.csv] [--overlay DIR]",
    "Track a region of FILE from time T0 (default 0) to T1 (default the end), write one "
    "CSV row per frame with the motion and its confidence, and say which frames were "
    "lost (confidence below 0.8).");

namespace {

// A plain decimal number: no hexadecimal, no infinity or NaN, nothing after.
bool ParseDecimal(const std::string &text, double *value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
          c == 'e' || c == 'E'))
      return false;
  char *end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return end != nullptr && *end == '\0' && std::isfinite(*value);
}

bool ParseWhole(const std::string &text, long *value) {
  double v;
  if (!ParseDecimal(text, &v) || v != std::floor(v) || std::fabs(v) > 1e9) return false;
  *value = static_cast<long>(v);
  return true;
}

// "X,Y,W,H" in whole pixels, X and Y 0 or more, W and H 1 or more.
bool ParseBox(const std::string &text, long box[4]) {
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(',', start);
    if ((i < 3) != (comma != std::string::npos)) return false;
    if (!ParseWhole(text.substr(start, i < 3 ? comma - start : std::string::npos), &box[i]))
      return false;
    start = comma + 1;
  }
  return box[0] >= 0 && box[1] >= 0 && box[2] >= 1 && box[3] >= 1;
}

int Problem(const std::string &problem) { return zktool::UsageProblem("track", problem); }

// Frame times as ranges: "0.720-0.800 s, 0.960 s". Consecutive rows make one
// range.
std::string LostTimes(const std::vector<zktool::RegionTrackRow> &rows) {
  std::string text;
  char part[64];
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].lost) continue;
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1].lost) ++j;
    if (j == i)
      std::snprintf(part, sizeof part, "%.3f s", rows[i].time);
    else
      std::snprintf(part, sizeof part, "%.3f-%.3f s", rows[i].time, rows[j].time);
    text += (text.empty() ? "" : ", ") + std::string(part);
    i = j;
  }
  return text;
}

}  // namespace

static int RunTrack(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      const zktool::Command *command = zktool::FindCommand("track");
      std::printf("usage: zk track %s\n  %s\n", command->usage, command->summary);
      std::printf(
          "  --box X,Y,W,H  the region: a box in whole pixels (X, Y >= 0; W, H >= 1)\n"
          "  --mask PNG     the region: the white pixels (128 or more) of a picture the "
          "video's size\n"
          "  --mode M       translation (default), rigid, similarity, scale (no rotation) or\n"
          "                 perspective (a plane seen at an angle; the CSV has its 3x3 matrix)\n"
          "  --from T0      the reference frame's time in seconds (>= 0, default 0)\n"
          "  --to T1        the last time tracked (>= T0, default the end of the video)\n"
          "  --rereference  track frame to frame, composing the motions\n"
          "  --stop-when-lost  stop at the first lost frame\n"
          "  -o CSV         the CSV (default track.csv)\n"
          "  --overlay DIR  pictures with the tracked box drawn: green, red when lost\n");
      return 0;
    }
  }
  zktool::Args args(argc, argv, {"--mask", "--box", "--from", "--to", "--mode", "-o", "--overlay"},
                    {"--rereference", "--stop-when-lost"});
  if (!args.ok()) return Problem(args.error());
  if (args.positional().size() != 1)
    return Problem(args.positional().empty() ? "FILE is required" : "only one FILE is tracked");
  if (args.Has("--box") == args.Has("--mask"))
    return Problem(args.Has("--box") ? "give the region with --box or with --mask, not both"
                                     : "give the region with --box X,Y,W,H or --mask MASK.png");
  zktool::RegionTrackOptions options;
  options.file = args.positional()[0];
  if (args.Has("--from") && (!ParseDecimal(args.Get("--from"), &options.from) || options.from < 0))
    return Problem("--from must be a time in seconds, 0 or more (got '" + args.Get("--from") +
                   "')");
  if (args.Has("--to") &&
      (!ParseDecimal(args.Get("--to"), &options.to) || options.to < options.from))
    return Problem("--to must be a time in seconds, not before --from (" +
                   std::to_string(options.from).substr(0, 5) + ") (got '" + args.Get("--to") +
                   "')");
  if (args.Has("--mode") && !zktool::ParseTrackMode(args.Get("--mode"), &options.mode))
    return Problem(
        "--mode must be translation, rigid, similarity, scale or perspective (or 0 to 3) (got '" +
        args.Get("--mode") + "')");
  long box[4] = {0, 0, 0, 0};
  if (args.Has("--box") && !ParseBox(args.Get("--box"), box))
    return Problem(
        "--box must be X,Y,W,H in whole pixels, X and Y 0 or more, W and H 1 or more (got '" +
        args.Get("--box") + "')");
  options.rereference = args.Has("--rereference");
  options.stop_when_lost = args.Has("--stop-when-lost");
  options.csv = args.Get("-o", "track.csv");
  options.overlay_dir = args.Get("--overlay");

  if (args.Has("--mask")) {
    zktool::Image mask;
    if (!zktool::ReadImage(args.Get("--mask"), zktool::PixelLayout::kRgba32, &mask)) return 1;
    options.mask = std::move(mask.pixels);
    options.mask_width = mask.width;
    options.mask_height = mask.height;
  } else {
    options.box = {int(box[0]), int(box[1]), int(box[2]), int(box[3])};
  }
  if (!options.overlay_dir.empty()) mkdir(options.overlay_dir.c_str(), 0755);

  std::vector<zktool::RegionTrackRow> rows;
  std::vector<std::string> written;
  const bool ok = zktool::RunRegionTrack(options, &rows, &written);
  // The library's own lines, one per line, with the frame they came from.
  for (const auto &row : rows)
    for (const std::string &message : row.messages)
      std::fprintf(stderr, "zk track: %.3f s: %s\n", row.time, message.c_str());
  if (!ok) return 1;

  const int tracked = zktool::TrackedFrames(rows);
  const int lost = static_cast<int>(rows.size()) - tracked;
  std::printf("tracked %d of %zu frames (%s%s)", tracked, rows.size(),
              zktool::TrackModeName(options.mode), options.rereference ? ", frame to frame" : "");
  if (lost > 0)
    std::printf("; lost %d: %s\n", lost, LostTimes(rows).c_str());
  else
    std::printf("; none lost\n");
  if (!rows.empty()) {
    std::vector<double> scores;
    for (const auto &row : rows)
      if (!std::isnan(row.confidence)) scores.push_back(row.confidence);
    if (!scores.empty()) {
      std::sort(scores.begin(), scores.end());
      std::printf("confidence %.3f to %.3f, median %.3f (a frame is lost below %.2f)\n",
                  scores.front(), scores.back(), scores[scores.size() / 2], zktool::kLostBelow);
    }
    int shown = 0;
    for (const auto &row : rows) {
      if (!row.lost) continue;
      if (++shown > 10) {
        std::printf("  ... and %d more lost frames\n", lost - 10);
        break;
      }
      std::printf("  lost at %.3f s: %s\n", row.time, zktool::LostReason(row, options).c_str());
    }
    if (options.stop_when_lost && rows.back().lost)
      std::printf("stopped at %.3f s, the first lost frame (--stop-when-lost)\n", rows.back().time);
    const auto &last = rows.back();
    if (options.mode == zktool::TrackMode::kPerspective) {
      std::printf("last frame %.3f s: matrix", last.time);
      for (double v : last.motion) std::printf(" %.6g", v);
      std::printf("\n");
    } else {
      std::printf("last frame %.3f s: dx %.3f dy %.3f aux_a %.5f aux_b %.5f\n", last.time, last.dx,
                  last.dy, last.aux_a, last.aux_b);
    }
  }
  for (const auto &path : written)
    if (path == options.csv) std::printf("wrote %s\n", path.c_str());
  if (!options.overlay_dir.empty())
    std::printf("wrote %zu overlay pictures to %s\n",
                written.size() - (options.csv.empty() ? 0 : 1), options.overlay_dir.c_str());
  return 0;
}
