// The work of `zk export`, also run by the demo: a file decoded by the
// library's decoder and its pictures and sound encoded again by the library's
// encoder.
#pragma once

#include <string>

namespace zktool {

struct ExportOptions {
  std::string in, out;
  bool hevc = false;  // H.265 instead of H.264
  long crf = 23;
  std::string preset = "medium";
  std::string profile;  // empty: the encoder's default
  double scale = 1.0;   // picture scale at decoding
};

// Prints the summary line "OUT: N frames, ..." on standard output, failures
// ("zk export: ...") on standard error. Returns the exit status: 0, or 1 when
// nothing could be exported or a call failed.
int ExportMedia(const ExportOptions &options);

}  // namespace zktool
