#include "frame/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace zk {
namespace {

// Per thread, zero-initialised (no constructor runs): the reason zk_last_error
// shows, the one the running export reported (shown only if the export
// fails), the last attempt noted and the name of the running export. One
// object, so that a call finds them all with one look-up of the thread's
// storage (a shared library's thread-locals cost a call each).
constexpr size_t kReasonSize = 1024;
struct ThreadReasons {
  char reason[kReasonSize];
  char pending[kReasonSize];
  char attempt[kReasonSize / 2];
  const char *call;
  bool reported;  // since the outermost CallScope began
};
thread_local ThreadReasons t_state;

// True when `message` starts with "<call>:".
bool NamesCall(const char *message, const char *call) {
  const size_t length = std::strlen(call);
  return std::strncmp(message, call, length) == 0 && message[length] == ':';
}

// Appends `text` to the reason `out` (kReasonSize bytes, `*used` of them
// taken), cut to what fits.
void Append(char *out, size_t *used, const char *text) {
  const size_t taken = strnlen(text, kReasonSize - 1 - *used);
  std::memcpy(out + *used, text, taken);
  *used += taken;
  out[*used] = '\0';
}

}  // namespace

const char *LastFailure() { return t_state.reason; }

const char *CurrentCall() { return t_state.call; }

bool FailureReported() { return t_state.reported; }

CallScope::CallScope(const char *call) noexcept
    : outermost_(t_state.call == nullptr && call != nullptr) {
  if (outermost_) {
    t_state.call = call;
    t_state.attempt[0] = '\0';
    t_state.reported = false;
  }
}

CallScope::~CallScope() {
  if (!outermost_) return;
  t_state.call = nullptr;
  if (failed_ && t_state.reported) std::memcpy(t_state.reason, t_state.pending, kReasonSize);
}

void ReportFailure(int level, const char *cause, const char *format, ...) {
  // The cause may be the reason pending now (StepReason), which is rewritten
  // below.
  char cause_copy[kReasonSize];
  if (cause != nullptr) {
    std::snprintf(cause_copy, sizeof cause_copy, "%s", cause);
    cause = cause_copy;
  }
  char message[kReasonSize];
  va_list args;
  va_start(args, format);
  va_list for_log;
  va_copy(for_log, args);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  // One line: no trailing line break, the inner ones as spaces.
  size_t length = std::strlen(message);
  while (length > 0 && std::strchr("\n\r ", message[length - 1]) != nullptr)
    message[--length] = '\0';
  for (size_t i = 0; i < length; ++i)
    if (message[i] == '\n' || message[i] == '\r') message[i] = ' ';

  // Inside an export the reason waits for the export's end, which shows it
  // if the export fails; outside one it shows at once.
  t_state.reported = true;
  const char *call = t_state.call;
  char *reason = call != nullptr ? t_state.pending : t_state.reason;
  size_t used = 0;
  reason[0] = '\0';
  if (call != nullptr && !NamesCall(message, call)) {
    Append(reason, &used, call);
    Append(reason, &used, ": ");
  }
  Append(reason, &used, message);
  if (cause != nullptr) {
    Append(reason, &used, ": ");
    Append(reason, &used, cause);
  }

  if (level != kNoLog) av_vlog(nullptr, level, format, for_log);
  va_end(for_log);
}

void NoteAttempt(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(t_state.attempt, sizeof t_state.attempt, format, args);
  va_end(args);
}

const char *LastAttempt() { return t_state.attempt; }

const char *StepReason() {
  if (!t_state.reported || t_state.call == nullptr) return nullptr;
  const size_t length = std::strlen(t_state.call);
  const bool named = std::strncmp(t_state.pending, t_state.call, length) == 0 &&
                     std::strncmp(t_state.pending + length, ": ", 2) == 0;
  return named ? t_state.pending + length + 2 : t_state.pending;
}

const char *FirstNull(std::initializer_list<NamedPointer> arguments) {
  for (const NamedPointer &argument : arguments)
    if (argument.pointer == nullptr) return argument.name;
  return nullptr;
}

Cause Cause::FromAvError(int error) {
  Cause cause;
  // Codes FFmpeg does not know read "Error number N occurred".
  av_strerror(error, cause.text_, sizeof cause.text_);
  return cause;
}

Cause Cause::FromErrno(int error_number) { return FromAvError(AVERROR(error_number)); }

Cause Cause::Printf(const char *format, ...) {
  Cause cause;
  va_list args;
  va_start(args, format);
  std::vsnprintf(cause.text_, sizeof cause.text_, format, args);
  va_end(args);
  return cause;
}

}  // namespace zk
