/*
 * Supplies the demo steps with one shared sample clip, made on first need. OpenDemoClip asks
 * RequireDemoClip, which asks DemoClip, and the path is kept in context.clip. While that path is
 * empty, each request tries again to make the clip.
 */
#include "registry.h"

#include <cstdio>

#include "common/sample_clip.h"
#include "zk.h"

namespace zk::tool {

const std::string &DemoClip(DemoContext &context) {
  if (!context.clip.empty()) return context.clip;
  // The encoding step did not make it (or has not run): one more try.
  const std::string path = context.Path("sample.mp4");
  SampleClip clip;
  std::string error;
  if (MakeSampleClip(path, &clip, &error)) {
    // Stored only after success, so a path set here names a finished clip.
    context.clip = path;
    context.Wrote(path, "sample clip made with the library's encoder");
  } else {
    std::printf("   no sample clip: %s\n", error.c_str());
  }
  return context.clip;
}

const std::string *RequireDemoClip(DemoContext &context) {
  const std::string &clip = DemoClip(context);
  if (!clip.empty()) return &clip;
  std::printf("   no sample clip\n");
  return nullptr;
}

DecoderHandle OpenDemoClip(DemoContext &context, float scale, NeededStream needed,
                           DecoderInfo *info) {
  const std::string *clip = RequireDemoClip(context);
  if (clip == nullptr) return nullptr;
  // Set before opening, so the level already holds while the clip is opened.
  zk_set_log_stderr_level(ZK_LOG_ERROR);
  return OpenDemoStream(*clip, scale, needed, info);
}

}  // namespace zk::tool
