// What the tool checks about the files named on its command line before it
// writes: that an output is not one of the inputs. (Why an input cannot be
// read is the library's to say: zk_last_error.)
#pragma once

#include <string>
#include <vector>

namespace zk::tool {

// True when both paths name one existing file (same device and inode), however
// they are spelt.
bool SameFile(const std::string &a, const std::string &b);

// For a command about to write `output` from `inputs`: when the output is one
// of the inputs, "zk COMMAND: OUTPUT is the input file INPUT; choose another
// output" on standard error and false.
bool CheckOutputIsNotInput(const char *command, const std::string &output,
                           const std::vector<std::string> &inputs);

}  // namespace zk::tool
