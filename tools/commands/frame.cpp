// zk frame FILE --at SECONDS [--scale F] -o OUT.png: the picture the decoder
// delivers for a time, written in the format of the output's extension.
#include <cstdio>

#include "common/cli.h"
#include "common/image_io.h"
#include "common/media_pictures.h"
#include "common/media_probe.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(
    RunFrame, "frame", "FILE --at SECONDS [--scale F] -o OUT.png",
    "Write the picture for a time (the first frame at or after it) as a picture file.") {
  std::string path, out;
  double at = 0, scale = 1;
  cli.Positional("FILE", "media file to read", &path);
  cli.Real("--at", "SECONDS", zk::tool::Range::AtLeast(0),
           "time of the picture, from the start "
           "of the file",
           &at)
      .Required();
  cli.Real("--scale", "F", zk::tool::Range::Above(0).AtMost(8), "picture size factor", &scale);
  cli.Text("-o", "OUT.png",
           "picture to write; its extension chooses the format (.png, .jpg, .bmp, .tiff, ...)",
           &out)
      .Required();
  if (!cli.Ready()) return cli.status();
  const std::string problem = zk::tool::ImageOutputProblem(out);
  if (!problem.empty()) return cli.Problem("-o " + out + ": " + problem);
  zk::tool::OutputFile file(out);
  if (int status = zk::tool::CheckOutput("frame", file, {path})) return status;
  zk_set_log_callback(nullptr, ZK_LOG_ERROR);
  zk::tool::DecoderInfo info;
  zk::DecoderHandle decoder = zk::tool::OpenForCommand("frame", path, static_cast<float>(scale),
                                                       zk::tool::NeededStream::kVideo, &info);
  if (!decoder) return 1;
  // The decoder's times are the streams' own; --at counts from the file's start.
  zk::tool::MediaClock clock;
  zk::tool::ProbeMediaClock(path, &clock);
  double time = -1.0;
  const uint8_t *picture = zk_seek_to(decoder.get(), at + clock.start, &time);
  if (picture == nullptr) {
    // Where the video ends, read from its frame times (containers differ in
    // what their duration counts).
    zk::tool::MediaClock frames;
    zk::tool::ScanVideoFrames(path, &frames);
    std::fprintf(stderr,
                 "zk frame: no frame at or after %.3f s from the start of the file (its video "
                 "ends at %.3f s)\n",
                 at, frames.video_end);
    return 1;
  }
  if (!zk::tool::WritePicture(file.path(), picture, info) || !file.Commit("frame")) return 1;
  std::printf("%s: frame at %.3f s from the start of the file, %dx%d%s\n", out.c_str(),
              time - clock.start, info.width, info.height,
              info.rotation != 0 ? " (display rotation not applied)" : "");
  return 0;
}
