/*
 * Follows a masked region through a video and records one row per frame after the reference frame.
 * RunRegionTrack opens the file, settles the mask, hands the reference picture to the tracker and
 * then tracks frame after frame, turning each result into a matrix relative to that first
 * reference. With re-referencing on, each good frame becomes the next reference and the motions
 * are chained, as Similar for the four simpler modes and as Homography for perspective. The rows
 * feed the CSV file and the overlay pictures. The library's log lines reach the current row
 * through a process-wide pointer guarded by a mutex.
 */
#include "common/region_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/image_io.h"
#include "common/media_facts.h"
#include "common/open_media.h"
#include "common/stderr_level.h"
#include "zk.h"

namespace zk::tool {

namespace {

// A motion about the frame centre: p -> A (p - c) + c + t with
// A = [[a, -b], [b, a]].
struct Similar {
  double a = 1, b = 0, tx = 0, ty = 0;

  // The motion `step` after this one.
  Similar Then(const Similar &step) const {
    // The linear parts multiply like complex numbers, and the earlier shift is turned and scaled
    // by the later step. A shift of (10, 0) followed by a quarter turn (a 0, b 1) gives a shift of
    // (0, 10).
    return {step.a * a - step.b * b, step.a * b + step.b * a, step.a * tx - step.b * ty + step.tx,
            step.b * tx + step.a * ty + step.ty};
  }
  Homography ToMatrix(double cx, double cy) const {
    // Row by row, this is A (p - c) + c + t multiplied out, so the centre itself moves by exactly
    // (tx, ty).
    return {a, -b, cx - a * cx + b * cy + tx, b, a, cy - b * cx - a * cy + ty, 0, 0, 1};
  }
};

// The meaning of the aux values depends on the mode: an angle in radians for rigid, otherwise the
// matrix entries with `a` stored as its distance from 1, so an aux_a of 0.02 means 1.02. ToOutputs
// reverses this.
Similar FromOutputs(TrackMode mode, float dx, float dy, float aux_a, float aux_b) {
  switch (mode) {
    case ZK_TRACK_RIGID:
      return {std::cos(aux_a), std::sin(aux_a), dx, dy};
    case ZK_TRACK_SIMILARITY:
    case ZK_TRACK_SCALE:
      return {1.0 + aux_a, aux_b, dx, dy};
    default:
      return {1, 0, dx, dy};
  }
}

// The outputs of a composed motion, in the mode's own terms.
void ToOutputs(TrackMode mode, const Similar &m, RegionTrackRow *row) {
  row->dx = float(m.tx);
  row->dy = float(m.ty);
  switch (mode) {
    case ZK_TRACK_RIGID:
      // atan2 yields an angle within half a turn either way, so a chained rotation that passes
      // half a turn wraps round.
      row->aux_a = float(std::atan2(m.b, m.a));
      row->aux_b = 0;
      break;
    case ZK_TRACK_SIMILARITY:
    case ZK_TRACK_SCALE:
      row->aux_a = float(m.a - 1);
      row->aux_b = float(m.b);
      break;
    default:
      row->aux_a = 0;
      row->aux_b = 1;
  }
}

// The mask moved by `m` (each output pixel takes the mask value under the
// inverse motion, nearest pixel).
std::vector<uint8_t> MoveMask(const std::vector<uint8_t> &mask, int w, int h, const Homography &m) {
  // Pixels that nothing maps to stay 0, outside the region, and a motion that cannot be inverted
  // gives an empty mask. Going from output to source leaves no holes when the region grows.
  std::vector<uint8_t> out(mask.size(), 0);
  Homography back;
  if (!Invert(m, &back)) return out;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      double sx, sy;
      // The range is tested before rounding, so huge or NaN coordinates never reach lround. A
      // value of -0.4 passes and rounds to 0; one just below w may round up to w and is caught by
      // the next test.
      if (!MapPoint(back, c, r, &sx, &sy) || !(sx > -1 && sx < w && sy > -1 && sy < h)) continue;
      const long x = std::lround(sx), y = std::lround(sy);
      if (x >= 0 && x < w && y >= 0 && y < h)
        out[(size_t(r) * w + c) * 4] = mask[(size_t(y) * w + x) * 4];
    }
  return out;
}

// The box of the mask's region pixels: x0, y0, x1, y1 (inclusive); false
// when the mask marks nothing.
bool RegionBox(const std::vector<uint8_t> &mask, int w, int h, int box[4]) {
  // The box starts inside out, so the first region pixel sets all four sides, and box[2] stays -1
  // when there is none.
  box[0] = w;
  box[1] = h;
  box[2] = -1;
  box[3] = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (mask[(size_t(y) * w + x) * 4] >= 128) {
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
      }
  return box[2] >= 0;
}

// Draws a 2 by 2 block with its top left at (x, y), clipping pixel by pixel so that a line along
// the border remains partly visible.
void Plot(std::vector<uint8_t> *rgb, int w, int h, long x, long y, const uint8_t colour[3]) {
  for (long yy = y; yy <= y + 1; ++yy)
    for (long xx = x; xx <= x + 1; ++xx) {
      if (xx < 0 || xx >= w || yy < 0 || yy >= h) continue;
      std::memcpy(&(*rgb)[(size_t(yy) * w + xx) * 3], colour, 3);
    }
}

// Draws the region's box as the motion `m` shows it: green, or red when the
// frame is lost.
void DrawQuadrilateral(const int box[4], const Homography &m, bool lost, int w, int h,
                       std::vector<uint8_t> *rgb) {
  static const uint8_t kGreen[3] = {0, 230, 0}, kRed[3] = {255, 0, 0};
  // The first corner is repeated at the end so that the fourth side closes the outline.
  const double corners[5][2] = {{double(box[0]), double(box[1])},
                                {double(box[2]), double(box[1])},
                                {double(box[2]), double(box[3])},
                                {double(box[0]), double(box[3])},
                                {double(box[0]), double(box[1])}};
  for (int side = 0; side < 4; ++side) {
    const double *p = corners[side], *q = corners[side + 1];
    const double length = std::hypot(q[0] - p[0], q[1] - p[1]);
    // Two steps per source pixel: a side of length 10 takes 20. The minimum of 1 prevents a
    // division by zero when the box is a single pixel wide or high.
    const int steps = std::max(1, static_cast<int>(std::ceil(length * 2)));
    for (int i = 0; i <= steps; ++i) {
      const double t = double(i) / steps;
      double x, y;
      if (!MapPoint(m, p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]), &x, &y)) continue;
      // Points mapped far away, as near a perspective horizon, are dropped before they are rounded
      // to integers.
      if (std::fabs(x) > 1e6 || std::fabs(y) > 1e6) continue;
      Plot(rgb, w, h, std::lround(x), std::lround(y), lost ? kRed : kGreen);
    }
  }
}

