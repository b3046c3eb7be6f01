#include "registry.h"

#include <cstdio>
#include <cstdlib>

namespace zktool {
namespace {

// "usage: zk NAME FORM" for each of the usage's alternative forms, those
// after the first aligned under it.
std::string UsageLines(const Command &command) {
  const std::string usage = command.error_usage != nullptr ? command.error_usage : command.usage;
  const std::string lead = std::string("zk ") + command.name + (usage.empty() ? "" : " ");
  const std::string prefix = "usage: ";
  std::string lines = prefix + lead;
  int depth = 0;
  for (size_t i = 0; i < usage.size(); ++i) {
    const char c = usage[i];
    if (c == '[' || c == '(') ++depth;
    if (c == ']' || c == ')') --depth;
    if (depth == 0 && usage.compare(i, 3, " | ") == 0) {
      lines += "\n" + std::string(prefix.size(), ' ') + lead;
      i += 2;
      continue;
    }
    lines += c;
  }
  return lines + "\n";
}

}  // namespace

const Command *FindCommand(const std::string &name) {
  return CommandRegistry::Global().Find(
      [&](const Command &command) { return name == command.name; });
}

int UsageError(const char *name, const std::string &before, const std::string &after) {
  const Command *command = FindCommand(name);
  std::fprintf(stderr, "%s%s%s", before.c_str(),
               command != nullptr ? UsageLines(*command).c_str() : "", after.c_str());
  return 2;
}

int UsageProblem(const char *name, const std::string &problem, const std::string &after) {
  return UsageError(name, std::string("zk ") + name + ": " + problem + "\n", after);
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

const std::string *RequireDemoClip(DemoContext &context) {
  const std::string &clip = DemoClip(context);
  if (!clip.empty()) return &clip;
  std::printf("   no sample clip\n");
  return nullptr;
}

}  // namespace zktool
