// How a command ends when a library call fails or is stopped: the library's
// reason on standard error, and Ctrl-C during the tool's long steps.
//
// While an InterruptScope lives, SIGINT
// no longer ends the process at once: it asks the library to stop the long
// call running on each handle the scope watches (zk_cancel), and tells the
// command's own loops (Interrupted()); the command then ends with status 130
// after its temporary files are removed (OutputFile), so no partial file is
// left. A second Ctrl-C ends the process at once, as without the scope.
#pragma once

#include <string>

namespace zk::tool {

class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope &) = delete;
  InterruptScope &operator=(const InterruptScope &) = delete;

  // Makes zk_cancel(handle) part of what Ctrl-C does (a decoder or an
  // encoder handle); a handle watched after the Ctrl-C is cancelled at once.
  void Watch(void *handle);
  void Forget(void *handle);
};

// Whether Ctrl-C came while the scope lived (the last one, once it has
// gone; a new scope starts without).
bool Interrupted();

// The exit status of an interrupted command, after "zk COMMAND: interrupted"
// on standard error.
int InterruptedStatus(const char *command);

// For a library call that failed: the exit status 130 when Ctrl-C stopped it
// (its reason is "cancelled"), else 1 after "zk COMMAND: REASON" (the
// library's reason, zk_last_error, or `reason` when the call ran on another
// thread and its reason was taken there), with "DOING: " in front when given.
int LibraryFailure(const char *command, const std::string &doing = "",
                   const std::string &reason = "");

}  // namespace zk::tool
