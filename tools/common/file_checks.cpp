/*
 * Compares files by identity, not by spelling, so a relative path or a link that leads to an input
 * is still recognised as that input.
 */
#include "common/file_checks.h"

#include <sys/stat.h>

#include <cstdio>

namespace zk::tool {

bool SameFile(const std::string &a, const std::string &b) {
  struct stat first, second;
  // A path that stat cannot reach counts as different, so an output that does not exist yet
  // passes.
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool CheckOutputIsNotInput(const char *command, const std::string &output,
                           const std::vector<std::string> &inputs) {
  for (const std::string &input : inputs) {
    if (!SameFile(output, input)) continue;
    std::fprintf(stderr, "zk %s: %s is the input file %s; choose another output\n", command,
                 output.c_str(), input.c_str());
    return false;
  }
  return true;
}

}  // namespace zk::tool
