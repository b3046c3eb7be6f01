#include "tracking/projective_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/alloc_counter.h"
#include "support/log_capture.h"
#include "support/plane_views.h"
#include "support/tracking_fixtures.h"

namespace {

using zk::test::Matrix3;
using zk::test::PlaneView;
using zk::tracking::Homography;
using zk::tracking::PerspectiveResult;
using zk::tracking::PerspectiveTracker;
using zk::tracking::TrackImage;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// The tracked region: a 100 x 80 box on the frame centre.
constexpr int kBoxX = 110, kBoxY = 80, kBoxW = 100, kBoxH = 80;
constexpr double kFocal = kWidth;

zk::tracking::PerspectiveSettings Settings() {
  zk::tracking::PerspectiveSettings settings;
  settings.iteration_limit = 50;
  settings.min_correlation = 0.8;
  return settings;
}

Matrix3 Truth(const PlaneView &view) {
  return zk::test::ViewHomography(view, kWidth / 2, kHeight / 2, kFocal);
}

// The region's corner error (a Homography is a Matrix3).
double CornerError(const Homography &estimate, const Matrix3 &truth) {
  return zk::test::CornerError(estimate, truth, kBoxX, kBoxY, kBoxX + kBoxW - 1, kBoxY + kBoxH - 1);
}

class Perspective : public ::testing::Test {
 protected:
  void SetUp() override {
    zk::test::GreyImage(zk::test::RenderPlane(texture_, kWidth, kHeight, Truth({})), kWidth,
                        kHeight, &reference_);
    SetBox(kBoxX, kBoxY, kBoxW, kBoxH);
  }
  void SetBox(int x0, int y0, int w, int h) {
    zk::test::BoxMask(kWidth, kHeight, x0, y0, w, h, &mask_);
  }
  void Current(const Matrix3 &view, const zk::test::Lighting &lighting, TrackImage *image) {
    zk::test::GreyImage(zk::test::RenderPlane(texture_, kWidth, kHeight, view, lighting), kWidth,
                        kHeight, image);
  }

