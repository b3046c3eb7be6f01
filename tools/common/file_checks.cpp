#include "common/file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zk::tool {

std::string InputProblem(const std::string &path) {
  if (path.find("://") != std::string::npos) return "";
  if (path.empty()) return "no file name given";
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    const int error = errno;
    if (error == ENOENT) return "no such file";
    if (error == EACCES || error == EPERM) return "permission denied";
    if (error == EISDIR) return "is a directory";
    return std::strerror(error);
  }
  struct stat status;
  const bool known = fstat(descriptor, &status) == 0;
  close(descriptor);
  if (known && S_ISDIR(status.st_mode)) return "is a directory";
  return "";
}

bool CheckInput(const char *command, const std::string &path) {
  const std::string problem = InputProblem(path);
  if (problem.empty()) return true;
  std::fprintf(stderr, "zk %s: %s: %s\n", command, path.c_str(), problem.c_str());
  return false;
}

bool SameFile(const std::string &a, const std::string &b) {
  struct stat first, second;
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
