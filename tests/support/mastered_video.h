// An HDR10 fixture with the stream-level metadata a grading tool writes: the
// mastering display's primaries and luminance and the content light levels,
// which the ffmpeg CLI cannot attach to a stream itself.
#pragma once

#include <string>

namespace zk::test {

// The values written, as ffprobe reads them back.
struct MasteringValues {
  int primaries[3][2] = {{34000, 16000}, {13250, 34500}, {7500, 3000}};  // red, green, blue
  int white_point[2] = {15635, 16450};                                   // over 50000
  int max_luminance = 1000;                                              // cd/m2
  int min_luminance = 50;                                                // over 10000
  unsigned max_content = 1000;
  unsigned max_average = 400;
};

// Fixture `name` (a .mkv): 10-bit HEVC tagged BT.2020 / PQ, remuxed with a
// mastering display and content light levels of MasteringValues; made once
// per build tree. Fails the calling test and returns "" when it cannot be
// made.
std::string MakeMasteredHdr(const std::string &name);

}  // namespace zk::test
