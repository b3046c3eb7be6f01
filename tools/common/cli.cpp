#include "common/cli.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "zk.h"

namespace zktool {
namespace {

bool LooksNumeric(const std::string &text) {
  if (text.size() < 2 || text[0] != '-') return false;
  char *end = nullptr;
  std::strtod(text.c_str(), &end);
  return end != nullptr && *end == '\0';
}

bool Contains(const std::vector<std::string> &names, const std::string &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

Args::Args(int argc, char **argv, const std::vector<std::string> &valued,
           const std::vector<std::string> &flags) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-' && !LooksNumeric(arg)) {
      std::string value;
      bool inline_value = false;
      size_t equals = arg.find('=');
      if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
        value = arg.substr(equals + 1);
        arg = arg.substr(0, equals);
        inline_value = true;
      }
      if (Contains(flags, arg) && !inline_value) {
        values_.emplace(arg, "1");
      } else if (Contains(valued, arg)) {
        if (!inline_value) {
          if (i + 1 >= argc) {
            error_ = "option " + arg + " needs a value";
            return;
          }
          value = argv[++i];
        }
        values_.emplace(arg, value);
      } else {
        error_ = "unknown option " + arg;
        return;
      }
    } else {
      positional_.push_back(arg);
    }
  }
}

bool Args::Has(const std::string &name) const { return values_.count(name) != 0; }

std::string Args::Get(const std::string &name, const std::string &fallback) const {
  auto range = values_.equal_range(name);
  if (range.first == range.second) return fallback;
  return std::prev(range.second)->second;  // the last one given wins
}

std::vector<std::string> Args::GetAll(const std::string &name) const {
  std::vector<std::string> all;
  auto range = values_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) all.push_back(it->second);
  return all;
}

double Args::Number(const std::string &name, double fallback) {
  if (!Has(name)) return fallback;
  std::string text = Get(name);
  char *end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') {
    if (error_.empty()) error_ = "option " + name + " needs a number, not '" + text + "'";
    return fallback;
  }
  return value;
}

long Args::Integer(const std::string &name, long fallback) {
  if (!Has(name)) return fallback;
  std::string text = Get(name);
  char *end = nullptr;
  long value = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0') {
    if (error_.empty()) error_ = "option " + name + " needs an integer, not '" + text + "'";
    return fallback;
  }
  return value;
}

void Args::ApplyThreads() {
  if (!Has(kThreadsOption)) return;
  const long count = Integer(kThreadsOption, 0);
  if (!error_.empty()) return;
  if (count < 0 || count > INT_MAX) {
    error_ = std::string("option ") + kThreadsOption + " needs a count of 0 or more, not '" +
             Get(kThreadsOption) + "'";
    return;
  }
  zk_set_worker_threads(static_cast<int32_t>(count));
}

bool ParseSize(const std::string &text, int *width, int *height) {
  size_t x = text.find('x');
  if (x == std::string::npos) return false;
  char *end = nullptr;
  long w = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + x) return false;
  long h = std::strtol(text.c_str() + x + 1, &end, 10);
  if (*end != '\0' || w <= 0 || h <= 0 || w > 65536 || h > 65536) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace zktool
