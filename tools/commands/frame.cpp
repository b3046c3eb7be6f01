// zk frame FILE --at SECONDS [--scale F] -o OUT.png: the picture the decoder
// delivers for a time, written as PNG.
#include <cstdio>

#include "common/cli.h"
#include "common/decoder_open.h"
#include "common/media_pictures.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunFrame, "frame", "FILE --at SECONDS [--scale F] -o OUT.png",
                "Write the picture for a time (the first frame at or after it) as a PNG.");

static int RunFrame(int argc, char **argv) {
  zktool::Args args(argc, argv, {"--at", "--scale", "-o"}, {});
  double at = args.Number("--at", 0.0);
  double scale = args.Number("--scale", 1.0);
  std::string out = args.Get("-o");
  if (!args.ok() || args.positional().size() != 1 || out.empty() || !args.Has("--at"))
    return zktool::UsageError("frame", "", args.error() + "\n");
  const std::string &path = args.positional()[0];
  zk_set_log_callback(nullptr, 16);
  zktool::DecoderInfo info;
  zktool::DecoderHandle decoder = zktool::OpenForCommand("frame", path, static_cast<float>(scale),
                                                         zktool::NeededStream::kVideo, &info);
  if (!decoder) return 1;
  double time = -1.0;
  const uint8_t *picture = zk_seek_to(decoder.get(), at, &time);
  if (picture == nullptr) {
    std::fprintf(stderr, "zk frame: no frame at or after %.3f s (the file lasts %.3f s)\n", at,
                 info.duration);
    return 1;
  }
  if (!zktool::WritePicture(out, picture, info)) return 1;
  std::printf("%s: frame at %.3f s, %dx%d%s\n", out.c_str(), time, info.width, info.height,
              info.rotation != 0 ? " (display rotation not applied)" : "");
  return 0;
}
