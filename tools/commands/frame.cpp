// zk frame FILE --at SECONDS [--scale F] -o OUT.png: the picture the decoder
// delivers for a time, written as PNG.
#include <cstdio>

#include "common/cli.h"
#include "common/decoder_open.h"
#include "common/image_io.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunFrame, "frame", "FILE --at SECONDS [--scale F] -o OUT.png",
                "Write the picture for a time (the first frame at or after it) as a PNG.");

static int RunFrame(int argc, char **argv) {
  zktool::Args args(argc, argv, {"--at", "--scale", "-o"}, {});
  double at = args.Number("--at", 0.0);
  double scale = args.Number("--scale", 1.0);
  std::string out = args.Get("-o");
  if (!args.ok() || args.positional().size() != 1 || out.empty() || !args.Has("--at")) {
    std::fprintf(stderr, "usage: zk frame FILE --at SECONDS [--scale F] -o OUT.png\n%s\n",
                 args.error().c_str());
    return 2;
  }
  const std::string &path = args.positional()[0];
  zk_set_log_callback(nullptr, 16);
  zktool::DecoderInfo info;
  void *decoder = zktool::OpenForCommand("frame", path, static_cast<float>(scale),
                                         zktool::NeededStream::kVideo, &info);
  if (decoder == nullptr) return 1;
  double time = -1.0;
  const uint8_t *picture = zk_seek_to(decoder, at, &time);
  if (picture == nullptr) {
    std::fprintf(stderr, "zk frame: no frame at or after %.3f s (the file lasts %.3f s)\n", at,
                 info.duration);
    zk_free_decoder(decoder);
    return 1;
  }
  bool written =
      zktool::WritePng(out, picture, info.width, info.height, zktool::PixelLayout::kRgb24);
  if (written)
    std::printf("%s: frame at %.3f s, %dx%d%s\n", out.c_str(), time, info.width, info.height,
                info.rotation != 0 ? " (display rotation not applied)" : "");
  zk_free_decoder(decoder);
  return written ? 0 : 1;
}
