// The tool's view of the library's effect descriptions: every effect read,
// found by identifier or number, its blocks complete.
#include "common/fx_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zk.h"

namespace {

TEST(FxDescription, ListsEveryEffectOnceByNumberAndFindsItByIdOrNumber) {
  const std::vector<zk::tool::FxEffect> &effects = zk::tool::FxEffects();
  ASSERT_EQ(effects.size(), 26u);  // effects 0 to 25
  for (size_t i = 0; i < effects.size(); ++i) {
    EXPECT_EQ(effects[i].number, static_cast<int32_t>(i));
    const zk::tool::FxEffect *by_id = zk::tool::FindFxEffect(effects[i].id);
    const zk::tool::FxEffect *by_number = zk::tool::FindFxEffect(std::to_string(i));
    ASSERT_NE(by_id, nullptr) << effects[i].id;
    EXPECT_EQ(by_id, by_number) << effects[i].id;
    EXPECT_EQ(by_id->number, effects[i].number);
  }
  for (const char *unknown : {"", "nope", "26", "-1", "15x"})
    EXPECT_EQ(zk::tool::FindFxEffect(unknown), nullptr) << "'" << unknown << "'";
}

TEST(FxDescription, ElementsComeInBlockOrderWithTheirLimits) {
  const zk::tool::FxEffect *distortion = zk::tool::FindFxEffect("distortion");
  ASSERT_NE(distortion, nullptr);
  ASSERT_EQ(distortion->params.size(), 6u);
  for (size_t i = 0; i < distortion->params.size(); ++i) EXPECT_EQ(distortion->params[i].index, i);
  EXPECT_EQ(distortion->params[0].role, "sample_rate");
  const zk::tool::FxParam *curve = distortion->Find("curve");
  ASSERT_NE(curve, nullptr);
  ASSERT_EQ(curve->choices.size(), 5u);
  EXPECT_EQ(curve->choices[1].value, 1);
  EXPECT_EQ(curve->choices[1].name, "arctangent");
  const zk::tool::FxParam *cutoff = distortion->Find("cutoff");
  ASSERT_NE(cutoff, nullptr);
  EXPECT_TRUE(cutoff->at_most_half_rate);
  EXPECT_TRUE(cutoff->log_scale);
  EXPECT_EQ(distortion->Find("nothing"), nullptr);
  const zk::tool::FxEffect *edges = zk::tool::FindFxEffect("bandpass-edges");
  ASSERT_NE(edges, nullptr);
  EXPECT_EQ(edges->Find("upper")->above, "lower");
  EXPECT_FALSE(zk::tool::FindFxEffect("eq10")->params[0].update);
}

}  // namespace
