// A file the tool writes under a temporary name beside its target and renames
// onto the target once it is complete, so that a failed or interrupted
// command leaves neither a partial file nor a damaged earlier one behind.
#pragma once

#include <string>
#include <vector>

namespace zk::tool {

class OutputFile {
 public:
  // The temporary name lies in the target's folder and ends in `extension`
  // (by default the target's own, so that a format chosen from the name is
  // the target's).
  explicit OutputFile(std::string target, const std::string &extension = "");
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  // Removes the temporary file unless it was committed.
  ~OutputFile();

  const std::string &target() const { return target_; }
  // Where the writer writes.
  const std::string &path() const { return temporary_; }

  // Why the target cannot be written (its folder missing or not writable, or
  // the target a directory); empty when it can.
  std::string Problem() const;

  // Renames the temporary file onto the target. False, with "zk COMMAND:
  // cannot write TARGET: REASON" on standard error and the temporary file
  // removed, when that fails.
  bool Commit(const char *command);

 private:
  std::string target_, temporary_;
  int slot_ = -1;  // in the table the signal handler empties
  bool committed_ = false;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files in progress
// before they end the process (done by the first OutputFile; a handler that
// takes SIGINT over for a while, InterruptScope, installs it first so that it
// can hand SIGINT back to it).
void InstallTemporaryRemoval();

// OutputFile::Problem with the message "zk COMMAND: cannot write TARGET:
// PROBLEM" on standard error; true when there is none.
bool CheckWritable(const char *command, const OutputFile &file);

// The checks of a command about to write `file` from `inputs`:
// CheckOutputIsNotInput on its target, then CheckWritable. Returns the exit
// status to stop with (2 when the target is an input, 1 when it cannot be
// written), or 0 when the command may go on.
int CheckOutput(const char *command, const OutputFile &file,
                const std::vector<std::string> &inputs);

}  // namespace zk::tool
