/*
 * Estimates the memory a command may use from what Linux reports under /proc and /sys/fs/cgroup.
 * The machine's figure is read first and the control group's remainder can then only lower it; a
 * source that cannot be read is passed over.
 */
#include "common/memory_budget.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace zk::tool {
namespace {

// A number in a file of the control-group file system; -1 for "max" or none.
int64_t ReadCount(const std::string &path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text == "max") return -1;
  // stoll throws on text that is no number or too large, and both count as no limit.
  try {
    return std::stoll(text);
  } catch (...) {
    return -1;
  }
}

// The process's control-group folder (version 2), or empty.
std::string GroupFolder() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  // The entry "0::/user.slice" gives /sys/fs/cgroup/user.slice.
  while (std::getline(in, line))
    if (line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + line.substr(3);
  return "";
}

}  // namespace

int64_t AvailableMemoryBytes() {
  int64_t available = -1;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes) {
    // Takes the rest of the line, unit included, so that the next read starts at a key.
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") {
      available = kilobytes * 1024;
      break;
    }
  }
  const std::string folder = GroupFolder();
  if (!folder.empty()) {
    const int64_t limit = ReadCount(folder + "/memory.max");
    const int64_t used = ReadCount(folder + "/memory.current");
    if (limit >= 0 && used >= 0) {
      // Usage can stand above the limit; the remainder is then 0, not negative.
      const int64_t left = limit > used ? limit - used : 0;
      if (available < 0 || left < available) available = left;
    }
  }
  return available < 0 ? 0 : available;
}

std::string DescribeBytes(double bytes) {
  char text[32];
  if (bytes >= 1e9)
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  else if (bytes >= 1e6)
    std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
  else
    std::snprintf(text, sizeof text, "%.0f kB", bytes / 1e3);
  return text;
}

}  // namespace zk::tool
