#include "common/region_track.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/decoder_open.h"
#include "common/image_io.h"
#include "zk.h"

namespace zktool {

namespace {

// A motion about the frame centre: p -> A (p - c) + c + t with
// A = [[a, -b], [b, a]].
struct Similar {
  double a = 1, b = 0, tx = 0, ty = 0;

  // Where the reference pixel (x, y) lands.
  void Apply(double cx, double cy, double x, double y, double *ox, double *oy) const {
    *ox = cx + a * (x - cx) - b * (y - cy) + tx;
    *oy = cy + b * (x - cx) + a * (y - cy) + ty;
  }
  // The motion `step` after this one.
  Similar Then(const Similar &step) const {
    return {step.a * a - step.b * b, step.a * b + step.b * a, step.a * tx - step.b * ty + step.tx,
            step.b * tx + step.a * ty + step.ty};
  }
};

Similar FromOutputs(int mode, float dx, float dy, float aux_a, float aux_b) {
  switch (mode) {
    case 1:
      return {std::cos(aux_a), std::sin(aux_a), dx, dy};
    case 2:
    case 3:
      return {1.0 + aux_a, aux_b, dx, dy};
    default:
      return {1, 0, dx, dy};
  }
}

// The CSV columns of a composed motion, in the mode's own terms.
RegionTrackRow ToRow(int mode, double time, int32_t result, const Similar &m) {
  switch (mode) {
    case 1:
      return {time, result, float(m.tx), float(m.ty), float(std::atan2(m.b, m.a)), 0};
    case 2:
    case 3:
      return {time, result, float(m.tx), float(m.ty), float(m.a - 1), float(m.b)};
    default:
      return {time, result, float(m.tx), float(m.ty), 0, 1};
  }
}

// The mask moved by `m` (each output pixel takes the mask value under the
// inverse motion, nearest pixel).
std::vector<uint8_t> MoveMask(const std::vector<uint8_t> &mask, int w, int h, const Similar &m) {
  std::vector<uint8_t> out(mask.size(), 0);
  const double cx = w / 2, cy = h / 2, det = m.a * m.a + m.b * m.b;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const double qx = c - m.tx - cx, qy = r - m.ty - cy;
      const long x = std::lround(cx + (m.a * qx + m.b * qy) / det);
      const long y = std::lround(cy + (-m.b * qx + m.a * qy) / det);
      if (x >= 0 && x < w && y >= 0 && y < h)
        out[(size_t(r) * w + c) * 4] = mask[(size_t(y) * w + x) * 4];
    }
  return out;
}

bool Inside(const std::vector<uint8_t> &mask, int w, int h, int x, int y) {
  return x >= 0 && x < w && y >= 0 && y < h && mask[(size_t(y) * w + x) * 4] >= 128;
}

// Draws the outline of the first mask, moved by `m`, in red on the frame.
void DrawOutline(const std::vector<uint8_t> &mask, int w, int h, const Similar &m,
                 std::vector<uint8_t> *rgb) {
  const double cx = w / 2, cy = h / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!Inside(mask, w, h, x, y)) continue;
      if (Inside(mask, w, h, x - 1, y) && Inside(mask, w, h, x + 1, y) &&
          Inside(mask, w, h, x, y - 1) && Inside(mask, w, h, x, y + 1))
        continue;
      double ox, oy;
      m.Apply(cx, cy, x, y, &ox, &oy);
      const long px = std::lround(ox), py = std::lround(oy);
      for (long yy = py; yy <= py + 1; ++yy)
        for (long xx = px; xx <= px + 1; ++xx) {
          if (xx < 0 || xx >= w || yy < 0 || yy >= h) continue;
          uint8_t *p = &(*rgb)[(size_t(yy) * w + xx) * 3];
          p[0] = 255;
          p[1] = 0;
          p[2] = 0;
        }
    }
}

}  // namespace

int TrackedFrames(const std::vector<RegionTrackRow> &rows) {
  int tracked = 0;
  for (const RegionTrackRow &row : rows) tracked += row.result;
  return tracked;
}

