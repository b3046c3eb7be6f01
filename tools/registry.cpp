#include "registry.h"

#include <cstdio>
#include <cstdlib>

namespace zktool {
const std::string &DemoClip(DemoContext &context) {
  if (!context.clip.empty()) return context.clip;
  std::string path = context.Path("sample-cli.mp4");
  std::string command =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 "
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -c:v libx264 -pix_fmt yuv420p "
      "-c:a aac -shortest '" +
      path + "' </dev/null";
  if (std::system(command.c_str()) == 0) {
    context.clip = path;
    context.Wrote(path, "sample clip (made with the ffmpeg CLI)");
  }
  return context.clip;
}

const std::string *RequireDemoClip(DemoContext &context) {
  const std::string &clip = DemoClip(context);
  if (!clip.empty()) return &clip;
  std::printf("   no sample clip\n");
  return nullptr;
}

}  // namespace zktool
