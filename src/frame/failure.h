// The reason for the last failure of an export on each thread, as one line of
// text: "which call: what was wrong: the cause". Every failure path records
// it (through ZK_FAIL_IF, ZK_FAIL_IF_CAUSE or ReportFailure, and the export
// barrier of guard.h for an escaped exception); a success never touches it,
// so the text keeps the last failure's reason as errno keeps its code.
#pragma once

#include <climits>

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
// that name and a colon. Newlines inside the message become spaces.
void ReportFailure(int level, const char *cause, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Names the export that runs on this thread while the scope lives, for the
// reasons recorded meanwhile. Nested scopes (an export whose work reaches
// another barrier) keep the outermost name.
class CallScope {
 public:
  explicit CallScope(const char *call) noexcept;
  ~CallScope();
  CallScope(const CallScope &) = delete;
  CallScope &operator=(const CallScope &) = delete;

 private:
  bool outermost_;
};

// The name CallScope gave the running export, or null outside every scope.
const char *CurrentCall();

// A cause in the words of the library that gave it, held for the statement
// that reports it: FFmpeg's text for an AVERROR code (which covers the
// operating system's for AVERROR(errno)).
class Cause {
 public:
  static Cause FromAvError(int error);
  static Cause FromErrno(int error_number);
  const char *c_str() const { return text_; }

 private:
  char text_[AV_ERROR_MAX_STRING_SIZE * 2] = {};
};

}  // namespace zk

// Check-and-return for export bodies and the family code behind them: when
// `cond` holds, logs the message at `level` (kNoLog: no log line), records it
// as the thread's reason and returns `failure`.
#define ZK_FAIL_IF(cond, failure, level, ...)             \
  do {                                                    \
    if (cond) {                                           \
      ::zk::ReportFailure((level), nullptr, __VA_ARGS__); \
      return (failure);                                   \
    }                                                     \
  } while (0)

// The same with the underlying cause (a const char *, e.g.
// zk::Cause::FromAvError(code).c_str()) appended to the reason; the log line
// is the message alone.
#define ZK_FAIL_IF_CAUSE(cond, failure, level, cause, ...) \
  do {                                                     \
    if (cond) {                                            \
      ::zk::ReportFailure((level), (cause), __VA_ARGS__);  \
      return (failure);                                    \
    }                                                      \
  } while (0)