// The library's messages while a frame is tracked, one per line. The log
// callback has no context argument, so the collection is the process's.
std::mutex g_messages_lock;
// Null except while a frame is being tracked, so lines that arrive at other times are discarded.
std::vector<std::string> *g_messages = nullptr;

void CollectMessage(int32_t level, const char *line) {
  if (level > ZK_LOG_INFO) return;
  std::lock_guard<std::mutex> hold(g_messages_lock);
  if (g_messages == nullptr) return;
  // The text is copied and its line end trimmed, since the row outlives the callback's buffer.
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!text.empty()) g_messages->push_back(text);
}

// Installs the collector for the run: standard-error output
// keeps warnings and errors only, the info lines (the tracker's) are kept
// for the rows. Restores the level before on destruction.
class MessageCollector {
 public:
  MessageCollector() : level_(ZK_LOG_WARNING) { zk_set_log_callback(CollectMessage, ZK_LOG_INFO); }
  ~MessageCollector() {
    // The target is cleared first, so a line logged before the callback is removed has nowhere to
    // go. `level_` is destroyed after this body and so restores the level last.
    Into(nullptr);
    zk_set_log_callback(nullptr, ZK_LOG_TRACE);
  }
  void Into(std::vector<std::string> *messages) {
    std::lock_guard<std::mutex> hold(g_messages_lock);
    g_messages = messages;
  }

