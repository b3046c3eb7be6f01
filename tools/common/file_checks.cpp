#include "common/file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zk::tool {
namespace {

// The first numbers FFmpeg's image sequence reader tries for a pattern
// ("img%03d.png"): 0 to 4, as its start_number_range.
constexpr int kSequenceStarts = 5;

// Whether `path` is a numbered pattern of which a picture exists, as FFmpeg
// reads an image sequence.
bool SequenceExists(const std::string &path) {
  if (path.find('%') == std::string::npos) return false;
  std::string name(path.size() + 32, '\0');
  for (int n = 0; n < kSequenceStarts; ++n) {
    if (av_get_frame_filename2(name.data(), static_cast<int>(name.size()), path.c_str(), n, 0) < 0)
      return false;
    struct stat status;
    if (stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return true;
  }
  return false;
}

}  // namespace

std::string InputProblem(const std::string &path) {
  if (path.find("://") != std::string::npos) return "";
  if (path.empty()) return "no file name given";
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    const int error = errno;
    // An image sequence names its pictures by a pattern.
    if (error == ENOENT && SequenceExists(path)) return "";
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
