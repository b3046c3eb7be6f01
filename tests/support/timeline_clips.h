// The clips the timeline tests share: the stream layouts an editor's timeline
// meets (B-frames, HEVC, variable frame rate, open groups of pictures, a start
// offset, an edit list, a damaged packet), generated at test time.
#pragma once

#include <string>

namespace zk::test {

struct TimelineClip {
  const char *name;  // test-name part, e.g. "h264_bframes"
  const char *file;  // fixture file name
  // ffmpeg arguments before the output path; for a derived clip "{in}"
  // stands for the path of the clip named by `from`.
  const char *args;
  const char *from = nullptr;  // derived from this clip (by name)
  bool damage = false;         // one transport-stream packet of a picture dropped
  double damaged_time = -1.0;  // the damaged picture's decode time in seconds
};

extern const TimelineClip kTimelineClips[12];

// The clip of that name (the test fails when there is none).
const TimelineClip &TimelineClipNamed(const std::string &name);

// Makes the clip (and the clip it derives from) once; its path, or "" after
// failing the calling test.
std::string MakeTimelineClip(const TimelineClip &clip);

}  // namespace zk::test