 private:
  StderrLevel level_;
};

}  // namespace

bool ParseTrackMode(const std::string &text, TrackMode *mode) {
  static const char *const kNames[] = {"translation", "rigid", "similarity", "scale",
                                       "perspective"};
  // The mode's value indexes kNames, so the names must stay in the order of the constants. The
  // first four modes are accepted by number as well; perspective only by name.
  for (TrackMode m = ZK_TRACK_TRANSLATION; m <= kTrackPerspective; ++m)
    if (text == kNames[m] || (m <= ZK_TRACK_SCALE && text == std::to_string(m))) {
      *mode = m;
      return true;
    }
  return false;
}

const char *TrackModeName(TrackMode mode) {
  switch (mode) {
    case ZK_TRACK_RIGID:
      return "rigid";
    case ZK_TRACK_SIMILARITY:
      return "similarity";
    case ZK_TRACK_SCALE:
      return "scale";
    case kTrackPerspective:
      return "perspective";
    default:
      return "translation";
  }
}

int TrackedFrames(const std::vector<RegionTrackRow> &rows) {
  int tracked = 0;
  for (const RegionTrackRow &row : rows) tracked += row.lost ? 0 : 1;
  return tracked;
}

std::string LostReason(const RegionTrackRow &row) {
  char text[128];
  // NaN means the tracker gave no rating, so the library's reason is added in place of a
  // comparison with the threshold.
  if (std::isnan(row.confidence))
    std::snprintf(text, sizeof text, "no confidence");
  else
    std::snprintf(text, sizeof text, "confidence %.2f (lost below %.2f)", row.confidence,
                  kLostBelow);
  std::string reason = text;
  if (std::isnan(row.confidence) && !row.unrated.empty()) reason += " (" + row.unrated + ")";
  if (row.result != 1 && !row.failure.empty()) reason += "; " + row.failure;
  return reason;
}

std::vector<uint8_t> SquareMask(int width, int height, int cx, int cy, int side) {
  // An odd side is centred: side 5 about 10 covers 8 to 12. An even side reaches one pixel further
  // to the left and top: side 4 covers 8 to 11.
  return BoxMask(width, height, cx - side / 2, cy - side / 2, side, side);
}

std::vector<uint8_t> BoxMask(int width, int height, int x, int y, int w, int h) {
  std::vector<uint8_t> mask(size_t(width) * height * 4, 0);
  // The box is clipped to the picture; one that lies wholly outside leaves a mask of zeros, which
  // RunRegionTrack refuses as an empty region.
  for (int yy = std::max(0, y); yy < std::min(height, y + h); ++yy)
    for (int xx = std::max(0, x); xx < std::min(width, x + w); ++xx)
      mask[(size_t(yy) * width + xx) * 4] = 255;
  return mask;
}

