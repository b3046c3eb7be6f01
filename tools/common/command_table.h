// The zk tool's command table: each command lives in its own file and adds
// itself with ZK_TOOL_COMMAND (registry.h). The table, and the usage lines
// printed from it, live here so that the shared option parser (cli.h) can
// show a command's usage without knowing the tool's other parts.
#pragma once

#include <cstring>
#include <string>

#include "common/registry_table.h"

namespace zk::tool {

// argv[0] is the command name; returns the process exit status.
using CommandFn = int (*)(int argc, char **argv);

struct Command {
  CommandFn run;
  const char *name;
  // One line of arguments, e.g. "FILE --at SECONDS -o OUT.png". Alternative
  // forms are separated by " | " outside brackets ("ARGS | --list"); a usage
  // error shows them one form a line.
  const char *usage;
  const char *summary;  // one sentence
  // The arguments as a usage error shows them where that is a shorter or
  // other wording than `usage`; null: `usage`.
  const char *error_usage = nullptr;
};

struct CommandByName {
  bool operator()(const Command &a, const Command &b) const {
    return std::strcmp(a.name, b.name) < 0;
  }
};
// Sorted() lists the commands by name.
using CommandRegistry = Registry<Command, CommandByName>;

const Command *FindCommand(const std::string &name);

// "usage: zk NAME FORM" for each of the usage's alternative forms (`usage`,
// or `error_usage` when `for_error` and it is set), one a line.
std::string UsageLines(const Command &command, bool for_error = false);

// The usage error of command `name`, printed on standard error: `before`,
// the line(s) "usage: zk NAME ARGS", then `after`. Returns 2, the exit status
// of a usage error.
int UsageError(const char *name, const std::string &before = "", const std::string &after = "");
// UsageError after the line "zk NAME: PROBLEM".
int UsageProblem(const char *name, const std::string &problem, const std::string &after = "");

}  // namespace zk::tool
