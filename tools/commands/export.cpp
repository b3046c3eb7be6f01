// zk export: decode a file with the library's decoder and encode it again
// with the library's encoder.
#include <cstdio>
#include <string>

#include "common/cli.h"
#include "common/export_media.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunExport, "export",
                "IN OUT [--codec h264|hevc] [--crf N] [--preset P] [--profile P] [--scale F]",
                "Decode IN and encode its pictures and sound into OUT (H.264 or HEVC with AAC).");

static int RunExport(int argc, char **argv) {
  zktool::CommandLine cli("export", argc, argv);
  zktool::ExportOptions options;
  std::string codec = "h264";
  cli.Positional("IN", "media file to read", &options.in);
  cli.Positional("OUT", "media file to write; its extension chooses the container", &options.out);
  cli.Choice("--codec", {"h264", "hevc"}, "video codec", &codec);
  cli.Integer("--crf", "N", zktool::Range::Between(0, 51), "constant rate factor: lower is better",
              &options.crf);
  cli.Text("--preset", "P", "encoder speed preset (ultrafast ... veryslow)", &options.preset);
  cli.Text("--profile", "P", "encoder profile", &options.profile).DefaultText("the encoder's own");
  cli.Real("--scale", "F", zktool::Range::Above(0).AtMost(8), "picture size factor at decoding",
           &options.scale);
  if (!cli.Ready()) return cli.status();
  options.hevc = codec == "hevc";
  return zktool::ExportMedia(options);
}
