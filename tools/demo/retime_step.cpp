// Demo: `zk retime` of half a second of the sample clip, four times slower,
// the in-between pictures made from the optical flow and the tone stretched
// with its pitch kept.
#include <cstdio>
#include <string>

#include "common/retime_clip.h"
#include "registry.h"

ZK_DEMO_STEP(RetimeStep, 76,
             "retime: half a second of the clip in slow motion, four times slower") {
  const std::string *clip = zk::tool::RequireDemoClip(context);
  if (clip == nullptr) return 1;
  zk::tool::RetimeOptions options;
  options.in = *clip;
  options.out = context.Path("slow-motion.mp4");
  options.factor = 4;
  options.start = 1;
  options.duration = 0.5;
  options.writer = zk::tool::RetimeWriterDefaults();
  options.writer.preset = "ultrafast";
  std::printf("   zk retime %s %s --factor 4 --start 1 --duration 0.5 --preset ultrafast\n",
              clip->c_str(), options.out.c_str());
  std::fflush(stdout);
  const int status = zk::tool::RetimeClip(options);
  if (status == 0)
    context.Wrote(options.out,
                  "0.5 s of the sample clip four times slower (2 s, flow at half size)");
  return status;
}
