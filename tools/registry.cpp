#include "registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zktool {
namespace {

// Function-local tables: registration runs during static initialisation of
// other files, in no fixed order.
std::vector<Command> &CommandTable() {
  static std::vector<Command> table;
  return table;
}

std::vector<DemoStep> &DemoTable() {
  static std::vector<DemoStep> table;
  return table;
}

}  // namespace

bool RegisterCommand(const Command &command) {
  CommandTable().push_back(command);
  return true;
}

std::vector<Command> Commands() {
  std::vector<Command> sorted = CommandTable();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command &a, const Command &b) { return std::strcmp(a.name, b.name) < 0; });
  return sorted;
}

const Command *FindCommand(const std::string &name) {
  for (const Command &command : CommandTable())
    if (name == command.name) return &command;
  return nullptr;
}

bool RegisterDemoStep(const DemoStep &step) {
  DemoTable().push_back(step);
  return true;
}

std::vector<DemoStep> DemoSteps() {
  std::vector<DemoStep> sorted = DemoTable();
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const DemoStep &a, const DemoStep &b) { return a.order < b.order; });
  return sorted;
}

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

}  // namespace zktool
