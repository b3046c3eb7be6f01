/*
 * Looks up commands in the global registry and prints their usage: UsageProblem adds the problem
 * line and calls UsageError, which finds the command and formats its forms with UsageLines.
 */
#include "common/command_table.h"

#include <cstdio>

namespace zk::tool {

const Command *FindCommand(const std::string &name) {
  return CommandRegistry::Global().Find(
      [&](const Command &command) { return name == command.name; });
}

std::string UsageLines(const Command &command, bool for_error) {
  const std::string usage =
      for_error && command.error_usage != nullptr ? command.error_usage : command.usage;
  const std::string lead = std::string("zk ") + command.name + (usage.empty() ? "" : " ");
  const std::string prefix = "usage: ";
  std::string lines = prefix + lead;
  // Counts open brackets, so " | " splits forms only at depth 0: "ARGS | --list" gives two lines,
  // "[a | b]" stays on one.
  int depth = 0;
  for (size_t i = 0; i < usage.size(); ++i) {
    const char c = usage[i];
    if (c == '[' || c == '(') ++depth;
    if (c == ']' || c == ')') --depth;
    if (depth == 0 && usage.compare(i, 3, " | ") == 0) {
      lines += "\n" + std::string(prefix.size(), ' ') + lead;
      // With the loop's own increment, this steps over all three characters of the separator.
      i += 2;
      continue;
    }
    lines += c;
  }
  return lines + "\n";
}

int UsageError(const char *name, const std::string &before, const std::string &after) {
  const Command *command = FindCommand(name);
  // An unregistered name still prints the texts before and after, without usage lines.
  std::fprintf(stderr, "%s%s%s", before.c_str(),
               command != nullptr ? UsageLines(*command, true).c_str() : "", after.c_str());
  return 2;
}

int UsageProblem(const char *name, const std::string &problem, const std::string &after) {
  return UsageError(name, std::string("zk ") + name + ": " + problem + "\n", after);
}

}  // namespace zk::tool