  const zk::test::WaveTexture texture_ = zk::test::PlaneTexture();
  TrackImage reference_, mask_;
  PerspectiveTracker tracker_;
};

// Sequences of six frames from the reference view to a far one, each frame
// tracked against the reference from the previous frame's result, as a host
// follows a clip. Corner errors are over the region's four corners.
TEST_F(Perspective, FollowsTiltsRotationsScalesAndShiftsToATenthOfAPixel) {
  const double kNoiselessError = 0.05;  // px, mean over a sequence
  const double kNoisyError = 0.3;       // px, with noise and a brightness ramp
  struct Sequence {
    const char *name;
    PlaneView end;
  } sequences[] = {
      {"tilt x +35", {35, 0, 0, 1, 0, 0}},
      {"tilt x -35", {-35, 0, 0, 1, 0, 0}},
      {"tilt y +35", {0, 35, 0, 1, 0, 0}},
      {"tilt y -35", {0, -35, 0, 1, 0, 0}},
      {"rotate +25", {0, 0, 25, 1, 0, 0}},
      {"rotate -25", {0, 0, -25, 1, 0, 0}},
      {"scale 0.6", {0, 0, 0, 0.6, 0, 0}},
      {"scale 1.5", {0, 0, 0, 1.5, 0, 0}},
      {"shift", {0, 0, 0, 1, 30, -24}},
      {"all at once", {20, -25, 15, 0.8, 12, -9}},
      {"all, other way", {-30, 20, -20, 1.3, -15, 10}},
  };
  constexpr int kFrames = 6;
  for (int noisy = 0; noisy < 2; ++noisy) {
    double worst_mean = 0;
    for (const Sequence &seq : sequences) {
      SCOPED_TRACE(std::string(seq.name) + (noisy ? ", noise and ramp" : ", noiseless"));
      Homography motion = zk::tracking::IdentityHomography();
      double total = 0;
      for (int f = 1; f <= kFrames; ++f) {
        const Matrix3 truth = Truth(zk::test::Between({}, seq.end, double(f) / kFrames));
        zk::test::Lighting lighting;
        if (noisy) {
          lighting.noise = 3.0 / 255;
          lighting.gain_left = 0.85;
          lighting.gain_right = 1.15;
          lighting.seed = static_cast<uint32_t>(f);
        }
        TrackImage current;
        Current(truth, lighting, &current);
        ASSERT_EQ(tracker_.Track(Settings(), reference_, current, mask_, &motion),
                  PerspectiveResult::kConverged)
            << "frame " << f;
        EXPECT_EQ(motion[8], 1);
        total += CornerError(motion, truth);
      }
      EXPECT_LE(total / kFrames, noisy ? kNoisyError : kNoiselessError);
      worst_mean = std::max(worst_mean, total / kFrames);
    }
    std::printf("%s: largest mean corner error of a sequence %.4f px\n",
                noisy ? "noise and ramp" : "noiseless", worst_mean);
  }
}

TEST_F(Perspective, IdenticalFramesKeepTheIdentity) {
  Homography motion = zk::tracking::IdentityHomography();
  ASSERT_EQ(tracker_.Track(Settings(), reference_, reference_, mask_, &motion),
            PerspectiveResult::kConverged);
  const Homography identity = zk::tracking::IdentityHomography();
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(motion[i], identity[i], 1e-6) << i;
  EXPECT_EQ(tracker_.region_pixels(), kBoxW * kBoxH);
}

TEST_F(Perspective, AStartingMatrixOfAnyScaleGivesTheSameNormalisedResult) {
  TrackImage current;
  const Matrix3 truth = Truth({5, -4, 3, 1.05, 2, 1});
  Current(truth, {}, &current);
  Homography a = zk::tracking::IdentityHomography();
  Homography b = {-2.5, 0, 0, 0, -2.5, 0, 0, 0, -2.5};
  ASSERT_EQ(tracker_.Track(Settings(), reference_, current, mask_, &a),
            PerspectiveResult::kConverged);
  ASSERT_EQ(tracker_.Track(Settings(), reference_, current, mask_, &b),
            PerspectiveResult::kConverged);
  EXPECT_EQ(a, b);
  EXPECT_LT(CornerError(a, truth), 0.05);
}

TEST_F(Perspective, FailuresLeaveTheMatrixAsItWas) {
  zk::test::LogCapture log(32);
  TrackImage current;
  Current(Truth({0, 0, 0, 1, 3, 2}), {}, &current);
  const Homography start = {1, 0, 0.5, 0, 1, -0.25, 0, 0, 1};
  struct Case {
    const char *name;
    int32_t iteration_limit;
    double min_correlation;
    const char *line;
  } cases[] = {
      {"no iterations", 0, 0.8, "zk_track_perspective: level 0 did not converge in 0 iterations\n"},
      {"correlation out of reach", 50, 1.0, "level 0 converged with correlation"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    zk::tracking::PerspectiveSettings settings = Settings();
    settings.iteration_limit = c.iteration_limit;
    settings.min_correlation = c.min_correlation;
    Homography motion = start;
    EXPECT_EQ(tracker_.Track(settings, reference_, current, mask_, &motion),
              PerspectiveResult::kNotConverged);
    EXPECT_EQ(motion, start);
    EXPECT_TRUE(log.Contains(c.line, 32));
    // Each of the three levels reports its own failure.
    EXPECT_EQ(log.Lines().size(), 3u);
  }
}

TEST_F(Perspective, DegenerateStartsAndTinyMasksAreRefused) {
  const double nan = std::nan("");
  struct Case {
    const char *name;
    Homography start;
  } cases[] = {
      {"zero matrix", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"not a number", {1, 0, nan, 0, 1, 0, 0, 0, 1}},
      {"infinite", {1, 0, 0, 0, INFINITY, 0, 0, 0, 1}},
      {"element 8 zero", {1, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"rank one", {1, 1, 0, 1, 1, 0, 0, 0, 1}},
      {"mirrored", {-1, 0, 320, 0, 1, 0, 0, 0, 1}},
      {"horizon through the region", {1, 0, 0, 0, 1, 0, 0, -1.0 / 100, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Homography motion = c.start;
    EXPECT_EQ(tracker_.Track(Settings(), reference_, reference_, mask_, &motion),
              PerspectiveResult::kDegenerate);
    EXPECT_EQ(std::memcmp(motion.data(), c.start.data(), sizeof(double) * 9), 0);
  }
  for (int pixels : {0, 1, 3}) {
    SCOPED_TRACE(pixels);
    SetBox(150, 100, pixels, 1);
    Homography motion = zk::tracking::IdentityHomography();
    EXPECT_EQ(tracker_.Track(Settings(), reference_, reference_, mask_, &motion),
              PerspectiveResult::kTooFewPixels);
    EXPECT_EQ(tracker_.region_pixels(), pixels);
  }
  // Four pixels are enough to try (a 2 x 2 box is flat to the minimisation,
  // which then ends at its cap rather than being refused).
  SetBox(150, 100, 2, 2);
  Homography motion = zk::tracking::IdentityHomography();
  EXPECT_NE(tracker_.Track(Settings(), reference_, reference_, mask_, &motion),
            PerspectiveResult::kTooFewPixels);
}

TEST_F(Perspective, AMotionBeyondTheSearchWindowIsNotFollowed) {
  // The window reaches half the region's larger side (50 px) beyond where
  // the start puts it; the region moved 90 px.
  TrackImage current;
  const Matrix3 far = Truth({0, 0, 0, 1, 90, 0});
  Current(far, {}, &current);
  Homography motion = zk::tracking::IdentityHomography();
  const PerspectiveResult result = tracker_.Track(Settings(), reference_, current, mask_, &motion);
  if (result == PerspectiveResult::kConverged) {
    EXPECT_GT(CornerError(motion, far), 10);
  }
  // Started near the answer, the same frame is followed.
  Homography near = {1, 0, 85, 0, 1, 2, 0, 0, 1};
  ASSERT_EQ(tracker_.Track(Settings(), reference_, current, mask_, &near),
            PerspectiveResult::kConverged);
  EXPECT_LT(CornerError(near, far), 0.05);
}

TEST_F(Perspective, SteadyStateCallsAllocateNothing) {
  TrackImage current;
  Current(Truth({4, 3, 2, 0.98, 1, -1}), {}, &current);
  Homography motion = zk::tracking::IdentityHomography();
  // The first call sizes the buffers for the largest crops that follow.
  ASSERT_EQ(tracker_.Track(Settings(), reference_, current, mask_, &motion),
            PerspectiveResult::kConverged);
  for (int i = 0; i < 2; ++i) {
    Homography again = zk::tracking::IdentityHomography();
    zk::test::AllocationCounter counter;
    EXPECT_EQ(tracker_.Track(Settings(), reference_, current, mask_, &again),
              PerspectiveResult::kConverged);
    EXPECT_EQ(counter.count(), 0u);
  }
}

TEST_F(Perspective, RegionsAgainstTheFrameBordersAreFollowed) {
  // Boxes 6 px from each corner of the frame (just clear of the blur's fall
  // off at the borders), the view drawing them inwards: their crops meet the
  // frame borders, where the blur skips the same taps as a blur of the whole
  // frame does.
  const int boxes[4][4] = {{6, 6, 70, 60}, {244, 6, 70, 60}, {6, 174, 70, 60}, {244, 174, 70, 60}};
  const Matrix3 truth = Truth({3, -2, 1, 0.95, 0, 0});
  TrackImage current;
  Current(truth, {}, &current);
  for (const auto &box : boxes) {
    SCOPED_TRACE(testing::Message() << box[0] << ", " << box[1]);
    SetBox(box[0], box[1], box[2], box[3]);
    Homography motion = zk::tracking::IdentityHomography();
    ASSERT_EQ(tracker_.Track(Settings(), reference_, current, mask_, &motion),
              PerspectiveResult::kConverged);
    EXPECT_LT(zk::test::CornerError(motion, truth, box[0], box[1], box[0] + box[2] - 1,
                                    box[1] + box[3] - 1),
              0.05);
  }
}

}  // namespace
