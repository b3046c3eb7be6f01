// zk help: the command table, or one command's usage and options.
#include <cstdio>
#include <string>

#include "common/cli.h"
#include "registry.h"

// Prints the registry's sorted table, or, given a name, runs that command with --help so that its
// own option declarations supply the text. An unknown name returns 2.
ZK_TOOL_COMMAND(RunHelp, "help", "[COMMAND]",
                "List the commands, or show one command's usage and options (as COMMAND --help).") {
  std::string name;
  cli.OptionalPositional("COMMAND", "command to describe", &name);
  if (!cli.Ready()) return cli.status();
  if (!name.empty()) {
    const zk::tool::Command *command = zk::tool::FindCommand(name);
    if (command == nullptr) {
      std::fprintf(stderr, "zk: unknown command '%s' (try 'zk help')\n", name.c_str());
      return 2;
    }
    // Laid out like the arguments of main, with a closing null that the count of 2 leaves out. The
    // option is a local string because the array needs writable characters.
    std::string help = "--help";
    char *arguments[] = {name.data(), help.data(), nullptr};
    return command->run(2, arguments);
  }
  std::printf("usage: zk COMMAND [ARGS...]\n\ncommands:\n");
  for (const zk::tool::Command &command : zk::tool::CommandRegistry::Global().Sorted())
    std::printf("  %-10s %s\n             %s\n", command.name, command.usage, command.summary);
  std::printf("\n'zk COMMAND --help' (or 'zk help COMMAND') describes a command's options.\n");
  return 0;
}
