// Two pictures of one video for the tool, decoded by the library's decoder.
#pragma once

#include <string>

#include "common/image_io.h"

namespace zk::tool {

// Splits "VIDEO@T1,T2" (times in seconds) at the last '@'. Returns false when
// the text has no such form.
bool ParseVideoPair(const std::string &text, std::string *video, double *t1, double *t2);

// Decodes the frames at or after t1 and t2 as packed RGB (seeking back when
// t2 < t1); the times count from `origin` in the decoder's clock (the file's
// start, see MediaClock). Prints a reason to standard error and returns false
// on failure.
bool ReadVideoPair(const std::string &video, double t1, double t2, Image *first, Image *second,
                   double origin = 0);

}  // namespace zk::tool
