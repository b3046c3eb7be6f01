// A capturing log callback for tests: registers itself with
// zk_set_log_callback and keeps every line it receives.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zk::test {

class LogCapture {
 public:
  // Registers the capture with `threshold`; 32 shows the library's info lines.
  explicit LogCapture(int32_t threshold = 40);
  // Registers a null callback again at threshold -8 (silent).
  ~LogCapture();

  std::vector<std::pair<int32_t, std::string>> Lines() const;
  // True when some captured line at `level` (any level if -1) contains `text`.
  bool Contains(const std::string &text, int32_t level = -1) const;
  // The number of captured lines equal to `line` exactly (level -1: any).
  int Count(const std::string &line, int32_t level = -1) const;
  void Clear();

 private:
  static void Receive(int32_t level, const char *line);
};

}  // namespace zk::test
