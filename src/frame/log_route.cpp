#include "frame/log_route.h"

#include <atomic>
#include <cstdarg>

extern "C" {
#include <libavutil/log.h>
}

namespace zk {
namespace {

// Process-wide log state. Relaxed atomics: the values are written once before
// other threads use the library and read on any thread without a lock.
std::atomic<zk_log_callback> g_callback{nullptr};
std::atomic<int32_t> g_level{56};
// Prefix state for av_log_format_line: 1 at the start of a line. Shared by all
// threads; an interleaving can at worst misplace a context prefix.
std::atomic<int> g_line_start{1};

void zk_log_hook(void *context, int level, const char *format, va_list args) {
  if (level > g_level.load(std::memory_order_relaxed)) return;

  va_list for_line;
  va_copy(for_line, args);
  av_log_default_callback(context, level, format, args);

  char line[1024];
  int line_start = g_line_start.load(std::memory_order_relaxed);
  av_log_format_line(context, level, format, for_line, line, sizeof line, &line_start);
  g_line_start.store(line_start, std::memory_order_relaxed);
  va_end(for_line);

  // A null registration means standard-error output only.
  zk_log_callback callback = g_callback.load(std::memory_order_relaxed);
  if (callback != nullptr) callback(level, line);
}

}  // namespace

void SetLogRoute(zk_log_callback callback, int32_t level) {
  g_callback.store(callback, std::memory_order_relaxed);
  g_level.store(level, std::memory_order_relaxed);
  av_log_set_callback(zk_log_hook);
}

}  // namespace zk
