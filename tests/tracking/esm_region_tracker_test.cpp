/*
 * Checks the tracker on synthetic frames whose true motion is known, because the reference and the
 * current frame are rendered from one texture. The fixture holds the reference, mask and tracker
 * settings, and Run sends any of four operations through one output array so that a test can loop
 * over the models. Outputs are preset before each call, which separates a written result from an
 * untouched one. Log text is compared too, so message wording is part of the tested behaviour.
 */
#include "tracking/esm_region_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/log_capture.h"
#include "support/tracking_fixtures.h"

namespace {

using zk::test::Motion;
using zk::tracking::EsmRegionTracker;
using zk::tracking::TrackImage;

constexpr int kWidth = 128;
constexpr int kHeight = 96;

void Grey(const zk::test::WaveTexture &texture, const Motion &motion, TrackImage *image) {
  zk::test::GreyImage(zk::test::RenderFrame(texture, kWidth, kHeight, motion), kWidth, kHeight,
                      image);
}

void Box(int x0, int y0, int w, int h, TrackImage *mask) {
  zk::test::BoxMask(kWidth, kHeight, x0, y0, w, h, mask);
}

// GoogleTest builds a new fixture for each test, so a test may change tracker_ or mask_ without
// affecting the next one.
class EsmTracker : public ::testing::Test {
 protected:
  void SetUp() override {
    tracker_.iteration_limit = 50;
    tracker_.min_correlation = 0.9;
    Grey(texture_, {}, &reference_);
    Box(kWidth / 2 - 24, kHeight / 2 - 24, 48, 48, &mask_);
  }

  // Runs operation `op` (0 translation, 1 rigid, 2 similarity, 3 similarity
  // without rotation) with every output starting at `start`.
  bool Run(int op, const TrackImage &current, float out[4], float start = 0) {
    for (int i = 0; i < 4; ++i) out[i] = start;
    switch (op) {
      case 0:
        return tracker_.TrackTranslation(reference_, current, mask_, &out[0], &out[1]);
      case 1:
        return tracker_.TrackRigid(reference_, current, mask_, &out[0], &out[1], &out[2], &out[3]);
      default:
        return tracker_.TrackSimilarity(reference_, current, mask_, op == 3, &out[0], &out[1],
                                        &out[2], &out[3]);
    }
  }

  zk::test::WaveTexture texture_;
  EsmRegionTracker tracker_;
  TrackImage reference_, mask_;
};

// Translation takes its outputs as the starting shift and so begins at 0. The other models begin
// with 5 in each output and must replace it with an exact 0, apart from the fourth value of the
// rigid model.
TEST_F(EsmTracker, IdenticalFramesConvergeAtOnceWithZeroMotion) {
  for (int op = 0; op < 4; ++op) {
    SCOPED_TRACE(op);
    zk::test::LogCapture log(32);
    float out[4];
    ASSERT_TRUE(Run(op, reference_, out, op == 0 ? 0.0f : 5.0f));
    for (int i = 0; i < (op == 0 ? 2 : op == 1 ? 3 : 4); ++i) EXPECT_EQ(out[i], 0) << i;
    if (op == 1) {
      EXPECT_EQ(out[3], 5);  // the extra pointer stays untouched
    }
    EXPECT_EQ(log.Count("Correlation: 1.000000 :0.900000 \n", 32), op == 0 ? 0 : 1);
  }
}

TEST_F(EsmTracker, TranslationStartedAtAWholePixelShiftStaysThere) {
  for (const Motion &m : {Motion{3, -2}, Motion{-1, 4}}) {
    TrackImage current;
    Grey(texture_, m, &current);
    zk::test::LogCapture log(32);
    float x = static_cast<float>(m.dx), y = static_cast<float>(m.dy);
    EXPECT_TRUE(tracker_.TrackTranslation(reference_, current, mask_, &x, &y));
    EXPECT_EQ(x, m.dx);
    EXPECT_EQ(y, m.dy);
    EXPECT_TRUE(log.Lines().empty());
  }
}

// A limit of -1 is logged as an unsigned 32-bit number, 2^32 - 1 = 4294967295, yet still counts as
// below one. The frames are identical, so only the limit can cause the failure, and the preset 7s
// must survive it.
TEST_F(EsmTracker, IterationLimitBelowOneFailsEveryModel) {
  struct Case {
    int limit;
    const char *line;
  } cases[] = {{0, "Too many iterations; max is set to 0"},
               {-1, "Too many iterations; max is set to 4294967295"}};
  for (const Case &c : cases) {
    tracker_.iteration_limit = c.limit;
    for (int op = 0; op < 4; ++op) {
      SCOPED_TRACE(testing::Message() << c.limit << " op " << op);
      zk::test::LogCapture log(32);
      float out[4];
      EXPECT_FALSE(Run(op, reference_, out, 7));
      for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], 7);
      EXPECT_EQ(log.Count(c.line, 32), 1);
    }
  }
}

