// The work of `zk export`, also run by the demo: a file decoded by the
// library's decoder and its pictures and sound encoded again by the library's
// encoder, as an editor renders a timeline: at a constant frame rate, every
// source frame shown at its own time (repeated or dropped to fit the rate),
// turned upright when the source carries a display rotation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/media_writer.h"

namespace zk::tool {

// Work done on each decoded picture before it is encoded: width x height RGB
// pixels, rows packed, changed in place. Returns false when it failed (the
// picture is encoded all the same, and the failure counted).
using PictureStep = std::function<bool(uint8_t *rgb, int width, int height)>;

struct ExportOptions {
  // The command the messages name ("zk export: ...") and the progress bar's
  // label.
  std::string command = "export";
  std::string in, out;
  WriterOptions writer;      // codecs, rate control, --fps, --format
  double scale = 1.0;        // picture scale at decoding
  PictureStep each_picture;  // empty: the pictures as decoded
};

// The defaults of the export's writing options: H.264 crf 23, preset medium.
WriterOptions ExportWriterDefaults();

// Why `options` cannot be exported as asked, for the command to report as a
// usage error: the output is the input, FFmpeg has no container for its
// name, or the library refuses the codecs and container asked for (its
// reason). Empty when nothing is wrong.
std::string ExportProblem(const ExportOptions &options);

// Prints the summary line "OUT: N frames, ..." on standard output, failures
// ("zk COMMAND: ...") on standard error. The output is written under a
// temporary name and renamed when complete. Returns the exit status: 0; 1
// when nothing could be exported or a call failed; 2 when the container
// holds none of the sound codecs for a source with sound.
int ExportMedia(const ExportOptions &options);

}  // namespace zk::tool
