// zk index IN [--csv OUT]: the frame index of a video, summarised, and
// optionally written one row per frame.
#include <cstdio>
#include <vector>

#include "common/cli.h"
#include "common/decoder_open.h"
#include "common/timeline_index.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunIndex, "index", "IN [--csv OUT]",
                "Index a video's frames from its packets: frame and key-frame counts, GOP "
                "lengths, whether the rate varies, durations; --csv writes one row per frame.");

static int RunIndex(int argc, char **argv) {
  zktool::Args args(argc, argv, {"--csv"}, {});
  if (!args.ok() || args.positional().size() != 1)
    return zktool::UsageError("index", "", args.ok() ? "" : args.error() + "\n");
  const std::string csv = args.Get("--csv");
  if (args.Has("--csv") && csv.empty())
    return zktool::UsageProblem("index", "--csv needs a file name");
  const std::string &path = args.positional()[0];
  zk_set_log_callback(nullptr, 24);
  zktool::DecoderInfo info;
  zktool::DecoderHandle decoder =
      zktool::OpenForCommand("index", path, 0.125f, zktool::NeededStream::kVideo, &info);
  if (!decoder) return 1;
  std::vector<zktool::IndexedFrame> frames;
  if (!zktool::BuildFrameIndex(decoder.get(), "index", &frames)) {
    std::fprintf(stderr, "zk index: cannot index %s\n", path.c_str());
    return 1;
  }
  zktool::PrintSummary(zktool::Summarise(frames), info.duration);
  if (!csv.empty()) {
    if (!zktool::WriteIndexCsv(csv, frames)) return 1;
    std::printf("%s: %zu rows\n", csv.c_str(), frames.size());
  }
  return 0;
}
