// zk index IN [--csv OUT]: the frame index of a video, summarised, and
// optionally written one row per frame.
#include <cstdio>
#include <vector>

#include "common/call_outcome.h"
#include "common/cli.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "common/timeline_index.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunIndex, "index", "IN [--csv OUT]",
                "Index a video's frames from its packets: frame and key-frame counts, GOP "
                "lengths, whether the rate varies, durations; --csv writes one row per frame.") {
  std::string path, csv;
  cli.Positional("IN", "video file to index", &path);
  cli.Text("--csv", "OUT", "write frame,time,key and one row per frame", &csv);
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  if (cli.Has("--csv") && csv.empty()) return cli.Problem("--csv needs a file name");
  zk::tool::OutputFile csv_file(csv.empty() ? std::string("index.csv") : csv);
  if (int status = csv.empty() ? 0 : zk::tool::CheckOutput("index", csv_file, {path}))
    return status;
  // Warnings too: the index reports damaged packets, missing time stamps and
  // early ends at that level.
  zk_set_log_stderr_level(ZK_LOG_WARNING);
  zk::tool::DecoderInfo info;
  zk::DecoderHandle decoder =
      zk::tool::OpenForCommand("index", path, 1.0f, zk::tool::NeededStream::kVideo, &info);
  if (!decoder) return 1;
  // Ctrl-C stops the build; nothing is written then.
  zk::tool::InterruptScope interrupt;
  interrupt.Watch(decoder.get());
  std::vector<zk::tool::IndexedFrame> frames;
  std::string reason;
  if (!zk::tool::BuildFrameIndex(decoder.get(), "index", &frames, &reason))
    return zk::tool::LibraryFailure("index", "cannot index " + path, reason);
  if (zk::tool::Interrupted()) return zk::tool::InterruptedStatus("index");
  zk::tool::PrintSummary(
      zk::tool::Summarise(frames, info.frame_rate > 0 ? 1.0 / info.frame_rate : 0.0),
      info.duration);
  if (!csv.empty()) {
    if (!zk::tool::WriteIndexCsv(csv_file.path(), frames) || !csv_file.Commit("index")) return 1;
    std::printf("%s: %zu rows\n", csv.c_str(), frames.size());
  }
  return 0;
}