TEST_F(EsmTracker, CorrelationOfOneOrMoreNeverSucceeds) {
  tracker_.min_correlation = 1;
  TrackImage current;
  Grey(texture_, {0.5, 0.25}, &current);
  for (int op = 0; op < 4; ++op) {
    SCOPED_TRACE(op);
    zk::test::LogCapture log(32);
    float out[4];
    // Identical frames correlate at 1, which must be exceeded, not just reached. Translation logs
    // no correlation for identical frames, as the first test shows, so it gets a sub-pixel shift
    // to bring the check into play.
    EXPECT_FALSE(Run(op, op == 0 ? current : reference_, out, 0));
    EXPECT_TRUE(log.Contains("greater than 1.000000 or is nan; bailing\n", 32));
    if (op > 0) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], 0);
    }
  }
}

// The last two outputs are scale * cos - 1 and scale * sin. Here they are 1.03 * cos 3° - 1 =
// 0.029 and 1.03 * sin 3° = 0.054. The minimum correlation is 0 so that the poorer fit without
// rotation still succeeds.
TEST_F(EsmTracker, SimilarityWithoutRotationNeverFollowsARotation) {
  tracker_.min_correlation = 0;
  TrackImage current;
  Grey(texture_, {0, 0, 3 * M_PI / 180, 1.03}, &current);
  float free_run[4], fixed[4];
  ASSERT_TRUE(Run(2, current, free_run));
  ASSERT_TRUE(Run(3, current, fixed));
  EXPECT_NEAR(free_run[3], 1.03 * std::sin(3 * M_PI / 180), 0.005);
  EXPECT_EQ(fixed[3], 0);
  EXPECT_NEAR(fixed[2], 0.03, 0.01);
}

TEST_F(EsmTracker, SearchTriesWholePixelOffsetsWithinAFifthOfTheBox) {
  // A box 10 rows high and 14 columns wide: dy in -1..1, dx in -2..2.
  Box(50, 40, 14, 10, &mask_);
  struct Case {
    Motion motion;
    bool found;
    float x, y;
  } cases[] = {{{2, -1}, true, 2, -1}, {{-1, 1}, true, -1, 1}, {{0, 0}, true, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.motion.dx << ", " << c.motion.dy);
    TrackImage current;
    Grey(texture_, c.motion, &current);
    float x = 99, y = 99;
    EXPECT_EQ(tracker_.SearchTranslation(reference_, current, mask_, &x, &y), c.found);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  // Shifts outside the range are never reported.
  TrackImage current;
  Grey(texture_, {4, -3}, &current);
  float x = 99, y = 99;
  // The return value is left open, but the preset 99 means the search must still write an offset
  // inside its range.
  tracker_.SearchTranslation(reference_, current, mask_, &x, &y);
  EXPECT_LE(std::fabs(x), 2);
  EXPECT_LE(std::fabs(y), 1);

  // No mask pixel: nothing is tried, nothing written.
  Box(0, 0, 0, 0, &mask_);
  x = y = 99;
  EXPECT_FALSE(tracker_.SearchTranslation(reference_, current, mask_, &x, &y));
  EXPECT_EQ(x, 99);
  EXPECT_EQ(y, 99);
}

}  // namespace
