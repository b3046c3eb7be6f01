/*
 * Collects the library's log lines for tests. The callback gets no object pointer, so the lines
 * live in file-level state that all LogCapture objects share: constructing one clears what an
 * earlier one caught, and only one should be live at a time. A mutex guards the list against lines
 * arriving during a read.
 */
#include "support/log_capture.h"

#include "zk.h"

namespace zk::test {
namespace {

std::mutex g_mutex;
std::vector<std::pair<int32_t, std::string>> g_lines;

}  // namespace

LogCapture::LogCapture(int32_t threshold) {
  Clear();
  zk_set_log_callback(&LogCapture::Receive, threshold);
}

LogCapture::~LogCapture() { zk_set_log_callback(nullptr, -8); }

void LogCapture::Receive(int32_t level, const char *line) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The text is copied here, so the list does not depend on the caller's buffer.
  g_lines.emplace_back(level, line);
}

std::vector<std::pair<int32_t, std::string>> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}

bool LogCapture::Contains(const std::string &text, int32_t level) const {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto &line : g_lines)
    if ((level < 0 || line.first == level) && line.second.find(text) != std::string::npos)
      return true;
  return false;
}

int LogCapture::Count(const std::string &text, int32_t level) const {
  std::lock_guard<std::mutex> lock(g_mutex);
  int n = 0;
  for (const auto &line : g_lines)
    if ((level < 0 || line.first == level) && line.second == text) ++n;
  return n;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

}  // namespace zk::test
