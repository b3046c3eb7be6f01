/*
 * Forks, runs the body in the child and gathers what it writes to a pipe until the pipe closes,
 * then collects the exit status.
 */
#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

namespace zk::test {

ChildRun RunInChild(const std::function<int(int pipe_fd)> &body, int redirect_fd) {
  ChildRun run;
  int channel[2];
  if (pipe(channel) != 0) return run;
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    return run;
  }
  if (child == 0) {
    close(channel[0]);
    if (redirect_fd >= 0) dup2(channel[1], redirect_fd);
    // _exit skips the exit handlers and stdio buffers inherited from the parent, so buffered
    // output must be flushed by the body.
    _exit(body(channel[1]));
  }
  // While the parent held this end open, read would never see the end of the pipe.
  close(channel[1]);
  char buffer[256];
  ssize_t n;
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, n);
  close(channel[0]);
  int status = 0;
  // Waiting comes after reading, or a child that fills the pipe would block for good. One killed
  // by a signal leaves `ran` false but keeps its output.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return run;
  run.ran = true;
  run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace zk::test
