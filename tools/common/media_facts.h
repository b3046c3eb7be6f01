// What the library tells the tool about a media file: its description
// (zk_describe_media) read into plain facts, where its time starts, and the
// video's frame times from the decoder's frame index. The tool opens no media
// file of its own for these.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "zk.h"

namespace zk::tool {

// One stream of the description (the fields the tool uses).
struct StreamFacts {
  int32_t index = -1;
  std::string type;     // "video", "audio", "subtitle", "data", "attachment"
  bool opened = false;  // the stream zk_init_decoder opens for its type
  bool attached_picture = false;
  double start_time = std::numeric_limits<double>::quiet_NaN();  // streams' clock, seconds
  int64_t time_base_num = 0, time_base_den = 0;
  int32_t width = 0, height = 0, rotation = 0;
  int64_t rate_num = 0, rate_den = 0;            // average frame rate
  int64_t base_rate_num = 0, base_rate_den = 0;  // base frame rate
  int64_t bit_rate = 0;                          // 0 when unstated
  int32_t sample_rate = 0;
  std::string pixel_format;  // FFmpeg's name ("yuva444p12le"); empty for sound
};

// Whether FFmpeg's pixel format `name` carries alpha (yuva..., gbrap...,
// rgba, bgra, argb, abgr, ya8, ...).
bool HasAlpha(const std::string &name);

struct MediaFacts {
  // The file's first time stamp in the streams' own clock (0 when unstated).
  double start = 0;
  double duration = -1;  // seconds, -1 when unstated
  std::vector<StreamFacts> streams;

  // Stream `index`, or null.
  const StreamFacts *Stream(int32_t index) const;
  // The stream of `type` the decoder opens: the one chosen with the stream
  // options if given, else the one zk_init_decoder opens; null when none.
  const StreamFacts *Read(const char *type) const;
};

// The description text of `path`; empty (the library's line on standard
// error) when the file cannot be described.
std::string DescriptionText(const std::string &path);

// The description of `path` read into `facts`; false when there is none.
bool DescribeFile(const std::string &path, MediaFacts *facts);

// Where a file's times lie, for the times the tool's users give.
struct MediaClock {
  // The file's first time stamp in the streams' own clock, in seconds: the
  // decoder's frame times minus this count from the start of the file.
  double start = 0;
  // Where the audio stream read's first sample lies, from the start of the
  // file (0 without audio): sample 0 of the loaded track is heard then.
  double audio_start = 0;
  // From ScanVideoFrames only: the most common time from one frame to the
  // next, as frames per second (0 when the video has fewer than two frames),
  // and the end of the last frame from the start of the file.
  double common_rate = 0;
  double video_end = 0;
  // From ScanVideoFrames only: whether the steps between frame times
  // scatter (no one step, give or take a tick or 2%, makes up most of
  // them: jittery time stamps); the rate to write the video at (the common
  // step's, or where they scatter the stream's average, of the even grid
  // that fits its frame times best); and where that grid's first frame lies
  // in the streams' own clock (the first picture, or the fitted grid's
  // start, within half a frame of it).
  bool rate_scatters = false;
  double rate = 0;
  double grid_start = 0;
  // The video stream's start in the streams' own clock (its stated start
  // time, else its first frame's, else the file's), in seconds: the first
  // picture. has_video: the file has a video stream to read.
  double video_start = 0;
  bool has_video = false;
  // The video stream has no time stamps (an elementary stream): the
  // library times its frames through the frame index (TimeUntimedFrames;
  // ScanVideoFrames builds one).
  bool untimed = false;
  long frames = 0;
  // The video stream's time-base unit in seconds (0 when unknown): frame
  // times are whole ticks, so a time within half a tick of a frame's is
  // that frame's (30 fps in Matroska's milliseconds).
  double video_tick = 0;
};

// For a video stream without time stamps (an elementary stream): builds the
// decoder's frame index, through which the library times its frames for
// zk_seek_to and zk_next_frame. Does nothing for other streams; false when
// the index cannot be built.
bool TimeUntimedFrames(zk_decoder *decoder, const std::string &path);

// Reads the file's start times from its description; false when it has none.
bool ProbeMediaClock(const std::string &path, MediaClock *clock);

// ProbeMediaClock, and the frame times of the decoder's video stream from
// its frame index (zk_build_index: the packets are read, nothing decoded;
// the decoder starts again from the beginning afterwards).
bool ScanVideoFrames(zk_decoder *decoder, const std::string &path, MediaClock *clock);

}  // namespace zk::tool
