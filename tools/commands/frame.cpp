// zk frame FILE --at SECONDS [--scale F | --size WxH] [--format rgb|rgba|rgb48] -o OUT.png:
// the picture the decoder delivers for a time, written in the format of the
// output's extension.
#include <cstdio>

#include "common/cli.h"
#include "common/image_io.h"
#include "common/media_facts.h"
#include "common/media_pictures.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "registry.h"
#include "zk.h"

namespace {

// The largest side the library delivers.
constexpr int kMaxSide = 16384;

}  // namespace

// Settles the output's size and pixel format first, then gets one picture by one of two paths: a
// cover through the frame index, or a video frame through a seek. Both write to the OutputFile's
// path and commit it only after the write succeeded.
ZK_TOOL_COMMAND(
    RunFrame, "frame",
    "FILE --at SECONDS [--scale F | --size WxH] [--format rgb|rgba|rgb48] -o OUT.png",
    "Write the picture for a time (the first frame at or after it) as a picture file.") {
  std::string path, out, format = "rgb";
  double at = 0, scale = 1;
  int width = 0, height = 0;
  cli.Positional("FILE", "media file to read", &path);
  cli.Real("--at", "SECONDS", zk::tool::Range::AtLeast(0),
           "time of the picture, from the start "
           "of the file",
           &at)
      .Required();
  cli.Real("--scale", "F", zk::tool::Range::Above(0).AtMost(8), "picture size factor", &scale);
  cli.Size("--size", "WxH",
           "picture size in pixels (at most 16384x16384), whatever the video's aspect; "
           "instead of --scale",
           &width, &height)
      .DefaultText("the video's size times --scale");
  cli.Choice("--format", {"rgb", "rgba", "rgb48"},
             "pixels: 8-bit RGB; 8-bit RGBA with the video's alpha (opaque where it has none); "
             "or RGB of 16 bits a channel, the full precision of 10- and 12-bit video (a 16-bit "
             "PNG)",
             &format);
  cli.Text("-o", "OUT.png",
           "picture to write; its extension chooses the format (.png, .jpg, .bmp, .tiff, ...)",
           &out)
      .Required();
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  if (cli.Has("--size") && cli.Has("--scale"))
    return cli.Problem("--size and --scale do not go together");
  // Without --size both values are 0 and pass this test.
  if (width > kMaxSide || height > kMaxSide)
    return cli.Problem("--size " + std::to_string(width) + "x" + std::to_string(height) +
                       " is larger than 16384x16384");
  const std::string problem = zk::tool::ImageOutputProblem(out);
  if (!problem.empty()) return cli.Problem("-o " + out + ": " + problem);
  zk::tool::OutputFile file(out);
  // A non-zero status doubles as the exit status, so the command stops before the decoder is
  // opened.
  if (int status = zk::tool::CheckOutput("frame", file, {path})) return status;
  zk_set_log_stderr_level(ZK_LOG_ERROR);
  zk::tool::DecoderInfo info;
  zk::DecoderHandle decoder = zk::tool::OpenForCommand("frame", path, static_cast<float>(scale),
                                                       zk::tool::NeededStream::kPicture, &info);
  if (!decoder) return 1;
  // Skipped with --size, which replaces the scaled size altogether; info then takes the given size
  // below.
  if (!cli.Has("--size")) zk::tool::KeepScale(decoder.get(), path, scale, &info);
  // This layout tells the writer how to read the picture's bytes, while pixels below tells the
  // decoder what to deliver. The two choices must stay in step: a new format needs a case in both.
  const zk::tool::PixelLayout layout = format == "rgba"    ? zk::tool::PixelLayout::kRgba32
                                       : format == "rgb48" ? zk::tool::PixelLayout::kRgb48
                                                           : zk::tool::PixelLayout::kRgb24;
  // info has to describe the picture that is delivered, because zk_set_output, the writer and the
  // printed size all take it from there.
  if (cli.Has("--size")) {
    info.width = width;
    info.height = height;
  }
  const int32_t pixels = format == "rgba"    ? ZK_PIXEL_RGBA
                         : format == "rgb48" ? ZK_PIXEL_RGB48
                                             : ZK_PIXEL_RGB;
  // Plain RGB without --size needs no call, as the decoder is then used with the output it was
  // opened with.
  if ((cli.Has("--size") || pixels != ZK_PIXEL_RGB) &&
      zk_set_output(decoder.get(), info.width, info.height, pixels, ZK_SCALE_NEAREST) != 1) {
    std::fprintf(stderr, "zk frame: cannot deliver %dx%d %s pictures of %s: %s\n", info.width,
                 info.height, format.c_str(), path.c_str(), zk_last_error());
    return 1;
  }
  // The decoder's times are the streams' own; --at counts from the file's start.
  zk::tool::MediaClock clock;
  zk::tool::ProbeMediaClock(path, &clock);
  double time = -1.0;
  if (info.cover) {
    // A cover is one still, whatever the time: the frame index's only frame.
    const uint8_t *cover =
        zk_build_index(decoder.get()) > 0 ? zk_frame_at(decoder.get(), 0, &time) : nullptr;
    if (cover == nullptr) {
      std::fprintf(stderr, "zk frame: the cover picture of %s cannot be decoded\n", path.c_str());
      return 1;
    }
    if (!zk::tool::WritePicture(file.path(), cover, info, layout) || !file.Commit("frame"))
      return 1;
    std::printf("%s: the cover picture of %s, %dx%d\n", out.c_str(), path.c_str(), info.width,
                info.height);
    return 0;
  }
  // Has to come before the seek, which picks the frame by its time.
  zk::tool::TimeUntimedFrames(decoder.get(), path);
  // The start is added for the seek and taken off again for the message. With a file start of 1.4
  // s, --at 2 seeks to 3.4 s, and a frame found at 3.42 s is reported as 2.02 s.
  const uint8_t *picture = zk_seek_to(decoder.get(), at + clock.start, &time);
  if (picture == nullptr) {
    // Where the video ends, read from its frame times (containers differ in
    // what their duration counts).
    zk::tool::MediaClock frames;
    // The frames are scanned only on this failure path, so a successful seek does not pay for it.
    zk::tool::ScanVideoFrames(decoder.get(), path, &frames);
    std::fprintf(stderr,
                 "zk frame: no frame at or after %.3f s from the start of the file (its video "
                 "ends at %.3f s)\n",
                 at, frames.video_end);
    return 1;
  }
  if (!zk::tool::WritePicture(file.path(), picture, info, layout) || !file.Commit("frame"))
    return 1;
  std::printf("%s: frame at %.3f s from the start of the file, %dx%d%s\n", out.c_str(),
              time - clock.start, info.width, info.height,
              info.rotation != 0 ? " (display rotation not applied)" : "");
  return 0;
}
