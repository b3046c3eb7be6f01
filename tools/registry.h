// The zk tool's command table and demo-step table. Each command and each demo
// step lives in its own file and adds itself to the table with a macro, so a
// family adds its command without touching any other file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zktool {

// argv[0] is the command name; returns the process exit status.
using CommandFn = int (*)(int argc, char **argv);

struct Command {
  const char *name;
  const char *usage;    // one line of arguments, e.g. "FILE --at SECONDS -o OUT.png"
  const char *summary;  // one sentence
  CommandFn run;
};

bool RegisterCommand(const Command &command);
// Sorted by name.
std::vector<Command> Commands();
const Command *FindCommand(const std::string &name);

// State handed from one demo step to the next.
struct DemoContext {
  std::string out_dir;
  // The sample clip (moving test pattern and a sine tone) the later steps use.
  // Empty until a step makes it; see DemoClip().
  std::string clip;
  // Files written so far: (path, what it is).
  std::vector<std::pair<std::string, std::string>> outputs;

  std::string Path(const std::string &name) const { return out_dir + "/" + name; }
  void Wrote(const std::string &path, const std::string &what) { outputs.emplace_back(path, what); }
};

// Returns 0 on success; anything else marks the step failed (the demo goes on).
using DemoFn = int (*)(DemoContext &context);

struct DemoStep {
  int order;  // steps run in increasing order
  const char *name;
  DemoFn run;
};

bool RegisterDemoStep(const DemoStep &step);
std::vector<DemoStep> DemoSteps();

// The demo's sample clip: the one a step made with the library's encoder, or,
// before that exists, one made with the ffmpeg CLI. Empty if neither works.
const std::string &DemoClip(DemoContext &context);

}  // namespace zktool

#define ZK_TOOL_COMMAND(function, name, usage, summary) \
  static int function(int argc, char **argv);           \
  static const bool function##_registered =             \
      ::zktool::RegisterCommand({name, usage, summary, function})

#define ZK_DEMO_STEP(function, order, name)            \
  static int function(::zktool::DemoContext &context); \
  static const bool function##_registered = ::zktool::RegisterDemoStep({order, name, function})
