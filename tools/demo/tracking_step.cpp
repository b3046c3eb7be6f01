// Demo: follow a textured card seen in perspective through a clip of its own
// (the sample clip's bars have texture across them only, so a box on them can
// slide along them unseen), with the confidence of every frame and the frames
// lost while a bar sweeps across the card.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/region_track.h"
#include "registry.h"
#include "zk.h"
#include "zk.hpp"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr float kFrameRate = 25.0f;
constexpr int kFrames = 50;  // two seconds
// The card in the first frame.
constexpr int kCardX = 220, kCardY = 110, kCardW = 200, kCardH = 140;
// Frames 30 to 34 have a grey bar across the card.
constexpr int kBarFrom = 30, kBarTo = 34;
constexpr double kPi = 3.14159265358979323846;

using zk::Homography;
using zk::MapPoint;

// The card's print: plane waves from 12 to 48 pixels long in many
// directions, fixed so that every run shows the same clip.
double CardPrint(double x, double y) {
  static const double waves[][4] = {
      {12.0, 0.3, 0.1, 1.0}, {15.0, 1.9, 2.0, 1.0}, {19.0, 2.7, 4.1, 1.0}, {23.0, 0.9, 1.3, 1.2},
      {28.0, 4.4, 5.2, 1.2}, {34.0, 3.6, 0.7, 1.4}, {41.0, 5.5, 3.3, 1.4}, {48.0, 1.2, 2.6, 1.6},
      {17.0, 5.1, 0.4, 1.0}, {26.0, 2.2, 3.9, 1.2}};
  double sum = 0, norm = 0;
  for (const auto &w : waves) {
    const double k = 2 * kPi / w[0];
    sum += w[3] * std::sin(k * (std::cos(w[1]) * x + std::sin(w[1]) * y) + w[2]);
    norm += w[3];
  }
  return 0.5 + 0.42 * sum / norm;
}

// The card's view in frame `i`: it turns away by up to 30 degrees about its
// vertical axis and 15 about the horizontal one, drifts and shrinks a little.
Homography CardView(int i) {
  const double t = double(i) / (kFrames - 1);
  const double ay = 30 * std::sin(kPi * t) * kPi / 180, ax = -15 * t * kPi / 180;
  const double f = kWidth, cx = kCardX + kCardW / 2.0, cy = kCardY + kCardH / 2.0;
  const double ca = std::cos(ax), sa = std::sin(ax), cb = std::cos(ay), sb = std::sin(ay);
  // Rotation about x, then y: R = Ry * Rx.
  const double r[3][3] = {{cb, sb * sa, -sb * ca}, {0, ca, sa}, {sb, -cb * sa, cb * ca}};
  // Pixel q -> plane point (x - cx, y - cy, f), turned about (0, 0, f), seen
  // with focal length f, scaled and moved.
  const double s = 1 - 0.15 * t, dx = 40 * t, dy = -20 * t;
  double turned[3][3];
  for (int k = 0; k < 3; ++k) {
    turned[k][0] = r[k][0];
    turned[k][1] = r[k][1];
    turned[k][2] =
        -r[k][0] * cx - r[k][1] * cy + r[k][2] * f + ((k == 2 ? 1.0 : 0.0) - r[k][2]) * f;
  }
  const double screen[3][3] = {{s * f, 0, cx + dx}, {0, s * f, cy + dy}, {0, 0, 1}};
  Homography h{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int k = 0; k < 3; ++k) h[3 * a + b] += screen[a][k] * turned[k][b];
  for (int k = 0; k < 9; ++k) h[k] /= h[8];
  return h;
}

void DrawFrame(int i, std::vector<uint8_t> *rgba) {
  const Homography h = CardView(i);
  // The inverse view (its adjugate, unscaled), to find the card position
  // under each pixel.
  const Homography back = {
      h[4] * h[8] - h[5] * h[7], h[2] * h[7] - h[1] * h[8], h[1] * h[5] - h[2] * h[4],
      h[5] * h[6] - h[3] * h[8], h[0] * h[8] - h[2] * h[6], h[2] * h[3] - h[0] * h[5],
      h[3] * h[7] - h[4] * h[6], h[1] * h[6] - h[0] * h[7], h[0] * h[4] - h[1] * h[3]};
  // The bar sweeps down across the card while it is there.
  const int bar_y = i >= kBarFrom && i <= kBarTo ? 60 + (i - kBarFrom) * 45 : -1000;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double cx = 0, cy = 0, value;
      const bool on_card = MapPoint(back, x, y, &cx, &cy) && cx >= kCardX - 20 &&
                           cx < kCardX + kCardW + 20 && cy >= kCardY - 20 &&
                           cy < kCardY + kCardH + 20;
      if (y >= bar_y && y < bar_y + 120)
        value = 0.55;
      else if (on_card)
        value = CardPrint(cx, cy);
      else
        value = 0.2 + 0.05 * std::sin(x * 0.05) * std::sin(y * 0.07);  // the dim wall behind
      const uint8_t v =
          static_cast<uint8_t>(std::lround(std::min(1.0, std::max(0.0, value)) * 255));
      uint8_t *p = &(*rgba)[(static_cast<size_t>(y) * kWidth + x) * 4];
      p[0] = v;
      p[1] = v;
      p[2] = static_cast<uint8_t>(std::min(255, v + 12));
      p[3] = 255;
    }
}

