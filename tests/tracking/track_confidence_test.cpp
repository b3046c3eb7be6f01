#include "tracking/track_confidence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/plane_views.h"
#include "support/tracking_fixtures.h"
#include "tracking/track_sampling.h"
#include "zk.hpp"

namespace {

using zk::tracking::Homography;
using zk::tracking::TrackImage;

// ---- RegionConfidence on hand-made images --------------------------------

constexpr int kW = 40;
constexpr int kH = 30;

void Fill(TrackImage *image, double (*f)(int r, int c)) {
  zk::tracking::Resize(image, kH, kW, 1);
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) (*image)(r, c) = static_cast<float>(f(r, c));
}

double Texture(int r, int c) { return 0.5 + 0.3 * std::sin(c * 0.7) * std::cos(r * 0.45 + 0.3); }

void Box(int x0, int y0, int w, int h, TrackImage *mask) {
  zk::test::BoxMask(kW, kH, x0, y0, w, h, mask);
}

// The same correlation by the two-pass textbook formula.
double PlainZncc(const TrackImage &ref, const TrackImage &cur, const TrackImage &mask,
                 const Homography &h) {
  std::vector<double> a, b;
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) {
      if (!(mask(r, c) > 0.5f)) continue;
      a.push_back(ref(r, c));
      const double w = h[6] * c + h[7] * r + h[8];
      const double x = (h[0] * c + h[1] * r + h[2]) / w, y = (h[3] * c + h[4] * r + h[5]) / w;
      b.push_back(x >= 0 && y >= 0 && x < kW && y < kH
                      ? zk::tracking::InterpolateBilinear(cur, static_cast<float>(y),
                                                          static_cast<float>(x), 0)
                      : 0.0);
    }
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= a.size();
  mb /= b.size();
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

