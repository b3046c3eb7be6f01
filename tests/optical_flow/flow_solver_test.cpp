#include "optical_flow/flow_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "optical_flow/flow_filters.h"
#include "support/optical_flow_fixtures.h"

namespace {

using namespace zk::optical_flow;
using zk::test::FlowInputFrame;
using zk::test::SameBits;
using Image = OFImage<double>;

struct Level {
  int32_t level, width, height, outer, sor;
};

class RecordingObserver : public FlowLevelObserver {
 public:
  void OnLevel(int32_t level, int32_t width, int32_t height, int32_t outer, int32_t sor) override {
    levels.push_back({level, width, height, outer, sor});
  }
  std::vector<Level> levels;
};

TEST(CoarseToFineFlowTest, RunsMoreIterationsOnCoarserLevels) {
  // Width 48 and minimum width 20 at ratio 0.75: three levels (48, 36, 27).
  const int w = 48, h = 36;
  Image image = FlowInputFrame(w, h);
  for (double ratio : {0.75, 0.3}) {
    RecordingObserver observer;
    Image u, v;
    ASSERT_TRUE(OpticalFlow::ComputeCoarseToFineFlow(u, v, image, image, 0.012, ratio, 20, 7, 1, 30,
                                                     0.001f, &observer));
    ASSERT_EQ(observer.levels.size(), 3u) << ratio;
    const Level expected[3] = {{2, 27, 20, 9, 36}, {1, 36, 27, 8, 33}, {0, 48, 36, 7, 30}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(observer.levels[i].level, expected[i].level);
      EXPECT_EQ(observer.levels[i].width, expected[i].width);
      EXPECT_EQ(observer.levels[i].height, expected[i].height);
      EXPECT_EQ(observer.levels[i].outer, expected[i].outer);
      EXPECT_EQ(observer.levels[i].sor, expected[i].sor);
    }
  }
}

TEST(CoarseToFineFlowTest, WarmStartBeginsAtItsLevelFromItsField) {
  // Three levels (48, 36, 27): a warm start at level 1 solves levels 1 and
  // 0 with their usual schedules; one above the top starts at the top.
  const int w = 48, h = 36;
  const zk::test::KnownFlow motion{w, h, 1.5, -0.5};
  const Image a = FlowInputFrame(w, h), b = FlowInputFrame(w, h, &motion);
  Image start, u, v;
  start.Create(w, h, 1);
  for (int32_t level : {1, 5}) {
    RecordingObserver observer;
    const FlowWarmStart warm{&start, &start, level};
    ASSERT_TRUE(OpticalFlow::ComputeCoarseToFineFlow(u, v, a, b, 0.012, 0.75, 20, 7, 1, 30, 0.001f,
                                                     &observer, &warm));
    const std::vector<int32_t> expected =
        level == 1 ? std::vector<int32_t>{1, 0} : std::vector<int32_t>{2, 1, 0};
    ASSERT_EQ(observer.levels.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(observer.levels[i].level, expected[i]);
      EXPECT_EQ(observer.levels[i].outer, 7 + expected[i]);
      EXPECT_EQ(observer.levels[i].sor, 30 + 3 * expected[i]);
    }
  }
  // From a zero field at the top, the solve is the cold one exactly.
  Image coldU, coldV;
  ASSERT_TRUE(
      OpticalFlow::ComputeCoarseToFineFlow(coldU, coldV, a, b, 0.012, 0.75, 20, 7, 1, 30, 0.001f));
  const FlowWarmStart top{&start, &start, 2};
  ASSERT_TRUE(OpticalFlow::ComputeCoarseToFineFlow(u, v, a, b, 0.012, 0.75, 20, 7, 1, 30, 0.001f,
                                                   nullptr, &top));
  EXPECT_TRUE(SameBits(u, coldU));
  EXPECT_TRUE(SameBits(v, coldV));
  // At level 0 from the true field, a single iteration keeps it.
  Image trueU, trueV;
  trueU.Create(w, h, 1);
  trueV.Create(w, h, 1);
  for (int p = 0; p < w * h; ++p) trueU.data[p] = 1.5, trueV.data[p] = -0.5;
  const FlowWarmStart finest{&trueU, &trueV, 0};
  RecordingObserver observer;
  ASSERT_TRUE(OpticalFlow::ComputeCoarseToFineFlow(u, v, a, b, 0.012, 0.75, 20, 1, 1, 10, 0.001f,
                                                   &observer, &finest));
  ASSERT_EQ(observer.levels.size(), 1u);
  double error = 0;
  for (int y = 8; y < h - 8; ++y)
    for (int x = 8; x < w - 8; ++x)
      error += std::hypot(u.data[y * w + x] - 1.5, v.data[y * w + x] + 0.5);
  EXPECT_LT(error / ((w - 16) * (h - 16)), 0.05);
}

TEST(CoarseToFineFlowTest, WarmStartOfAnotherSizeOrANegativeLevelIsRefused) {
  const Image a = FlowInputFrame(48, 36);
  Image small, right, u, v;
  small.Create(24, 18, 1);
  right.Create(48, 36, 1);
  const FlowWarmStart wrongSize{&small, &small, 1}, negative{&right, &right, -1};
  for (const FlowWarmStart *warm : {&wrongSize, &negative}) {
    EXPECT_FALSE(OpticalFlow::ComputeCoarseToFineFlow(u, v, a, a, 0.012, 0.75, 20, 7, 1, 30, 0.001f,
                                                      nullptr, warm));
    EXPECT_EQ(u.data, nullptr);
  }
}

TEST(CoarseToFineFlowTest, RatiosOutsideTheRangeAlsoScaleTheFlowAsThreeQuarters) {
  // The substituted ratio must reach the flow's up-scaling between levels as
  // well as the pyramid: a moving pair gives the very same flow.
  const int w = 48, h = 36;
  const zk::test::KnownFlow motion{w, h, 1.5, -1.0};
  Image a = FlowInputFrame(w, h);
  Image b = FlowInputFrame(w, h, &motion);
  Image referenceU, referenceV;
  ASSERT_TRUE(OpticalFlow::ComputeCoarseToFineFlow(referenceU, referenceV, a, b, 0.012, 0.75, 20, 3,
                                                   1, 10, 0.001f));
  ASSERT_NE(referenceU.data[w * h / 2], 0.0);
  for (double ratio : {0.3, 0.99}) {
    Image u, v;
    ASSERT_TRUE(
        OpticalFlow::ComputeCoarseToFineFlow(u, v, a, b, 0.012, ratio, 20, 3, 1, 10, 0.001f));
    ASSERT_TRUE(u.SameShape(referenceU));
    int differing = 0;
    for (int p = 0; p < w * h; ++p)
      if (u.data[p] != referenceU.data[p] || v.data[p] != referenceV.data[p]) ++differing;
    EXPECT_EQ(differing, 0) << "ratio " << ratio;
  }
}

TEST(CoarseToFineFlowTest, IdenticalImagesGiveZeroFlowInColourAndGrey) {
  const int w = 48, h = 36;
  Image colour = FlowInputFrame(w, h);
  Image grey;
  grey.Create(w, h, 1);
  for (int p = 0; p < w * h; ++p) grey.data[p] = colour.data[3 * p + 1];
  for (const Image *image : {&colour, &grey}) {
    Image u, v;
    ASSERT_TRUE(OpticalFlow::ComputeCoarseToFineFlow(u, v, *image, *image, 0.012, 0.75, 20, 5, 2,
                                                     20, 0.001f));
    ASSERT_TRUE(u.SameShape(w, h, 1));
    ASSERT_TRUE(v.SameShape(w, h, 1));
    for (int p = 0; p < w * h; ++p) {
      EXPECT_EQ(u.data[p], 0.0);
      EXPECT_EQ(v.data[p], 0.0);
    }
  }
}

TEST(CoarseToFineFlowTest, LevelsOneColumnOrOneRowWideFollowTheMotionTheyCanSee) {
  // A signal shifted by 1.5 pixels along x or y, the same in every row (or
  // column); the pyramid's top level is one pixel high (or wide). Motion
  // across the signal is unobservable, so only its finiteness is checked.
  struct Case {
    int w, h, minWidth;
    bool alongX;
  } cases[] = {{64, 4, 1, true}, {4, 64, 1, false}, {96, 3, 1, true}};
  for (const Case &c : cases) {
    Image a, b;
    a.Create(c.w, c.h, 1);
    b.Create(c.w, c.h, 1);
    auto signal = [](double t) { return 0.5 + 0.3 * std::sin(0.35 * t) + 0.1 * std::sin(0.9 * t); };
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        double t = c.alongX ? x : y;
        a.data[y * c.w + x] = signal(t);
        b.data[y * c.w + x] = signal(t - 1.5);
      }
    RecordingObserver observer;
    Image u, v;
    ASSERT_TRUE(OpticalFlow::ComputeCoarseToFineFlow(u, v, a, b, 0.012, 0.75, c.minWidth, 7, 1, 30,
                                                     0.001f, &observer));
    ASSERT_FALSE(observer.levels.empty());
    const Level &top = observer.levels.front();
    EXPECT_EQ(std::min(top.width, top.height), 1) << c.w << "x" << c.h;
    double error = 0;
    int count = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        int o = y * c.w + x;
        ASSERT_TRUE(std::isfinite(u.data[o]) && std::isfinite(v.data[o]));
        if ((c.alongX ? x : y) < 8 || (c.alongX ? c.w - x : c.h - y) <= 8) continue;
        double along = c.alongX ? u.data[o] : v.data[o];
        error += std::fabs(along - 1.5);
        ++count;
      }
    EXPECT_LT(error / count, 0.15) << c.w << "x" << c.h;
  }
}

}  // namespace

