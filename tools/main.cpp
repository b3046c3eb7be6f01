// zk: command-line front end of the library. `zk help` lists the commands.
#include <cstdio>
#include <cstring>
#include <string>

#include "registry.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    const zktool::Command *help = zktool::FindCommand("help");
    if (help != nullptr) help->run(argc - 1, argv + 1);
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h") name = "help";
  if (name == "--version") name = "version";
  const zktool::Command *command = zktool::FindCommand(name);
  if (command == nullptr) {
    std::fprintf(stderr, "zk: unknown command '%s' (try 'zk help')\n", argv[1]);
    return 2;
  }
  return command->run(argc - 1, argv + 1);
}
