// A progress bar on standard error, drawn only when it is a terminal.
#pragma once

#include <chrono>
#include <string>

namespace zk::tool {

class ProgressBar {
 public:
  // Nothing is drawn during the first `quiet_seconds`, so that short runs
  // stay silent.
  explicit ProgressBar(std::string label, double quiet_seconds = 0);
  ~ProgressBar();  // ends the line if anything was drawn

  // fraction in [0, 1]; `detail` is shown after the bar (e.g. "120/250 frames").
  void Update(double fraction, const std::string &detail = "");
  void Finish();

 private:
  std::string label_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  double quiet_seconds_ = 0;
};

}  // namespace zk::tool
