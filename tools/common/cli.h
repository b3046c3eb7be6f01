// Small argument parser shared by the tool's commands.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zktool {

class Args {
 public:
  // argv[0] is the command name. `valued` lists the options that take a value
  // ("--at", "-o"); `flags` those that do not ("--grey"). Anything else that
  // starts with '-' (and is not a number) is an error.
  Args(int argc, char **argv, const std::vector<std::string> &valued,
       const std::vector<std::string> &flags);

  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }
  const std::vector<std::string> &positional() const { return positional_; }

  bool Has(const std::string &name) const;
  std::string Get(const std::string &name, const std::string &fallback = "") const;
  // Every value given for a repeatable option, in order.
  std::vector<std::string> GetAll(const std::string &name) const;
  // Parses the value as a number; sets error() when it is not one.
  double Number(const std::string &name, double fallback);
  long Integer(const std::string &name, long fallback);
  // "--threads N" of the commands that do heavy work: hands N to
  // zk_set_worker_threads (0 one thread per hardware thread, the default;
  // 1 everything on the calling thread; n at most n). Sets error() and
  // changes nothing for a value that is not an integer of 0 or more.
  void ApplyThreads();

 private:
  std::vector<std::string> positional_;
  std::multimap<std::string, std::string> values_;
  std::string error_;
};

// The option that Args::ApplyThreads reads, for a command's list of valued
// options.
inline const char kThreadsOption[] = "--threads";

// Parses "WxH" (e.g. "640x480"); returns false on anything else.
bool ParseSize(const std::string &text, int *width, int *height);

}  // namespace zktool
