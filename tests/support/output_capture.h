// Captures what the process writes to standard output or standard error
// (file descriptor 1 or 2, C streams and FFmpeg's default log output alike)
// for the life of the capture or until Finish.
#pragma once

#include <cstdio>
#include <string>

namespace zk::test {

class OutputCapture {
 public:
  // `fd` is STDOUT_FILENO or STDERR_FILENO.
  explicit OutputCapture(int fd);
  // Restores the stream if Finish was not called.
  ~OutputCapture();
  OutputCapture(const OutputCapture &) = delete;
  OutputCapture &operator=(const OutputCapture &) = delete;

  // Restores the stream and returns everything written since the capture
  // began; "" when called again.
  std::string Finish();

 private:
  int fd_;
  int saved_ = -1;
  std::FILE *file_ = nullptr;
};

}  // namespace zk::test
