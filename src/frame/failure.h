// The reason for the last failure of an export on each thread, as one line of
// text: "which call: what was wrong: the cause". Every failure path records
// it (through ZK_FAIL_IF, ZK_FAIL_IF_CAUSE or ReportFailure, and the export
// barrier of guard.h for an escaped exception); a success never touches it,
// so the text keeps the last failure's reason as errno keeps its code.
#pragma once

#include <climits>
#include <initializer_list>

extern "C" {
#include <libavutil/error.h>
}

namespace zk {

// The level of a failure that records its reason without logging (the
// families whose calls log nothing).
constexpr int kNoLog = INT_MIN;

// The calling thread's reason: never null, empty before the thread's first
// failure. The text stays where it is for the life of the thread; a later
// failure on the thread rewrites it.
const char *LastFailure();

// Logs the message (printf `format`) through av_log at `level`, unless level
// is kNoLog, and records it, without its trailing newline and with
// ": <cause>" appended when `cause` is not null, as the calling thread's
// reason. The reason names the export that is running (the outermost
// CallScope on the thread) in front unless the message already starts with
// that name and a colon. Newlines inside the message become spaces. Inside
// an export the last reason reported becomes the thread's when the export
// ends failing (CallScope::Failed); an export that succeeds after a step
// failed (a fallback took over) leaves the thread's reason as it was.
void ReportFailure(int level, const char *cause, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Whether a failure was reported on this thread since the outermost
// CallScope began: lets a call that ends without a result and without a
// reason of its own give one.
bool FailureReported();

// Why one attempt inside the running call did not succeed, set aside for the
// thread in case the call as a whole fails: a later step may still succeed
// (a fallback), and a success leaves the reason alone. A later note replaces
// it; each outermost CallScope starts without one. Records nothing itself.
void NoteAttempt(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The attempt noted last in the running call ("" when none was).
const char *LastAttempt();

// What the running call's last failed step reported (its reason without the
// call's name), to be the cause of the call's own failure; null when no step
// reported anything. Valid until the next report.
const char *StepReason();

// The name of the first null pointer among `arguments` (a call's pointer
// arguments, in order), or null when there is none: for the reason of a
// refused call.
struct NamedPointer {
  const char *name;
  const void *pointer;
};
const char *FirstNull(std::initializer_list<NamedPointer> arguments);

// Names the export that runs on this thread while the scope lives, for the
// reasons recorded meanwhile, and shows the last of them at its end when the
// export failed. Nested scopes (an export whose work reaches another
// barrier) keep the outermost name and leave the verdict to it.
class CallScope {
 public:
  explicit CallScope(const char *call) noexcept;
  ~CallScope();
  CallScope(const CallScope &) = delete;
  CallScope &operator=(const CallScope &) = delete;

  // The export returns its failure value.
  void Failed() noexcept { failed_ = true; }

 private:
  bool outermost_;
  bool failed_ = false;
};

// The name CallScope gave the running export, or null outside every scope.
const char *CurrentCall();

// A cause in the words of the library that gave it, held for the statement
// that reports it: FFmpeg's text for an AVERROR code (which covers the
// operating system's for AVERROR(errno)), or one worded with its values.
class Cause {
 public:
  static Cause FromAvError(int error);
  static Cause FromErrno(int error_number);
  // A cause worded here (printf `format`), cut to the holder's size.
  static Cause Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
  const char *c_str() const { return text_; }

 private:
  char text_[256] = {};
};

}  // namespace zk

// Check-and-return for export bodies and the family code behind them: when
// `cond` holds, logs the message at `level` (kNoLog: no log line), records it
// as the thread's reason and returns `failure` (left empty in a function that
// returns nothing).
#define ZK_FAIL_IF(cond, failure, level, ...)             \
  do {                                                    \
    if (cond) {                                           \
      ::zk::ReportFailure((level), nullptr, __VA_ARGS__); \
      return failure;                                     \
    }                                                     \
  } while (0)

// The same with the underlying cause (a const char *, e.g.
// zk::Cause::FromAvError(code).c_str()) appended to the reason; the log line
// is the message alone.
#define ZK_FAIL_IF_CAUSE(cond, failure, level, cause, ...) \
  do {                                                     \
    if (cond) {                                            \
      ::zk::ReportFailure((level), (cause), __VA_ARGS__);  \
      return failure;                                      \
    }                                                      \
  } while (0)