TEST(RegionConfidence, MatchesTheTextbookCorrelation) {
  // The library blends in single precision.
  const double kRounding = 1e-5;
  TrackImage ref, cur, mask;
  Fill(&ref, Texture);
  Fill(&cur, [](int r, int c) { return Texture(r + 1, c - 2) * 0.8 + 0.05 * std::sin(r * c); });
  Box(8, 6, 20, 16, &mask);
  struct Case {
    const char *name;
    Homography motion;
  } cases[] = {
      {"identity", zk::tracking::IdentityHomography()},
      {"sub-pixel shift", {1, 0, -1.75, 0, 1, 0.6, 0, 0, 1}},
      {"rotation and scale", {0.95, -0.1, 3, 0.1, 0.95, -1, 0, 0, 1}},
      {"perspective", {1, 0.02, 0, 0.01, 1.03, 0, 0.004, -0.003, 1}},
      {"partly outside the frame", {1, 0, 18, 0, 1, -9, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(zk::tracking::RegionConfidence(ref, cur, mask, c.motion),
                PlainZncc(ref, cur, mask, c.motion), kRounding);
  }
}

TEST(RegionConfidence, EdgeValues) {
  TrackImage ref, mask, same, inverted, scaled, flat;
  Fill(&ref, Texture);
  Fill(&same, Texture);
  Fill(&inverted, [](int r, int c) { return 1 - Texture(r, c); });
  Fill(&scaled, [](int r, int c) { return 0.4 * Texture(r, c) + 0.3; });
  Fill(&flat, [](int, int) { return 0.25; });
  Box(5, 5, 20, 15, &mask);
  const Homography identity = zk::tracking::IdentityHomography();
  EXPECT_NEAR(zk::tracking::RegionConfidence(ref, same, mask, identity), 1, 1e-12);
  EXPECT_NEAR(zk::tracking::RegionConfidence(ref, inverted, mask, identity), -1, 1e-12);
  EXPECT_NEAR(zk::tracking::RegionConfidence(ref, scaled, mask, identity), 1, 1e-6);
  // A frame of one grey value where the region lands: nothing resembles it.
  EXPECT_EQ(zk::tracking::RegionConfidence(ref, flat, mask, identity), 0);
  // Wholly outside the frame: every pixel reads black.
  EXPECT_EQ(zk::tracking::RegionConfidence(ref, same, mask, {1, 0, 100, 0, 1, 0, 0, 0, 1}), 0);
  // A reference region without variance, one pixel, or none: not a number.
  EXPECT_TRUE(std::isnan(zk::tracking::RegionConfidence(flat, same, mask, identity)));
  Box(3, 3, 1, 1, &mask);
  EXPECT_TRUE(std::isnan(zk::tracking::RegionConfidence(ref, same, mask, identity)));
  Box(0, 0, 0, 0, &mask);
  EXPECT_TRUE(std::isnan(zk::tracking::RegionConfidence(ref, same, mask, identity)));
}

// ---- Separating good tracks from lost ones --------------------------------

using zk::test::Matrix3;
using zk::test::PlaneView;

constexpr int kFrameW = 224;
constexpr int kFrameH = 160;
constexpr int kBoxX = 88, kBoxY = 60, kBoxW = 48, kBoxH = 40;

enum class Kind { kTracked, kSwapped, kOccluded, kBeyondWindow };

// A confidence between the two groups the cases below measure: good tracks
// score above it, lost ones below it (or not a number).
constexpr double kSeparatingConfidence = 0.8;
bool JudgedLost(double confidence) { return !(confidence >= kSeparatingConfidence); }

struct Outcome {
  Kind kind;
  int tracker;  // -1 zk_track_perspective, else the zk_track mode
  double confidence;
  double corner_error;
};

// Paints `fraction` of the region's box, as the view shows it, with an
// occluder: another texture, a flat grey or black, by `style`.
void Occlude(const Matrix3 &view, double fraction, int style, uint32_t seed,
             std::vector<uint8_t> *frame) {
  const zk::test::WaveTexture other = zk::test::PlaneTexture(seed);
  std::mt19937 rng(seed);
  // A band across the box from one side: the left, right, top or bottom.
  const int side = static_cast<int>(rng() % 4);
  const Matrix3 back = zk::test::Inverse(view);
  for (int y = 0; y < kFrameH; ++y)
    for (int x = 0; x < kFrameW; ++x) {
      double rx, ry;
      zk::test::MapThrough(back, x, y, &rx, &ry);
      const double u = (rx - kBoxX + 0.5) / kBoxW, v = (ry - kBoxY + 0.5) / kBoxH;
      if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
      const double along = side == 0 ? u : side == 1 ? 1 - u : side == 2 ? v : 1 - v;
      if (along >= fraction) continue;
      uint8_t *p = &(*frame)[(static_cast<size_t>(y) * kFrameW + x) * 3];
      const uint8_t value = style == 0   ? zk::test::ToByte(other.At(x, y))
                            : style == 1 ? uint8_t{128}
                                         : uint8_t{0};
      p[0] = p[1] = p[2] = value;
    }
}

std::vector<Outcome> RunCases() {
  const zk::test::WaveTexture texture = zk::test::PlaneTexture(5);
  const Matrix3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::vector<uint8_t> reference =
      zk::test::RenderPlane(texture, kFrameW, kFrameH, identity, {});
  const std::vector<uint8_t> mask =
      zk::test::RectMask(kFrameW, kFrameH, kBoxX, kBoxY, kBoxW, kBoxH);
  const zk::TrackerHandle handle(zk_init_tracker(kFrameW, kFrameH, 50, 0.85));
  zk_begin_track(handle.get(), reference.data());
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::vector<Outcome> outcomes;
  const Kind kinds[] = {Kind::kTracked, Kind::kSwapped, Kind::kOccluded, Kind::kBeyondWindow};
  for (int i = 0; i < 240; ++i) {
    // Half the cases are good tracks, a sixth each lost one way.
    const Kind kind = i % 2 == 0 ? Kind::kTracked : kinds[1 + (i / 2) % 3];
    // Trackers in turn: the perspective mode, translation, similarity.
    const int tracker = (i / 8) % 3 == 0 ? -1 : ((i / 8) % 3 == 1 ? 0 : 2);
    PlaneView view;
    view.dx = 6 * unit(rng);
    view.dy = 5 * unit(rng);
    if (tracker != 0) {
      view.rotation = 4 * unit(rng);
      view.scale = 1 + 0.06 * unit(rng);
    }
    if (tracker == -1) {
      view.tilt_x = 12 * unit(rng);
      view.tilt_y = 12 * unit(rng);
    }
    if (kind == Kind::kBeyondWindow) {
      // Past the perspective mode's window (half the box's larger side, 24
      // px) and the whole-pixel search (a fifth of the box).
      const double angle = M_PI * unit(rng), distance = 40 + 14 * std::fabs(unit(rng));
      view.dx = distance * std::cos(angle);
      view.dy = 0.9 * distance * std::sin(angle);
    }
    const Matrix3 truth = zk::test::ViewHomography(view, kFrameW / 2, kFrameH / 2, kFrameW);
    zk::test::Lighting lighting;
    lighting.noise = (i % 5) / 255.0;
    lighting.gain_left = 1 - 0.1 * std::fabs(unit(rng));
    lighting.gain_right = 1 + 0.1 * std::fabs(unit(rng));
    lighting.seed = static_cast<uint32_t>(i + 1);
    std::vector<uint8_t> frame =
        kind == Kind::kSwapped ? zk::test::RenderPlane(zk::test::PlaneTexture(100 + i), kFrameW,
                                                       kFrameH, truth, lighting)
                               : zk::test::RenderPlane(texture, kFrameW, kFrameH, truth, lighting);
    if (kind == Kind::kOccluded)
      Occlude(truth, 0.55 + 0.4 * std::fabs(unit(rng)), i % 3, static_cast<uint32_t>(300 + i),
              &frame);

    Homography estimate;
    if (tracker == -1) {
      double h[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      zk_track_perspective(handle.get(), frame.data(), mask.data(), h);
      std::copy(h, h + 9, estimate.begin());
    } else {
      float dx = 0, dy = 0, a = 0, b = 0;
      zk_track(handle.get(), frame.data(), mask.data(), tracker, &dx, &dy, &a, &b);
      estimate = zk::tracking::ModeHomography(tracker, kFrameW, kFrameH, dx, dy, a, b);
    }
    outcomes.push_back({kind, tracker, zk_track_confidence(handle.get()),
                        zk::test::CornerError(estimate, truth, kBoxX, kBoxY, kBoxX + kBoxW - 1,
                                              kBoxY + kBoxH - 1)});
  }
  return outcomes;
}

// Area under the ROC curve: the chance that a good track scores above a lost
// one (ties count half; a confidence that is not a number scores lowest).
double AreaUnderRoc(const std::vector<double> &good, const std::vector<double> &lost) {
  auto score = [](double c) { return std::isnan(c) ? -2.0 : c; };
  double wins = 0;
  for (double g : good)
    for (double l : lost) wins += score(g) > score(l) ? 1 : (score(g) == score(l) ? 0.5 : 0);
  return wins / (static_cast<double>(good.size()) * lost.size());
}

TEST(TrackConfidence, SeparatesGoodTracksFromSwappedOccludedAndFarMovedTargets) {
  zk_set_log_callback(nullptr, -8);
  const std::vector<Outcome> outcomes = RunCases();
  std::vector<double> good, lost;
  double good_min = 2, lost_max = -2;
  double kind_max[4] = {-2, -2, -2, -2};
  for (const Outcome &o : outcomes) {
    if (o.kind == Kind::kTracked) {
      // The good cases are within every tracker's reach (the similarity mode
      // has no model of the brightness ramp and lands within a pixel).
      EXPECT_LT(o.corner_error, 1.0) << "tracker " << o.tracker;
      good.push_back(o.confidence);
      good_min = std::min(good_min, o.confidence);
    } else {
      lost.push_back(o.confidence);
      if (!std::isnan(o.confidence)) {
        lost_max = std::max(lost_max, o.confidence);
        double &worst = kind_max[static_cast<int>(o.kind)];
        worst = std::max(worst, o.confidence);
      }
    }
  }
  ASSERT_GE(good.size() + lost.size(), 200u);
  const double auc = AreaUnderRoc(good, lost);
  std::printf(
      "confidence of %zu good tracks from %.4f, of %zu lost ones up to %.4f (swapped %.4f, "
      "occluded %.4f, beyond the window %.4f); AUC %.5f\n",
      good.size(), good_min, lost.size(), lost_max, kind_max[1], kind_max[2], kind_max[3], auc);
  EXPECT_GE(auc, 0.99);
  // A threshold between the two groups judges nearly every case right.
  int misjudged = 0;
  for (const Outcome &o : outcomes)
    misjudged += JudgedLost(o.confidence) != (o.kind != Kind::kTracked);
  EXPECT_LE(misjudged, static_cast<int>(outcomes.size() / 100)) << "of " << outcomes.size();
}

}  // namespace
