// Demo: `zk export` of the sample clip, decoded with the library's decoder at
// half size and encoded again as H.264 with its sound track.
#include <cstdio>
#include <string>
#include <vector>

#include "registry.h"

ZK_DEMO_STEP(ExportStep, 35, "export: the sample clip again as half-size H.264");

static int ExportStep(zktool::DemoContext &context) {
  const std::string &clip = zktool::DemoClip(context);
  const zktool::Command *export_command = zktool::FindCommand("export");
  if (clip.empty() || export_command == nullptr) {
    std::printf("   no sample clip or export command\n");
    return 1;
  }
  std::string out = context.Path("export-half.mp4");
  std::vector<std::string> words = {"export", clip,       out,         "--codec", "h264", "--scale",
                                    "0.5",    "--preset", "ultrafast", "--crf",   "28"};
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::printf("   zk export %s %s --codec h264 --scale 0.5 --preset ultrafast --crf 28\n",
              clip.c_str(), out.c_str());
  std::fflush(stdout);
  int status = export_command->run(static_cast<int>(words.size()), argv.data());
  if (status == 0) context.Wrote(out, "the sample clip re-encoded by zk export (H.264, half size)");
  return status;
}
