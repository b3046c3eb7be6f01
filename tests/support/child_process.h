// Running a piece of a test in a child process: for what must not touch the
// test process itself (its standard error, its user's rights).
#pragma once

#include <functional>
#include <string>

namespace zk::test {

struct ChildRun {
  bool ran = false;    // the child was started and exited normally
  int exit_code = -1;  // its exit status
  std::string output;  // what it wrote to the pipe
};

// Forks a child that runs `body` and exits with its result. `body` gets the
// write end of a pipe whose bytes come back in `output`; with `redirect_fd`
// (STDERR_FILENO, say) that descriptor writes into the pipe too.
ChildRun RunInChild(const std::function<int(int pipe_fd)> &body, int redirect_fd = -1);

}  // namespace zk::test
