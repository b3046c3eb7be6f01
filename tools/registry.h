// The zk tool's command table (common/command_table.h) and demo-step table.
// Each command and each demo step lives in its own file and adds itself to its
// table with a macro, so a family adds its command without touching any other
// file.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/cli.h"
#include "common/command_table.h"
#include "common/open_media.h"
#include "common/registry_table.h"

namespace zk::tool {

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
  DemoFn run;
  int order;  // steps run in increasing order
  const char *name;
};

struct DemoStepByOrder {
  bool operator()(const DemoStep &a, const DemoStep &b) const { return a.order < b.order; }
};
// Sorted() lists the steps by order, steps of one order as registered.
using DemoStepRegistry = Registry<DemoStep, DemoStepByOrder>;

// The demo's sample clip: the one the encoding step made with the library's
// encoder, or, when there is none yet, one made now the same way. Empty if
// that fails.
const std::string &DemoClip(DemoContext &context);

// DemoClip for a step that cannot go on without it: null, with the step's
// line "   no sample clip", when there is none.
const std::string *RequireDemoClip(DemoContext &context);

// The opening of a step that decodes the sample clip (context.clip):
// RequireDemoClip, the library's messages from error level only, and the clip
// opened with pictures scaled by `scale` and the `needed` stream
// (OpenDemoStream). Null, with the step's line saying why, when that fails.
DecoderHandle OpenDemoClip(DemoContext &context, float scale, NeededStream needed,
                           DecoderInfo *info);

}  // namespace zk::tool

// ZK_TOOL_COMMAND(function, name, usage, summary[, error_usage]) { BODY }
// registers command `name`; BODY is `static int function(zk::tool::CommandLine
// &cli)`, run with the command line made from the arguments, its result the
// exit status.
#define ZK_TOOL_COMMAND(function, name, ...)                                           \
  static int function(::zk::tool::CommandLine &cli);                                   \
  static int function##_line(int argc, char **argv) {                                  \
    ::zk::tool::CommandLine cli(name, argc, argv);                                     \
    return function(cli);                                                              \
  }                                                                                    \
  static const bool function##_registered =                                            \
      ::zk::tool::CommandRegistry::Global().Add({function##_line, name, __VA_ARGS__}); \
  static int function(::zk::tool::CommandLine &cli)

// ZK_DEMO_STEP(function, order, name) { BODY }: BODY is `static int
// function(zk::tool::DemoContext &context)`, the demo's step `name`.
#define ZK_DEMO_STEP(function, ...)                                        \
  static int function(::zk::tool::DemoContext &context);                   \
  static const bool function##_registered =                                \
      ::zk::tool::DemoStepRegistry::Global().Add({function, __VA_ARGS__}); \
  static int function(::zk::tool::DemoContext &context)
