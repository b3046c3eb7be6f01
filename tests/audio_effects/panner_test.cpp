// The panner: pan law and cross-feed.
#include "audio_effects/panner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio_effects/param_blocks.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

using namespace zk::audio_effects;
using namespace zk::audio_effects::panner_params;

// Each row gives the four gains expected for one pan. At -0.5 the left output is L + 0.5 R and the
// right output 0.5 R: the left channel stays whole while half of the right crosses over.
TEST(Panner, PanLawWithCrossFeed) {
  struct Case {
    float pan;
    float ll, rl;  // out.L = ll * in.L + rl * in.R
    float rr, lr;  // out.R = rr * in.R + lr * in.L
  } cases[] = {{0, 1, 0, 1, 0}, {-1, 1, 1, 0, 0}, {1, 0, 0, 1, 1}, {-0.5f, 1, 0.5f, 0.5f, 0}};
  std::vector<float> in = zk::test::Noise(500, 0.5f, 24);
  for (const Case &c : cases) {
    AudioEffectPanner panner;
    std::vector<float> p = zk::test::ParamBlock(kCount, {{kRate, 48000}, {kPan, c.pan}});
    panner.init(p.data());
    std::vector<float> out = zk::test::Process(panner, in);
    for (int32_t i = 0; i < 500; ++i) {
      const double l = in[2 * i], r = in[2 * i + 1];
      // The gains multiply doubles, so the expected sum is rounded to float just once; equality is
      // exact, with no tolerance.
      ASSERT_EQ(out[2 * i], static_cast<float>(c.ll * l + c.rl * r)) << c.pan;
      ASSERT_EQ(out[2 * i + 1], static_cast<float>(c.rr * r + c.lr * l)) << c.pan;
    }
  }
}

}  // namespace
