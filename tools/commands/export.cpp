// zk export: decode a file with the library's decoder and encode it again
// with the library's encoder.
#include <cstdio>
#include <string>

#include "common/cli.h"
#include "common/export_media.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunExport, "export",
                "IN OUT [--codec C] [--profile P] [--pix-fmt NAME] [--crf N | --bitrate RATE] "
                "[--preset P] [--gop N] [--audio-codec C | --no-audio] [--scale F] [--fps R] "
                "[--format NAME]",
                "Decode IN and encode its pictures and sound into OUT (H.264, HEVC, ProRes, "
                "DNxHR, VP9, AV1 or FFV1 video with the container's sound) at a constant frame "
                "rate, every frame at its own time and turned upright.") {
  zk::tool::ExportOptions options;
  options.writer = zk::tool::ExportWriterDefaults();
  cli.Positional("IN", "media file to read", &options.in);
  cli.Positional("OUT", "media file to write; its extension chooses the container", &options.out);
  zk::tool::DeclareWriterOptions(cli, &options.writer, "", true);
  cli.Real("--scale", "F", zk::tool::Range::Above(0).AtMost(8), "picture size factor at decoding",
           &options.scale);
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  std::string problem = zk::tool::WriterOptionsProblem(cli, &options.writer);
  if (!problem.empty()) return cli.Problem(problem);
  // A folder that cannot be written is said as such, before the container
  // check tries a file there.
  if (!zk::tool::CheckWritable("export", zk::tool::OutputFile(options.out))) return 1;
  problem = zk::tool::ExportProblem(options);
  if (!problem.empty()) return cli.Problem(problem);
  return zk::tool::ExportMedia(options);
}
