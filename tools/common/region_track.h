// Follows a masked region through a span of a video with the library's
// decoder and tracker; shared by `zk track` and the demo's tracking step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zktool {

struct RegionTrackOptions {
  std::string file;
  // width x height x 4 bytes, first byte of each pixel the region (>= 128).
  std::vector<uint8_t> mask;
  int mask_width = 0;
  int mask_height = 0;
  double from = 0;  // reference frame time (seconds)
  double to = 0;    // last frame time tracked
  // Where `from`, `to` and the rows' times count from, in the decoder's clock
  // (the file's start time: see MediaClock).
  double time_origin = 0;
  int mode = 0;
  // Track frame to frame (the previous tracked frame is the reference,
  // with the mask moved along) and compose the motions.
  bool rereference = false;
  int iteration_limit = 50;
  double min_correlation = 0.85;
  std::string csv;          // empty: no CSV
  std::string overlay_dir;  // empty: no overlay pictures
  // With overlay_dir: write only this frame's overlay (-1: every frame).
  int overlay_only = -1;
};

// One tracked frame: the motion from the first reference in the mode's terms.
struct RegionTrackRow {
  double time;
  int32_t result;
  float dx, dy, aux_a, aux_b;
};

// Runs the track; returns false with a message on standard error when the
// file, the sizes or an output cannot be handled.
bool RunRegionTrack(const RegionTrackOptions &options, std::vector<RegionTrackRow> *rows,
                    std::vector<std::string> *written);

// How many rows the tracker reports as tracked (the sum of the results, 1 or 0).
int TrackedFrames(const std::vector<RegionTrackRow> &rows);

// A square mask of side `side` centred on (cx, cy), in the layout above.
std::vector<uint8_t> SquareMask(int width, int height, int cx, int cy, int side);

}  // namespace zktool
