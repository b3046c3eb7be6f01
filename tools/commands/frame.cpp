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
  zktool::CommandLine cli("frame", argc, argv);
  std::string path, out;
  double at = 0, scale = 1;
  cli.Positional("FILE", "media file to read", &path);
  cli.Real("--at", "SECONDS", zktool::Range::AtLeast(0), "time of the picture", &at).Required();
  cli.Real("--scale", "F", zktool::Range::Above(0).AtMost(8), "picture size factor", &scale);
  cli.Text("-o", "OUT.png", "picture file to write", &out).Required();
  if (!cli.Ready()) return cli.status();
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
