// The contact sheet of `zk thumbs` and the demo: pictures at equal times of
// a video (key-frame pictures, or exact frames through the frame index),
// each labelled with its own time, on one picture.
#pragma once

#include <string>

namespace zk::tool {

struct ContactSheetOptions {
  std::string in;
  std::string out;  // a picture, in the format of its extension
  int count = 12;   // pictures
  int width = 240;  // of each picture, at most the video's own width
  bool exact = false;
  bool quiet = false;  // no summary line on standard output
};

// Valid ranges of the options, for the command's checks.
constexpr int kSheetMinCount = 1, kSheetMaxCount = 100;
constexpr int kSheetMinWidth = 16, kSheetMaxWidth = 4096;

// Writes the sheet, with a progress bar on standard error. Returns the exit
// status: 0, or 1 with a reason on standard error.
int WriteContactSheet(const ContactSheetOptions &options);

}  // namespace zk::tool
