// Demo: `zk export` of the sample clip, decoded with the library's decoder at
// half size and encoded again as H.264 with its sound track.
#include <cstdio>
#include <string>

#include "common/export_media.h"
#include "registry.h"

ZK_DEMO_STEP(ExportStep, 35, "export: the sample clip again as half-size H.264") {
  const std::string *clip = zk::tool::RequireDemoClip(context);
  if (clip == nullptr) return 1;
  zk::tool::ExportOptions options;
  options.in = *clip;
  options.out = context.Path("export-half.mp4");
  options.scale = 0.5;
  options.writer.preset = "ultrafast";
  options.writer.crf = 28;
  std::printf("   zk export %s %s --codec h264 --scale 0.5 --preset ultrafast --crf 28\n",
              clip->c_str(), options.out.c_str());
  std::fflush(stdout);
  int status = zk::tool::ExportMedia(options);
  if (status == 0)
    context.Wrote(options.out, "the sample clip re-encoded by zk export (H.264, half size)");
  return status;
}
