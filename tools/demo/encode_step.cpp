// Demo: the library's encoder makes the demo's sample clip (a moving test
// pattern with a sine tone) that every later step uses.
#include <cstdio>
#include <string>

#include "common/sample_clip.h"
#include "registry.h"

ZK_DEMO_STEP(EncodeStep, 20, "encoder: sample clip (test pattern + tone)") {
  const std::string path = context.Path("sample.mp4");
  zk::tool::SampleClip clip;
  std::string error;
  if (!zk::tool::MakeSampleClip(path, &clip, &error)) {
    std::printf("   %s\n", error.c_str());
    return 1;
  }
  std::printf(
      "   %d pictures of %dx%d at %.0f fps (H.264) and a %.0f Hz tone (AAC, %d-sample blocks)\n",
      clip.frames, clip.width, clip.height, clip.frame_rate, clip.tone_hz, clip.audio_frame_size);
  context.clip = path;
  context.Wrote(path, "sample clip made with the library's encoder");
  return 0;
}
