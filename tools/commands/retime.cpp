// zk retime: slow motion (or another frame rate) from optical flow.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/cli.h"
#include "common/retime_clip.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunRetime, "retime",
                "IN OUT (--factor F | --fps N) [--flow-scale S] [--start T --duration D] "
                "[--no-audio] [--crf N] [--preset P]",
                "Slow IN down by F (or bring it to N frames per second) with in-between pictures "
                "made from the optical flow, and write OUT as H.264 with the sound stretched, its "
                "pitch kept.");

namespace {

// One numeric option and the range it must lie in.
struct Range {
  const char *name;
  double low, high;
  bool low_open;  // (low, high] instead of [low, high]
  const char *shown;
};

constexpr Range kFactor{"--factor", 0, 100, true, "(0, 100]"};
constexpr Range kFps{"--fps", 0, 1000, true, "(0, 1000]"};
constexpr Range kFlowScale{"--flow-scale", 0, 1, true, "(0, 1]"};
constexpr Range kStart{"--start", 0, 1e7, false, "[0, 10000000] seconds"};
constexpr Range kDuration{"--duration", 0, 1e7, true, "(0, 10000000] seconds"};
constexpr Range kCrf{"--crf", 0, 51, false, "0 to 51"};

// Reads `range.name` if given; a value that is not a number (NaN included)
// or lies outside the range is a usage error naming the option and its
// range (exit status 2).
bool ReadRanged(const zktool::Args &args, const Range &range, double *value) {
  if (!args.Has(range.name)) return true;
  const std::string text = args.Get(range.name);
  char *end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  const bool inside = !text.empty() && *end == '\0' && std::isfinite(number) &&
                      (range.low_open ? number > range.low : number >= range.low) &&
                      number <= range.high;
  if (!inside) {
    std::fprintf(stderr, "zk retime: %s must be a number in %s, not '%s'\n", range.name,
                 range.shown, text.c_str());
    return false;
  }
  *value = number;
  return true;
}

}  // namespace

static int RunRetime(int argc, char **argv) {
  zktool::Args args(
      argc, argv,
      {"--factor", "--fps", "--flow-scale", "--start", "--duration", "--crf", "--preset"},
      {"--no-audio", "--help"});
  if (args.Has("--help")) {
    std::printf(
        "usage: zk retime IN OUT (--factor F | --fps N) [--flow-scale S] [--start T --duration D] "
        "[--no-audio] [--crf N] [--preset P]\n"
        "  --factor F      slow motion: F times as long at the same frame rate, in (0, 100]\n"
        "  --fps N         the same duration at N frames per second, in (0, 1000]\n"
        "  --flow-scale S  the flow is computed at 1/round(1/S) of the picture size, S in (0, 1]\n"
        "                  (default 0.5)\n"
        "  --start T       seconds into IN where the span begins (default 0)\n"
        "  --duration D    seconds of IN to retime (default: to the end)\n"
        "  --no-audio      write no sound (otherwise the sound is stretched by F, pitch kept)\n"
        "  --crf N         H.264 quality, 0 to 51 (default 18); --preset P x264 preset\n"
        "                  (default veryfast)\n");
    return 0;
  }
  if (!args.ok()) return zktool::UsageProblem("retime", args.error());
  if (args.positional().size() != 2) return zktool::UsageProblem("retime", "expected IN and OUT");
  if (args.Has("--factor") == args.Has("--fps"))
    return zktool::UsageProblem("retime", "give one of --factor F and --fps N");
  zktool::RetimeOptions options;
  options.in = args.positional()[0];
  options.out = args.positional()[1];
  double crf = options.crf;
  for (const auto &[range, value] : {std::pair<const Range *, double *>{&kFactor, &options.factor},
                                     {&kFps, &options.fps},
                                     {&kFlowScale, &options.flow_scale},
                                     {&kStart, &options.start},
                                     {&kDuration, &options.duration},
                                     {&kCrf, &crf}}) {
    if (!ReadRanged(args, *range, value)) return 2;
  }
  if (crf != std::floor(crf)) {
    std::fprintf(stderr, "zk retime: --crf must be a whole number from 0 to 51, not '%s'\n",
                 args.Get("--crf").c_str());
    return 2;
  }
  options.crf = static_cast<int>(crf);
  options.sound = !args.Has("--no-audio");
  options.preset = args.Get("--preset", options.preset);
  return zktool::RetimeClip(options);
}
