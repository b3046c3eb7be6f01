// The log route: every av_log in the process, the library's own and FFmpeg's,
// passes through one hook once the host has registered its callback (or
// switched the copy to standard error). The hook joins the pieces of a
// message per thread and hands the callback whole lines.
#pragma once

#include <cstdint>

#include "zk.h"

namespace zk {

// Installs the hook with the host's callback (null: standard error only) and
// the level above which messages are dropped.
void SetLogRoute(zk_log_callback callback, int32_t level);

// Logs one message of the library's (null context) at `level` that reaches
// the callback as a line of its own although its text has no line break: the
// messages worded so, which the hook would otherwise join with the next one.
void LogWhole(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Turns the copy of every message to standard error (FFmpeg's default output)
// off or back on; installs the hook if it is not yet.
void SetLogStderr(bool on);

// Sets the most verbose level copied to standard error, clamped to
// ZK_LOG_QUIET..ZK_LOG_TRACE; returns the one before.
int32_t SetLogStderrLevel(int32_t level);

}  // namespace zk
