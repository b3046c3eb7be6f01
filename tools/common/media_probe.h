// What the tool reads about a media file's clock with libavformat, beside
// what the library's decoder reports: where the file's time starts, and the
// video's frame times.
#pragma once

#include <string>

namespace zk::tool {

struct MediaClock {
  // The file's first time stamp in the streams' own clock, in seconds: the
  // decoder's frame times minus this count from the start of the file.
  double start = 0;
  // Where the best audio stream's first sample lies, from the start of the
  // file (0 without audio): sample 0 of the loaded track is heard then.
  double audio_start = 0;
  // From ScanVideoFrames only: the most common time from one frame to the
  // next, as frames per second (0 when the video has fewer than two frames),
  // and the end of the last frame from the start of the file.
  double common_rate = 0;
  double video_end = 0;
  // The video stream's start in the streams' own clock (its stated start
  // time, else its first frame's), in seconds: the first picture.
  double video_start = 0;
  long frames = 0;
};

// Reads the file's start time; false when libavformat cannot open it.
bool ProbeMediaClock(const std::string &path, MediaClock *clock);

// ProbeMediaClock, and reads every packet of the best video stream (without
// decoding) for the frame times.
bool ScanVideoFrames(const std::string &path, MediaClock *clock);

}  // namespace zk::tool
