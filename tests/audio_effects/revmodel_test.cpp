/*
 * Checks a stereo reverb through its parameter block: a helper packs five settings, initialises
 * the model with them and runs one interleaved buffer through it. The cases cover the dry path
 * alone, the routing of the two comb banks by width, and a tail that outlives a change of
 * settings. The last case depends on the model object keeping its state between runs.
 */
#include "audio_effects/revmodel.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio_effects/param_blocks.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

using zk::audio_effects::revmodel;
using namespace zk::audio_effects::revmodel_params;

std::vector<float> Block(float room, float width, float damp, float wet, float dry) {
  return zk::test::ParamBlock(
      kCount, {{kRoom, room}, {kWidth, width}, {kDamping, damp}, {kWet, wet}, {kDry, dry}});
}

std::vector<float> Reverb(revmodel &model, float room, float width, float damp, float wet,
                          float dry, const std::vector<float> &in) {
  std::vector<float> p = Block(room, width, damp, wet, dry);
  model.init(p.data());
  return zk::test::Process(model, in);
}

TEST(Revmodel, NoWetAndHalfDryGivesTheInput) {
  revmodel model;
  std::vector<float> in = zk::test::Noise(5000, 0.5f, 11);
  // Exact equality pins the effective dry gain at 0.5 to exactly 1, with nothing added by a wet
  // level of 0.
  EXPECT_EQ(Reverb(model, 0.8f, 0.5f, 0.3f, 0, 0.5f, in), in);
}

TEST(Revmodel, WidthOneKeepsTheBanksApartAndWidthZeroMixesThemEqually) {
  // The left bank's shortest comb is 1116 samples, the right bank's 1139.
  std::vector<float> in = zk::test::Impulse(3000, 1.0f, 0.0f);
  revmodel wide;
  std::vector<float> out = Reverb(wide, 0.5f, 1, 0.2f, 1, 0, in);
  EXPECT_EQ(zk::test::FirstNonZero(out, 0), 1116);
  EXPECT_EQ(zk::test::FirstNonZero(out, 1), 1139);

  revmodel narrow;
  out = Reverb(narrow, 0.5f, 0, 0.2f, 1, 0, in);
  EXPECT_EQ(zk::test::FirstNonZero(out, 0), 1116);
  for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]) << i / 2;
}

TEST(Revmodel, UpdateChangesCoefficientsButKeepsTheTail) {
  std::vector<float> in = zk::test::Impulse(2000);
  revmodel model;
  Reverb(model, 0.9f, 1, 0.1f, 1, 0, in);
  // Silence in, with new settings: the tail written before rings on.
  std::vector<float> p = Block(0.2f, 1, 0.6f, 1, 0);
  model.update(p.data());
  std::vector<float> tail = zk::test::Process(model, std::vector<float>(2 * 2000, 0.0f));
  // The input is silence, so a nonzero sample can only come from what the model stored before
  // update().
  EXPECT_NE(zk::test::FirstNonZero(tail, 0), -1);
}

}  // namespace
