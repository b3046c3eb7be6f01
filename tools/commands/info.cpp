// zk info FILE: the library's information text and the properties the decoder
// reports at opening.
#include <cstdio>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "common/cli.h"
#include "common/media_pictures.h"
#include "common/media_probe.h"
#include "common/open_media.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(
    RunInfo, "info", "FILE",
    "Print the information text and the decoder's reported properties of a media file.") {
  std::string path;
  cli.Positional("FILE", "media file to read", &path);
  if (!cli.Ready()) return cli.status();
  zk_set_log_callback(nullptr, ZK_LOG_ERROR);
  zk::tool::DecoderInfo info;
  zk::DecoderHandle decoder =
      zk::tool::OpenForCommand("info", path, 1.0f, zk::tool::NeededStream::kAny, &info);
  if (!decoder) return 1;
  const zk::InfoText text = zk::tool::DescribeMedia(decoder.get(), path);
  zk::tool::MediaClock clock;
  zk::tool::ProbeMediaClock(path, &clock);
  std::printf("%s\n", text ? text.get() : "(no information text)");
  std::printf("video stream:  %d\n", info.video);
  std::printf("audio stream:  %d\n", info.audio);
  std::printf("duration:      %.3f s\n", info.duration);
  std::printf(
      "starts at:     %.3f s of the streams' own clock (times given to zk count from "
      "there)\n",
      clock.start);
  if (info.video != ZK_STREAM_NONE) {
    std::printf("size:          %dx%d (scale 1)\n", info.width, info.height);
    std::printf("rotation:      %d degrees clockwise\n", info.rotation);
    std::printf("frame rate:    %.3f fps\n", info.frame_rate);
    std::printf("video rate:    %.0f kb/s\n", info.kbps);
    const char *format_name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(info.pixel_format));
    std::printf("pixel format:  %d (%s)\n", info.pixel_format,
                format_name ? format_name : "unknown");
  }
  return 0;
}
