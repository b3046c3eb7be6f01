// zk help: the command table, or one command's usage.
#include <cstdio>

#include "registry.h"

ZK_TOOL_COMMAND(RunHelp, "help", "[COMMAND]", "List the commands, or show one command's usage.");

static int RunHelp(int argc, char **argv) {
  if (argc >= 2) {
    const zktool::Command *command = zktool::FindCommand(argv[1]);
    if (command == nullptr) {
      std::fprintf(stderr, "zk: unknown command '%s'\n", argv[1]);
      return 2;
    }
    std::printf("usage: zk %s%s%s\n  %s\n", command->name, *command->usage ? " " : "",
                command->usage, command->summary);
    return 0;
  }
  std::printf("usage: zk COMMAND [ARGS...]\n\ncommands:\n");
  for (const zktool::Command &command : zktool::CommandRegistry::Global().Sorted())
    std::printf("  %-10s %s\n             %s\n", command.name, command.usage, command.summary);
  return 0;
}
