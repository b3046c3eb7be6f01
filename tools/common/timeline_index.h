// The frame index of a decoder as the tool shows it: built with a progress
// bar (zk_build_index on a worker thread, zk_index_percentage watched from
// this one), read back through zk_index_entry, summarised and written as CSV.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zk.h"

namespace zk::tool {

struct IndexedFrame {
  double time = 0;
  bool key = false;
};

// Builds the index of `decoder` with a progress bar labelled `label` and
// reads it back. False when it failed, with the library's reason (taken on
// the thread that built) in *reason when given.
bool BuildFrameIndex(zk_decoder *decoder, const std::string &label,
                     std::vector<IndexedFrame> *frames, std::string *reason = nullptr);

struct IndexSummary {
  int32_t frames = 0;
  int32_t key_frames = 0;
  // Frames from one key frame to the next (the last group to the end);
  // frames before the first key frame are not counted in any group.
  int32_t gop_min = 0, gop_median = 0, gop_max = 0;
  bool rate_varies = false;
  // Frame durations (from one frame's time to the next) in seconds.
  double shortest_frame = 0, longest_frame = 0, median_frame = 0;
  // From the first frame's time to the last one's end (the last frame lasts
  // the median duration; a lone frame `lone_frame`).
  double duration = 0;
};

// `lone_frame`: the duration of a video of one frame, which has no step to
// measure (the stream's stated frame step; 0 when unknown).
IndexSummary Summarise(const std::vector<IndexedFrame> &frames, double lone_frame = 0);

// The summary lines of `zk index`; container_duration is what the decoder
// reported at opening (negative: unknown).
void PrintSummary(const IndexSummary &summary, double container_duration);

// "frame,time,key" and one row per frame. False with a reason on standard
// error when the file cannot be written.
bool WriteIndexCsv(const std::string &path, const std::vector<IndexedFrame> &frames);

// The number of the last frame at or before `time` (the first frame for an
// earlier time); -1 for an empty list.
int32_t FrameAtOrBefore(const std::vector<IndexedFrame> &frames, double time);

}  // namespace zk::tool
