// What the tool checks about the files named on its command line before it
// hands them to the library or FFmpeg: that an input can be read (and, when
// not, why), and that an output is not one of the inputs.
#pragma once

#include <string>
#include <vector>

namespace zk::tool {

// Why `path` cannot be read as an input file: "no such file", "is a
// directory", "permission denied", or the system's own words; empty when it
// can be opened for reading (URLs, "scheme://...", are left to FFmpeg), or
// when it is the numbered pattern of an image sequence FFmpeg reads
// ("img%03d.png" with a picture numbered 0 to 4).
std::string InputProblem(const std::string &path);

// InputProblem, and when there is one "zk COMMAND: PATH: PROBLEM" on standard
// error. True when the input can be read.
bool CheckInput(const char *command, const std::string &path);

// True when both paths name one existing file (same device and inode), however
// they are spelt.
bool SameFile(const std::string &a, const std::string &b);

// For a command about to write `output` from `inputs`: when the output is one
// of the inputs, "zk COMMAND: OUTPUT is the input file INPUT; choose another
// output" on standard error and false.
bool CheckOutputIsNotInput(const char *command, const std::string &output,
                           const std::vector<std::string> &inputs);

}  // namespace zk::tool