std::vector<uint8_t> SquareMask(int width, int height, int cx, int cy, int side) {
  std::vector<uint8_t> mask(size_t(width) * height * 4, 0);
  for (int y = cy - side / 2; y < cy - side / 2 + side; ++y)
    for (int x = cx - side / 2; x < cx - side / 2 + side; ++x)
      if (x >= 0 && x < width && y >= 0 && y < height) mask[(size_t(y) * width + x) * 4] = 255;
  return mask;
}

bool RunRegionTrack(const RegionTrackOptions &options, std::vector<RegionTrackRow> *rows,
                    std::vector<std::string> *written) {
  DecoderInfo info;
  OpenFailure failure;
  DecoderHandle decoder = OpenWithStream(options.file, 1.0f, NeededStream::kVideo, &info, &failure);
  const int32_t width = info.width, height = info.height;
  if (!decoder) {
    std::fprintf(stderr, "zk track: cannot decode video from %s\n", options.file.c_str());
    return false;
  }
  if (width != options.mask_width || height != options.mask_height) {
    std::fprintf(stderr, "zk track: mask is %dx%d but the video is %dx%d\n", options.mask_width,
                 options.mask_height, width, height);
    return false;
  }
  TrackerHandle tracker(
      zk_init_tracker(width, height, options.iteration_limit, options.min_correlation));
  FILE *csv = nullptr;
  if (!options.csv.empty()) {
    csv = std::fopen(options.csv.c_str(), "w");
    if (!csv) std::fprintf(stderr, "zk track: cannot write %s\n", options.csv.c_str());
  }
  bool ok = tracker && (options.csv.empty() || csv != nullptr);
  const size_t frame_bytes = size_t(width) * height * 3;
  double time = -1;
  const uint8_t *picture =
      ok ? zk_seek_to(decoder.get(), options.from + options.time_origin, &time) : nullptr;
  if (ok && picture == nullptr) {
    std::fprintf(stderr, "zk track: no frame at %.3f s in %s\n", options.from,
                 options.file.c_str());
    ok = false;
  }
  if (ok) {
    zk_begin_track(tracker.get(), picture);
    if (csv) std::fprintf(csv, "time,result,dx,dy,aux_a,aux_b\n");
    std::vector<uint8_t> mask = options.mask, frame;
    Similar total;         // first reference -> current frame
    Similar at_reference;  // first reference -> the current reference frame
    int index = 0;
    while (true) {
      picture = zk_next_frame(decoder.get(), -1, 0, &time);
      if (picture == nullptr || time > options.to + options.time_origin + 1e-9) break;
      const double shown = time - options.time_origin;
      ++index;
      float out[4] = {0, 0, 0, 0};
      const int32_t result = zk_track(tracker.get(), picture, mask.data(), options.mode, &out[0],
                                      &out[1], &out[2], &out[3]);
      RegionTrackRow row;
      if (options.rereference) {
        if (result == 1) {
          total = at_reference.Then(FromOutputs(options.mode, out[0], out[1], out[2], out[3]));
          at_reference = total;
          zk_begin_track(tracker.get(), picture);
          mask = MoveMask(options.mask, width, height, total);
        }
        row = ToRow(options.mode, shown, result, total);
      } else {
        row = {shown, result, out[0], out[1], out[2], out[3]};
        total = FromOutputs(options.mode, out[0], out[1], out[2], out[3]);
      }
      rows->push_back(row);
      if (csv)
        std::fprintf(csv, "%.6f,%d,%.6f,%.6f,%.6f,%.6f\n", row.time, row.result, row.dx, row.dy,
                     row.aux_a, row.aux_b);
      if (!options.overlay_dir.empty() &&
          (options.overlay_only < 0 || options.overlay_only == index)) {
        frame.assign(picture, picture + frame_bytes);
        DrawOutline(options.mask, width, height, total, &frame);
        char name[64];
        std::snprintf(name, sizeof name, "/track_%05d.png", index);
        const std::string path = options.overlay_dir + name;
        if (!WritePng(path, frame.data(), width, height, PixelLayout::kRgb24)) {
          ok = false;
          break;
        }
        written->push_back(path);
      }
    }
  }
  if (csv) {
    if (std::fclose(csv) != 0) ok = false;
    if (ok) written->push_back(options.csv);
  }
  return ok;
}

}  // namespace zktool