namespace {

bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

TEST(CoarseToFineFlowTest, FastPassesMatchThePlainPassesExactly) {
  const int w = 64, h = 45;
  const zk::test::KnownFlow motion{w, h, 1.7, -0.6, 0.5, 0.5};
  Image colour1 = FlowInputFrame(w, h);
  Image colour2 = FlowInputFrame(w, h, &motion);
  Image grey1, grey2;
  zk::optical_flow::ChannelMean(colour1, grey1);
  zk::optical_flow::ChannelMean(colour2, grey2);
  struct Case {
    const Image *a, *b;
    int inner;
    float epsilon;
  } cases[] = {{&colour1, &colour2, 1, 0.001f},
               {&grey1, &grey2, 2, 0.001f},
               {&colour1, &colour2, 2, 0.05f},
               {&colour1, &colour2, 1, 0.0f}};
  for (const Case &c : cases) {
    zk::test::PlainPasses plain;
    Image fastU, fastV, plainU, plainV;
    ASSERT_TRUE(OpticalFlow::ComputeCoarseToFineFlow(fastU, fastV, *c.a, *c.b, 0.012, 0.75, 20, 4,
                                                     c.inner, 12, c.epsilon));
    ASSERT_TRUE(OpticalFlow::ComputeCoarseToFineFlow(plainU, plainV, *c.a, *c.b, 0.012, 0.75, 20, 4,
                                                     c.inner, 12, c.epsilon, &plain));
    int differing = 0;
    for (int p = 0; p < w * h; ++p)
      if (!SameValue(fastU.data[p], plainU.data[p]) || !SameValue(fastV.data[p], plainV.data[p]))
        ++differing;
    EXPECT_EQ(differing, 0) << "channels " << c.a->channels << " inner " << c.inner << " epsilon "
                            << c.epsilon;
    if (c.epsilon > 0) {
      EXPECT_NE(plainU.data[w * h / 2], 0.0);
    }
  }
}

// One level solved with the fast passes (which drop the channels that only
// hold +0) and with the plain ones: the flow and the warped image they
// leave behind agree bit for bit, in colour and grey.
TEST(SolveFlowLevelTest, FastPassesLeaveTheSameFlowAndWarpedImage) {
  const int w = 37, h = 29;
  const zk::test::KnownFlow motion{w, h, 1.2, 0.7, 0.4, 0.4};
  Image colour1 = FlowInputFrame(w, h);
  Image colour2 = FlowInputFrame(w, h, &motion);
  Image grey1, grey2;
  zk::optical_flow::ChannelMean(colour1, grey1);
  zk::optical_flow::ChannelMean(colour2, grey2);
  for (const Image *pair : {&colour1, &grey1}) {
    const Image &second = pair == &colour1 ? colour2 : grey2;
    Image feature1, feature2;
    OpticalFlow::MakeFeaturePair(feature1, *pair, feature2, second);
    Image fastU, fastV, fastWarped, plainU, plainV, plainWarped;
    for (Image *flow : {&fastU, &fastV, &plainU, &plainV}) flow->Create(w, h, 1);
    zk::test::PlainPasses plain;
    OpticalFlow::SolveFlowLevel(feature1, feature2, fastWarped, fastU, fastV, 0.012, 3, 2, 10,
                                0.001f);
    OpticalFlow::SolveFlowLevel(feature1, feature2, plainWarped, plainU, plainV, 0.012, 3, 2, 10,
                                0.001f, &plain);
    const char *name = pair == &colour1 ? "colour" : "grey";
    EXPECT_TRUE(SameBits(fastU, plainU)) << name;
    EXPECT_TRUE(SameBits(fastV, plainV)) << name;
    EXPECT_TRUE(SameBits(fastWarped, plainWarped)) << name;
    EXPECT_NE(plainU.data[w * h / 2 + w / 2], 0.0) << name;
  }
}

}  // namespace
