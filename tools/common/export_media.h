// The work of `zk export`, also run by the demo: a file decoded by the
// library's decoder and its pictures and sound encoded again by the library's
// encoder, as an editor renders a timeline: at a constant frame rate, every
// source frame shown at its own time (repeated or dropped to fit the rate),
// turned upright when the source carries a display rotation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zk::tool {

// Work done on each decoded picture before it is encoded: width x height RGBA
// pixels, rows packed, changed in place. Returns false when it failed (the
// picture is encoded all the same, and the failure counted).
using PictureStep = std::function<bool(uint8_t *rgba, int width, int height)>;

struct ExportOptions {
  // The command the messages name ("zk export: ...") and the progress bar's
  // label.
  std::string command = "export";
  std::string in, out;
  bool hevc = false;  // H.265 instead of H.264
  long crf = 23;
  std::string preset = "medium";
  std::string profile;  // empty: the encoder's default
  double scale = 1.0;   // picture scale at decoding
  double fps = 0;       // output frame rate; 0: the source's most common rate
  // FFmpeg's container name (e.g. "mp4", "matroska"); empty: the one the
  // output's extension names.
  std::string format;
  PictureStep each_picture;  // empty: the pictures as decoded
};

// Why `options` cannot be exported as asked, for the command to report as a
// usage error: the output is the input, or its container (by extension or
// --format) cannot hold an H.264/HEVC video and an AAC audio stream. Empty
// when nothing is wrong.
std::string ExportProblem(const ExportOptions &options);

// Prints the summary line "OUT: N frames, ..." on standard output, failures
// ("zk COMMAND: ...") on standard error. The output is written under a
// temporary name and renamed when complete. Returns the exit status: 0, or 1
// when nothing could be exported or a call failed.
int ExportMedia(const ExportOptions &options);

}  // namespace zk::tool
