// zk: command-line front end of the library. `zk help` lists the commands.
#include <cstdio>
#include <exception>
#include <string>

#include "registry.h"

int main(int argc, char **argv) {
  try {
    if (argc < 2) {
      const zk::tool::Command *help = zk::tool::FindCommand("help");
      // Shows the help, yet the status is 2, as for an unknown command, because nothing was asked
      // for.
      if (help != nullptr) help->run(argc - 1, argv + 1);
      return 2;
    }
    std::string name = argv[1];
    // Only the lookup name is rewritten. argv[1] keeps what the user typed, for the message below
    // and for the command itself.
    if (name == "--help" || name == "-h") name = "help";
    if (name == "--version") name = "version";
    const zk::tool::Command *command = zk::tool::FindCommand(name);
    if (command == nullptr) {
      std::fprintf(stderr, "zk: unknown command '%s' (try 'zk help')\n", argv[1]);
      return 2;
    }
    // Dropping the program name makes the command's own word its argv[0].
    return command->run(argc - 1, argv + 1);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "zk: %s\n", error.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "zk: an unexpected error stopped the command\n");
    return 1;
  }
}
