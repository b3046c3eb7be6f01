#include "frame/log_route.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace zk {
namespace {

// Process-wide log state. Relaxed atomics: the values are written before
// other threads use the library (the stderr switch at any time) and read on
// any thread without a lock.
std::atomic<zk_log_callback> g_callback{nullptr};
std::atomic<int32_t> g_level{56};
std::atomic<bool> g_stderr{true};
std::atomic<bool> g_installed{false};

// The line a thread is putting together from the pieces of one message
// (FFmpeg writes some messages in several av_log calls). Per thread, so the
// pieces of two threads never mix and no lock is taken.
constexpr size_t kLineSize = 1024;
struct PendingLine {
  char text[kLineSize];
  size_t length;
  int level;         // the level of the line's first piece
  int print_prefix;  // av_log_format_line2's state: 1 at the start of a line
  bool cut;          // the line outgrew the buffer: drop the rest of it
};
thread_local PendingLine t_line = {{}, 0, 0, 1, false};
// Set while LogWhole logs on this thread.
thread_local bool t_whole = false;

void Deliver(zk_log_callback callback, PendingLine *line) {
  line->text[line->length] = '\0';
  if (callback != nullptr) callback(line->level, line->text);
  line->length = 0;
}

// Adds a formatted piece to the thread's line and hands every line it ends
// to the callback (several when the piece holds several line breaks).
void Append(zk_log_callback callback, int level, const char *piece) {
  PendingLine *line = &t_line;
  while (*piece != '\0') {
    if (line->length == 0 && !line->cut) line->level = level;
    const char *end = std::strchr(piece, '\n');
    const size_t take = end != nullptr ? static_cast<size_t>(end - piece) + 1 : std::strlen(piece);
    if (!line->cut) {
      const size_t room = kLineSize - 1 - line->length;
      const size_t kept = take < room ? take : room;
      std::memcpy(line->text + line->length, piece, kept);
      line->length += kept;
      // A line of more than 1023 characters goes out cut to the first 1023.
      if (kept < take) {
        Deliver(callback, line);
        line->cut = true;
      }
    }
    piece += take;
    if (end != nullptr) {
      if (!line->cut) Deliver(callback, line);
      line->cut = false;
    }
  }
}

void zk_log_hook(void *context, int level, const char *format, va_list args) {
  if (level > g_level.load(std::memory_order_relaxed)) return;

  va_list for_line;
  va_copy(for_line, args);
  if (g_stderr.load(std::memory_order_relaxed))
    av_log_default_callback(context, level, format, args);

  zk_log_callback callback = g_callback.load(std::memory_order_relaxed);
  char piece[kLineSize];
  if (t_whole) {
    // A message of its own: what the thread had begun goes out first, then
    // the message as one line, with or without a line break.
    PendingLine *line = &t_line;
    if (line->length > 0) Deliver(callback, line);
    line->cut = false;
    int prefix = 1;
    av_log_format_line2(context, level, format, for_line, piece, sizeof piece, &prefix);
    va_end(for_line);
    line->print_prefix = 1;
    if (callback != nullptr) callback(level, piece);
    return;
  }
  av_log_format_line2(context, level, format, for_line, piece, sizeof piece, &t_line.print_prefix);
  va_end(for_line);
  Append(callback, level, piece);
}

}  // namespace

void LogWhole(int level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  t_whole = true;
  av_vlog(nullptr, level, format, args);
  t_whole = false;
  va_end(args);
}

void SetLogRoute(zk_log_callback callback, int32_t level) {
  g_callback.store(callback, std::memory_order_relaxed);
  g_level.store(level, std::memory_order_relaxed);
  g_installed.store(true, std::memory_order_relaxed);
  av_log_set_callback(zk_log_hook);
}

void SetLogStderr(bool on) {
  g_stderr.store(on, std::memory_order_relaxed);
  // The hook is installed once; switching afterwards only flips the flag, so
  // it may happen while other threads log.
  if (!g_installed.exchange(true)) av_log_set_callback(zk_log_hook);
}

int32_t SetLogStderrLevel(int32_t level) {
  // The copy to standard error goes through FFmpeg's default output, which
  // keeps to FFmpeg's own level.
  const int32_t before = av_log_get_level();
  av_log_set_level(std::clamp<int32_t>(level, AV_LOG_QUIET, AV_LOG_TRACE));
  return before;
}

}  // namespace zk
