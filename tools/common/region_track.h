// Follows a masked region through a span of a video with the library's
// decoder and tracker; shared by `zk track` and the demo's tracking step.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zk.h"
#include "zk.hpp"

namespace zk::tool {

// A frame is lost when the tracker's confidence (zk_track_confidence) is below
// this, or not a number. Measured on synthetic views of a textured plane
// (tests/tracking/track_confidence_test.cpp): good tracks score above 0.99
// even with noise and a brightness ramp, while a swapped target, one more
// than half hidden or one moved beyond the tracker's reach scores below 0.77
// (a flat occluder over just over half the region scores about 0.7, the
// square root of the visible share). 0.8 sits between them and leaves room
// for the compression noise of real clips.
constexpr double kLostBelow = 0.8;
inline bool IsLost(double confidence) { return !(confidence >= kLostBelow); }

// The motion models of `zk track`: zk_track's modes (ZK_TRACK_TRANSLATION to
// ZK_TRACK_SCALE) and, the tool's own, the perspective mode of
// zk_track_perspective after them.
using TrackMode = int32_t;
constexpr TrackMode kTrackPerspective = ZK_TRACK_SCALE + 1;

// "translation", "rigid", "similarity", "scale", "perspective", or zk_track's
// mode numbers 0 to 3.
bool ParseTrackMode(const std::string &text, TrackMode *mode);
const char *TrackModeName(TrackMode mode);

struct RegionTrackOptions {
  std::string file;
  // width x height x 4 bytes, first byte of each pixel the region (>= 128).
  std::vector<uint8_t> mask;
  int mask_width = 0;
  int mask_height = 0;
  // Or, when box[2] > 0, the region is the box x, y, w, h (box[0] to box[3]),
  // which must lie inside the video.
  std::array<int, 4> box = {0, 0, 0, 0};
  double from = 0;  // reference frame time (seconds)
  double to = -1;   // last frame time tracked; negative: to the end
  // Where `from`, `to` and the rows' times count from, in the decoder's clock
  // (the file's start time: see MediaClock).
  double time_origin = 0;
  TrackMode mode = ZK_TRACK_TRANSLATION;
  // Track frame to frame (the previous well-tracked frame is the reference,
  // with the mask moved along) and compose the motions.
  bool rereference = false;
  // Stop after the first lost frame.
  bool stop_when_lost = false;
  int iteration_limit = 50;
  double min_correlation = 0.85;
  std::string csv;          // empty: no CSV
  std::string overlay_dir;  // empty: no overlay pictures
  // With overlay_dir: write only these frames' overlays (1 the first frame
  // after the reference; empty: every frame).
  std::vector<int> overlay_only;
};

// One tracked frame: the motion from the first reference.
struct RegionTrackRow {
  double time;
  int32_t result;     // the tracker's result, 1 or 0
  double confidence;  // zk_track_confidence after the call
  bool lost;          // failed, or IsLost(confidence)
  // The motion in the mode's own terms (zk_track's outputs), and as a matrix.
  float dx, dy, aux_a, aux_b;
  Homography motion;  // of a reference pixel (x, y) to the frame
  // Why the library found no motion (zk_last_error after a result of 0), and
  // why it could not rate it (after a confidence that is not a number).
  std::string failure, unrated;
  // What the library logged during the frame, one line each, for the tool's
  // own log.
  std::vector<std::string> messages;
};

// Runs the track; returns false with a message on standard error when the
// file, the sizes or an output cannot be handled. The library's lines of
// each frame are collected into its row (the log callback is the tool's
// during the run).
bool RunRegionTrack(const RegionTrackOptions &options, std::vector<RegionTrackRow> *rows,
                    std::vector<std::string> *written);

// Rows neither failed nor lost.
int TrackedFrames(const std::vector<RegionTrackRow> &rows);

// What happened to a lost frame: the confidence (or why there is none) and,
// when the track failed, the library's reason.
std::string LostReason(const RegionTrackRow &row);

// A square mask of side `side` centred on (cx, cy), in the layout above.
std::vector<uint8_t> SquareMask(int width, int height, int cx, int cy, int side);
// A mask of the box [x, x + w) x [y, y + h), cut to the frame.
std::vector<uint8_t> BoxMask(int width, int height, int x, int y, int w, int h);

}  // namespace zk::tool