bool RunRegionTrack(const RegionTrackOptions &options, std::vector<RegionTrackRow> *rows,
                    std::vector<std::string> *written) {
  DecoderInfo info;
  OpenFailure failure;
  // A video without sound is ordinary: the decoder's warning that it found
  // none is not shown.
  DecoderHandle decoder = OpenQuietly(options.file, 1.0f, NeededStream::kVideo, &info, &failure);
  const int32_t width = info.width, height = info.height;
  if (!decoder) {
    SayOpenFailure("track", options.file, NeededStream::kVideo, failure);
    return false;
  }
  std::vector<uint8_t> mask = options.mask;
  // A positive box width means that a box was given, and it takes the place of the mask. It can be
  // checked only now that the video's size is known.
  if (options.box[2] > 0) {
    const auto &b = options.box;
    // The far edges may touch the border: in a video 1920 wide, x 1900 with width 20 fits, and
    // width 21 does not.
    if (b[0] < 0 || b[1] < 0 || b[3] <= 0 || b[0] + b[2] > width || b[1] + b[3] > height) {
      std::fprintf(stderr, "zk track: --box %d,%d,%d,%d reaches outside the %dx%d video\n", b[0],
                   b[1], b[2], b[3], width, height);
      return false;
    }
    mask = BoxMask(width, height, b[0], b[1], b[2], b[3]);
  } else if (width != options.mask_width || height != options.mask_height) {
    std::fprintf(stderr, "zk track: mask is %dx%d but the video is %dx%d\n", options.mask_width,
                 options.mask_height, width, height);
    return false;
  }
  int box[4];
  if (!RegionBox(mask, width, height, box)) {
    std::fprintf(stderr, "zk track: the region is empty (no mask pixel of 128 or more)\n");
    return false;
  }
  TrackerHandle tracker(
      zk_init_tracker(width, height, options.iteration_limit, options.min_correlation));
  if (!tracker) std::fprintf(stderr, "zk track: %s\n", zk_last_error());
  FILE *csv = nullptr;
  if (!options.csv.empty()) {
    csv = std::fopen(options.csv.c_str(), "w");
    if (!csv) std::fprintf(stderr, "zk track: cannot write %s\n", options.csv.c_str());
  }
  // Failures from here on are gathered in `ok` instead of returning, so that the CSV file is still
  // closed at the end.
  bool ok = tracker && (options.csv.empty() || csv != nullptr);
  const size_t frame_bytes = size_t(width) * height * 3;
  const bool perspective = options.mode == kTrackPerspective;
  const double cx = width / 2, cy = height / 2;
  double time = -1;
  TimeUntimedFrames(decoder.get(), options.file);
  // `from` counts from the start of the file while the decoder uses its own time stamps: 2 s with
  // an origin of 1.4 seeks to 3.4. The rows subtract the origin again.
  const uint8_t *picture =
      ok ? zk_seek_to(decoder.get(), options.from + options.time_origin, &time) : nullptr;
  if (ok && picture == nullptr) {
    std::fprintf(stderr, "zk track: no frame at %.3f s from the start of the file in %s: %s\n",
                 options.from, options.file.c_str(), zk_last_error());
    ok = false;
  }
  MessageCollector collector;
  if (ok) {
    zk_begin_track(tracker.get(), picture);
    if (csv)
      std::fprintf(csv, perspective ? "time,result,h0,h1,h2,h3,h4,h5,h6,h7,h8,confidence\n"
                                    : "time,result,dx,dy,aux_a,aux_b,confidence\n");
    // Each moved mask is made from this first one, not from the mask before it, so rounding to
    // whole pixels does not build up over the frames.
    const std::vector<uint8_t> first_mask = mask;
    std::vector<uint8_t> frame;
    const Homography identity = IdentityHomography();
    Similar total, at_reference;           // first reference -> current / current reference frame
    Homography h_at_reference = identity;  // the same for the perspective mode
    Homography h_last_good = identity;     // start of the next perspective call on one reference
    int index = 0;
    while (true) {
      picture = zk_next_frame(decoder.get(), ZK_TIME_NEXT, 0, &time);
      // A negative `to` reads on to the end of the video; the small margin keeps a frame whose
      // time equals the limit but for rounding.
      if (picture == nullptr || (options.to >= 0 && time > options.to + options.time_origin + 1e-9))
        break;
      ++index;
      RegionTrackRow row{};
      row.time = time - options.time_origin;
      collector.Into(&row.messages);
      float out[4] = {0, 0, 0, 0};
      Homography step = identity;
      if (perspective) {
        // On a fixed reference the motion grows with time, so the search starts from the last good
        // result. With re-referencing each step is small and starts from the identity.
        if (!options.rereference) step = h_last_good;
        row.result = zk_track_perspective(tracker.get(), picture, mask.data(), step.data());
      } else {
        row.result = zk_track(tracker.get(), picture, mask.data(), options.mode, &out[0], &out[1],
                              &out[2], &out[3]);
      }
      // The error text is fetched before the confidence call, which could replace it.
      if (row.result != 1) row.failure = zk_last_error();
      row.confidence = zk_track_confidence(tracker.get());
      if (std::isnan(row.confidence)) row.unrated = zk_last_error();
      // The collector must let go of this row's messages before the row is moved into `rows` or
      // goes out of scope.
      collector.Into(nullptr);
      row.lost = row.result != 1 || IsLost(row.confidence);

      if (perspective) {
        // The motion up to the current reference applies first and the new step after it, giving
        // the motion from the first reference.
        row.motion = options.rereference ? Compose(step, h_at_reference) : step;
        // A lost frame changes neither the reference nor the mask nor the starting point, so the
        // next frame is tried again from the last good one.
        if (!row.lost) {
          h_last_good = step;
          if (options.rereference) {
            h_at_reference = row.motion;
            zk_begin_track(tracker.get(), picture);
            mask = MoveMask(first_mask, width, height, h_at_reference);
          }
        }
      } else {
        const Similar step_motion = FromOutputs(options.mode, out[0], out[1], out[2], out[3]);
        if (options.rereference) {
          // The total is recorded for a lost frame too, but only a good one becomes the reference.
          // With the reference already at dx 12 and a step of 3, a translation row reads 15.
          total = at_reference.Then(step_motion);
          if (!row.lost) {
            at_reference = total;
            zk_begin_track(tracker.get(), picture);
            mask = MoveMask(first_mask, width, height, at_reference.ToMatrix(cx, cy));
          }
          ToOutputs(options.mode, total, &row);
        } else {
          total = step_motion;
          // With one fixed reference the outputs already describe the whole motion, so they are
          // stored unchanged.
          row.dx = out[0];
          row.dy = out[1];
          row.aux_a = out[2];
          row.aux_b = out[3];
        }
        row.motion = total.ToMatrix(cx, cy);
      }

      if (csv) {
        if (perspective) {
          std::fprintf(csv, "%.6f,%d", row.time, row.result);
          for (double v : row.motion) std::fprintf(csv, ",%.9g", v);
          std::fprintf(csv, ",%.6f\n", row.confidence);
        } else {
          std::fprintf(csv, "%.6f,%d,%.6f,%.6f,%.6f,%.6f,%.6f\n", row.time, row.result, row.dx,
                       row.dy, row.aux_a, row.aux_b, row.confidence);
        }
      }
      // Stopping is decided here but carried out after the overlay and the row, so the lost frame
      // itself is still recorded.
      const bool stop = options.stop_when_lost && row.lost;
      // An empty overlay_only selects each tracked frame. Index 1 is the first frame after the
      // reference, written as track_00001.png.
      if (!options.overlay_dir.empty() &&
          (options.overlay_only.empty() ||
           std::find(options.overlay_only.begin(), options.overlay_only.end(), index) !=
               options.overlay_only.end())) {
        // The outline goes onto a copy, as the decoder's picture is read-only here.
        frame.assign(picture, picture + frame_bytes);
        DrawQuadrilateral(box, row.motion, row.lost, width, height, &frame);
        char name[64];
        std::snprintf(name, sizeof name, "/track_%05d.png", index);
        const std::string path = options.overlay_dir + name;
        if (!WritePng(path, frame.data(), width, height, PixelLayout::kRgb24)) {
          // The frame was tracked even though its picture could not be written, so its row is kept
          // before the run ends as failed.
          rows->push_back(std::move(row));
          ok = false;
          break;
        }
        written->push_back(path);
      }
      rows->push_back(std::move(row));
      if (stop) break;
    }
  }
  if (csv) {
    // Buffered output may be written only at closing, so a full disk can first show up here. The
    // CSV is listed as written only when the whole run succeeded.
    if (std::fclose(csv) != 0) ok = false;
    if (ok) written->push_back(options.csv);
  }
  return ok;
}

}  // namespace zk::tool
