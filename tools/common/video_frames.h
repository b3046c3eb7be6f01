// The pictures of a decoder's video one after another from a time on, as the
// commands that read video take them: by time (zk_seek_to, zk_next_frame),
// or, for a stream without time stamps (an elementary H.264 or HEVC stream),
// by number through the frame index (zk_frame_at), timed as the index times
// them (the stream's rate from the first frame).
#pragma once

#include <cstdint>

#include "common/media_facts.h"
#include "zk.h"

namespace zk::tool {

class VideoFrames {
 public:
  // `clock` from ProbeMediaClock or ScanVideoFrames (which built the index
  // already; otherwise it is built on the first picture of a stream
  // without time stamps).
  VideoFrames(zk_decoder *decoder, const MediaClock &clock);

  // The first picture at or after `time` (the streams' clock), its time in
  // *out_time; null when there is none (*out_time -1).
  const uint8_t *Seek(double time, double *out_time);
  // The picture after the last one; null at the end.
  const uint8_t *Next(double *out_time);
  // The first picture at or after `time`, decoding on from the last one
  // (`time` not before it).
  const uint8_t *NextAt(double time, double *out_time);

 private:
  bool Index();
  // Frame by number `n` (by_number_), or null past the last.
  const uint8_t *Frame(int32_t n, double *out_time);

  zk_decoder *decoder_;
  bool by_number_;
  int32_t count_;
  int32_t next_ = 0;
};

}  // namespace zk::tool
