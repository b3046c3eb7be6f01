/*
 * Measures how closely the perspective tracker follows a textured plane through rendered view
 * changes, and prints the figures instead of asserting them. Each sequence runs under plain and
 * then noisy lighting with a tracker of its own: it is created, given the reference, fed the
 * frames in order, asked for its confidence and freed.
 */
#include "tracking/perspective_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "support/log_capture.h"
#include "support/plane_views.h"
#include "support/tracking_fixtures.h"
#include "zk.h"

namespace {

using zktest::Matrix3;
using zktest::PlaneView;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kBoxX = 110, kBoxY = 80, kBoxW = 100, kBoxH = 80;

struct Sequence {
  const char *name;
  PlaneView end;
  // Must be positive, as it divides both the view fraction and the mean error.
  int frames;
};

TEST(PerspectiveExplore, Sequences) {
  const zktest::WaveTexture texture = zktest::PlaneTexture();
  const Sequence sequences[] = {
      {"tilt x +35", {35, 0, 0, 1, 0, 0}, 12},
      {"tilt x -35", {-35, 0, 0, 1, 0, 0}, 12},
      {"tilt y +35", {0, 35, 0, 1, 0, 0}, 12},
      {"tilt y -35", {0, -35, 0, 1, 0, 0}, 12},
      {"rotate +25", {0, 0, 25, 1, 0, 0}, 10},
      {"rotate -25", {0, 0, -25, 1, 0, 0}, 10},
      {"scale 0.6", {0, 0, 0, 0.6, 0, 0}, 10},
      {"scale 1.5", {0, 0, 0, 1.5, 0, 0}, 10},
      {"mixed", {20, -25, 15, 0.8, 12, -9}, 14},
  };
  const double focal = kWidth;
  for (int noisy = 0; noisy < 2; ++noisy)
  for (const Sequence &seq : sequences) {
    void *handle = zk_init_tracker(kWidth, kHeight, 50, 0.8);
    zk_set_log_callback(nullptr, -8);
    const Matrix3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<uint8_t> reference = zktest::RenderPlane(texture, kWidth, kHeight, identity);
    zk_begin_track(handle, reference.data());
    const std::vector<uint8_t> mask = zktest::RectMask(kWidth, kHeight, kBoxX, kBoxY, kBoxW, kBoxH);
    // Declared outside the frame loop and not reset, so each call receives the matrix the previous
    // one left.
    double h[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double total = 0, worst = 0;
    int ok = 0;
    for (int f = 1; f <= seq.frames; ++f) {
      const PlaneView view = zktest::Between({}, seq.end, double(f) / seq.frames);
      const Matrix3 truth = zktest::ViewHomography(view, kWidth / 2, kHeight / 2, focal);
      zktest::Lighting light;
      // The gains differ from left to right, and the seed follows the frame number so that the
      // noise changes between frames yet repeats between runs.
      if (noisy) { light.noise = 3.0 / 255; light.gain_left = 0.85; light.gain_right = 1.15; light.seed = f; }
      const std::vector<uint8_t> frame = zktest::RenderPlane(texture, kWidth, kHeight, truth, light);
      ok += zk_track_perspective(handle, frame.data(), mask.data(), h);
      Matrix3 est; for (int i = 0; i < 9; ++i) est[i] = h[i];
      const double e = zktest::CornerError(est, truth, kBoxX, kBoxY, kBoxX + kBoxW - 1, kBoxY + kBoxH - 1);
      // Frames that did not converge count here too, so the mean covers the whole sequence.
      total += e; worst = std::max(worst, e);
    }
    std::printf("%-12s noisy %d: converged %d/%d mean %.4f worst %.4f conf %.4f\n", seq.name, noisy, ok, seq.frames,
                total / seq.frames, worst, zk_track_confidence(handle));
    zk_free_tracker(handle);
  }
}

}  // namespace
