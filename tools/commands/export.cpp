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
                "IN OUT [--codec h264|hevc] [--crf N] [--preset P] [--profile P] [--scale F] "
                "[--fps R] [--format NAME]",
                "Decode IN and encode its pictures and sound into OUT (H.264 or HEVC with AAC) "
                "at a constant frame rate, every frame at its own time and turned upright.") {
  zk::tool::ExportOptions options;
  std::string codec = "h264";
  cli.Positional("IN", "media file to read", &options.in);
  cli.Positional("OUT", "media file to write; its extension chooses the container", &options.out);
  cli.Choice("--codec", {"h264", "hevc"}, "video codec", &codec);
  cli.Integer("--crf", "N", zk::tool::Range::Between(0, 51),
              "constant rate factor: lower is better", &options.crf);
  cli.Text("--preset", "P", "encoder speed preset (ultrafast ... veryslow)", &options.preset);
  cli.Text("--profile", "P", "encoder profile", &options.profile).DefaultText("the encoder's own");
  cli.Real("--scale", "F", zk::tool::Range::Above(0).AtMost(8), "picture size factor at decoding",
           &options.scale);
  cli.Real("--fps", "R", zk::tool::Range::Above(0).AtMost(1000),
           "output frame rate; source frames are repeated or dropped to stay at their times",
           &options.fps)
      .DefaultText("the source's most common rate");
  cli.Text("--format", "NAME",
           "FFmpeg container to write (mp4, matroska, mov, mpegts, ...) whatever OUT's extension",
           &options.format)
      .DefaultText("the one OUT's extension names");
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  options.hevc = codec == "hevc";
  // A folder that cannot be written is said as such, before the container
  // check tries a file there.
  if (!zk::tool::CheckWritable("export", zk::tool::OutputFile(options.out))) return 1;
  const std::string problem = zk::tool::ExportProblem(options);
  if (!problem.empty()) return cli.Problem(problem);
  return zk::tool::ExportMedia(options);
}