// Encodes the card clip with the library's encoder; false with the step's line
// on failure.
bool MakeCardClip(const std::string &path) {
  int32_t frame_size = 0;
  zk::EncoderHandle encoder(zk_init_encoder(path.c_str(), ZK_CODEC_H264, kWidth, kHeight,
                                            kFrameRate, 2, 48000, 128000, 0, 12, "high", nullptr,
                                            "veryfast", &frame_size));
  if (!encoder) {
    std::printf("   cannot create %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  int failures = 0;
  for (int i = 0; i < kFrames; ++i) {
    DrawFrame(i, &rgba);
    if (zk_encode_at(encoder.get(), rgba.data(), i, nullptr, 0) != 1) ++failures;
  }
  if (zk::FinishEncoder(encoder) != 1) ++failures;
  if (failures != 0) std::printf("   %d encoder call(s) failed for %s\n", failures, path.c_str());
  return failures == 0;
}

}  // namespace

ZK_DEMO_STEP(TrackingStep, 70, "region tracking (a card in perspective)") {
  const std::string clip = context.Path("track-card.mp4");
  if (!MakeCardClip(clip)) return 1;
  context.Wrote(clip, "a textured card turning in perspective, a bar crossing it at 1.2 s");

  zk::tool::RegionTrackOptions options;
  options.file = clip;
  options.mask_width = kWidth;
  options.mask_height = kHeight;
  options.mask = zk::tool::BoxMask(kWidth, kHeight, kCardX, kCardY, kCardW, kCardH);
  options.from = 0;
  options.mode = zk::tool::kTrackPerspective;
  options.csv = context.Path("track.csv");
  options.overlay_dir = context.Path("");
  options.overlay_dir.pop_back();  // the output folder itself
  std::vector<zk::tool::RegionTrackRow> rows;
  std::vector<std::string> written;
  // Overlays of two frames: one under the bar, the last.
  options.overlay_only = {kBarFrom + 2, kFrames - 1};
  if (!zk::tool::RunRegionTrack(options, &rows, &written)) return 1;
  const int tracked = zk::tool::TrackedFrames(rows);
  double error = 0, lowest = 2;
  int counted = 0, first_lost = -1, last_lost = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    const zk::tool::RegionTrackRow &row = rows[i];
    if (!std::isnan(row.confidence)) lowest = std::min(lowest, row.confidence);
    if (row.lost) {
      if (first_lost < 0) first_lost = static_cast<int>(i);
      last_lost = static_cast<int>(i);
      continue;
    }
    // Frame i + 1 of the clip; the corners' distance from where the card is.
    const Homography truth = CardView(static_cast<int>(i) + 1);
    const double corners[4][2] = {{double(kCardX), double(kCardY)},
                                  {double(kCardX + kCardW - 1), double(kCardY)},
                                  {double(kCardX + kCardW - 1), double(kCardY + kCardH - 1)},
                                  {double(kCardX), double(kCardY + kCardH - 1)}};
    for (const auto &c : corners) {
      double ex, ey, tx, ty;
      if (MapPoint(row.motion, c[0], c[1], &ex, &ey) && MapPoint(truth, c[0], c[1], &tx, &ty)) {
        error += std::hypot(ex - tx, ey - ty);
        ++counted;
      }
    }
  }
  std::printf("   %dx%d card in perspective (up to 30 degrees), %zu frames: tracked %d", kCardW,
              kCardH, rows.size(), tracked);
  if (first_lost >= 0)
    std::printf(", lost %d from %.2f s to %.2f s (the bar crossed the card)",
                static_cast<int>(rows.size()) - tracked, rows[first_lost].time,
                rows[last_lost].time);
  std::printf(
      "\n   confidence down to %.2f (lost below %.2f); tracked corners within %.2f px of "
      "the card on average\n",
      lowest, zk::tool::kLostBelow, counted > 0 ? error / counted : 0.0);
  for (const auto &path : written)
    context.Wrote(path, path == options.csv
                            ? "tracked homography and confidence per frame (CSV)"
                            : "overlay: the tracked card's corners (red when the frame is lost)");
  return rows.empty() ? 1 : 0;
}
