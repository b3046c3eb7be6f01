#include "frame/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace zk {
namespace {

// Per thread, zero-initialised (no constructor runs): the reason and the name
// of the running export.
constexpr size_t kReasonSize = 1024;
thread_local char t_reason[kReasonSize];
thread_local const char *t_call = nullptr;

// True when `message` starts with "<call>:".
bool NamesCall(const char *message, const char *call) {
  const size_t length = std::strlen(call);
  return std::strncmp(message, call, length) == 0 && message[length] == ':';
}

}  // namespace

const char *LastFailure() { return t_reason; }

const char *CurrentCall() { return t_call; }

CallScope::CallScope(const char *call) noexcept : outermost_(t_call == nullptr && call != nullptr) {
  if (outermost_) t_call = call;
}

CallScope::~CallScope() {
  if (outermost_) t_call = nullptr;
}

void ReportFailure(int level, const char *cause, const char *format, ...) {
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

  const char *call = t_call;
  const bool prefix = call != nullptr && !NamesCall(message, call);
  std::snprintf(t_reason, kReasonSize, "%s%s%s%s%s", prefix ? call : "", prefix ? ": " : "",
                message, cause != nullptr ? ": " : "", cause != nullptr ? cause : "");

  if (level != kNoLog) av_vlog(nullptr, level, format, for_log);
  va_end(for_log);
}

Cause Cause::FromAvError(int error) {
  Cause cause;
  // Codes FFmpeg does not know read "Error number N occurred".
  av_strerror(error, cause.text_, sizeof cause.text_);
  return cause;
}

Cause Cause::FromErrno(int error_number) { return FromAvError(AVERROR(error_number)); }

}  // namespace zk
