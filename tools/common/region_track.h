// Follows a masked region through a span of a video with the library's
// decoder and tracker; shared by `zk track` and the demo's tracking step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zktool {

// A frame is lost when the tracker's confidence (zk_track_confidence) is below
// this, or not a number. Measured on synthetic views of a textured plane
// (tests/tracking/track_confidence_test.cpp): good tracks score above 0.9
// even with noise and a brightness ramp, while a swapped target, one more
// than half hidden or one moved beyond the tracker's reach scores below 0.75.
constexpr double kLostBelow = 0.8;
inline bool IsLost(double confidence) { return !(confidence >= kLostBelow); }

struct RegionTrackOptions {
  std::string file;
  // width x height x 4 bytes, first byte of each pixel the region (>= 128).
  std::vector<uint8_t> mask;
  int mask_width = 0;
  int mask_height = 0;
  double from = 0;  // reference frame time (seconds)
  double to = 0;    // last frame time tracked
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
