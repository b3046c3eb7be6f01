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
  zktool::Args args(argc, argv, {"--codec", "--crf", "--preset", "--profile", "--scale"}, {});
  zktool::ExportOptions options;
  options.crf = args.Integer("--crf", options.crf);
  options.scale = args.Number("--scale", options.scale);
  if (!args.ok() || args.positional().size() != 2)
    return zktool::UsageProblem("export", args.ok() ? "expected IN and OUT" : args.error());
  std::string codec = args.Get("--codec", "h264");
  if (codec != "h264" && codec != "hevc") {
    std::fprintf(stderr, "zk export: --codec must be h264 or hevc, not '%s'\n", codec.c_str());
    return 2;
  }
  options.hevc = codec == "hevc";
  options.in = args.positional()[0];
  options.out = args.positional()[1];
  options.preset = args.Get("--preset", options.preset);
  options.profile = args.Get("--profile");
  return zktool::ExportMedia(options);
}
