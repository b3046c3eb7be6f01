// zk index IN [--csv OUT]: the frame index of a video, summarised, and
// optionally written one row per frame.
#include <cstdio>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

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
  av_log_set_level(AV_LOG_WARNING);
  zk::tool::DecoderInfo info;
  zk::DecoderHandle decoder =
      zk::tool::OpenForCommand("index", path, 1.0f, zk::tool::NeededStream::kVideo, &info);
  if (!decoder) return 1;
  std::vector<zk::tool::IndexedFrame> frames;
  if (!zk::tool::BuildFrameIndex(decoder.get(), "index", &frames)) {
    std::fprintf(stderr, "zk index: cannot index %s\n", path.c_str());
    return 1;
  }
  zk::tool::PrintSummary(zk::tool::Summarise(frames), info.duration);
  if (!csv.empty()) {
    if (!zk::tool::WriteIndexCsv(csv_file.path(), frames) || !csv_file.Commit("index")) return 1;
    std::printf("%s: %zu rows\n", csv.c_str(), frames.size());
  }
  return 0;
}
