// The tool's view of the library's effect descriptions: every effect read,
// found by identifier or number, its blocks complete.
#include "common/fx_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zk.h"

namespace {

// The position in the list, the effect's number and its decimal text all have to lead to the same
// description, so effect 3 is entry 3 and is found by "3" as well as by its identifier.
TEST(FxDescription, ListsEveryEffectOnceByNumberAndFindsItByIdOrNumber) {
  const std::vector<zk::tool::FxEffect> &effects = zk::tool::FxEffects();
  ASSERT_EQ(effects.size(), 26u);  // effects 0 to 25
  for (size_t i = 0; i < effects.size(); ++i) {
    EXPECT_EQ(effects[i].number, static_cast<int32_t>(i));
    const zk::tool::FxEffect *by_id = zk::tool::FindFxEffect(effects[i].id);
    const zk::tool::FxEffect *by_number = zk::tool::FindFxEffect(std::to_string(i));
    ASSERT_NE(by_id, nullptr) << effects[i].id;
    // Pointers are compared, not contents: both ways of looking up must give the very same object.
    EXPECT_EQ(by_id, by_number) << effects[i].id;
    EXPECT_EQ(by_id->number, effects[i].number);
  }
  // The refused texts include 26, one past the last number, and 15x, which must not be taken for
  // 15 by reading its leading digits alone.
  for (const char *unknown : {"", "nope", "26", "-1", "15x"})
    EXPECT_EQ(zk::tool::FindFxEffect(unknown), nullptr) << "'" << unknown << "'";
}

TEST(FxDescription, ElementsComeInBlockOrderWithTheirLimits) {
  const zk::tool::FxEffect *distortion = zk::tool::FindFxEffect("distortion");
  ASSERT_NE(distortion, nullptr);
  ASSERT_EQ(distortion->params.size(), 6u);
  // An element's index is its place in the parameter block, so the list can be walked to fill a
  // block without sorting it.
  for (size_t i = 0; i < distortion->params.size(); ++i) EXPECT_EQ(distortion->params[i].index, i);
  EXPECT_EQ(distortion->params[0].role, "sample_rate");
  const zk::tool::FxParam *curve = distortion->Find("curve");
  ASSERT_NE(curve, nullptr);
  // The count is asserted before the elements are used, since a shorter list would be read past
  // its end below.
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
  // The field holds the identifier of another parameter of the same effect, the one whose value
  // this one must exceed. The chain tests see the rule at work when lower=3000 is refused against
  // an upper of 2000.
  EXPECT_EQ(edges->Find("upper")->above, "lower");
  EXPECT_FALSE(zk::tool::FindFxEffect("eq10")->params[0].update);
}

TEST(FxDescription, ReadsEveryFieldOfADescriptionText) {
  const char *text = R"({"number": 3, "id": "test", "name": "Test", "summary": "A \"test\" \u00e9.",
    "params": [{"index": 0, "id": "rate", "name": "Rate", "unit": "Hz", "min": 8000,
                "max": 192000, "default": 48000, "scale": "log", "integer": true,
                "update": false, "role": "sample_rate", "at_most_half_rate": true},
               {"index": 1, "id": "curve", "name": "Curve", "unit": "index", "min": 0, "max": 1,
                "default": -2.5e-1, "above": "rate",
                "choices": [{"value": 0, "name": "soft"}, {"value": 1, "name": "hard"}]}]})";
  zk::tool::FxEffect effect;
  std::string error;
  ASSERT_EQ(zk::tool::ReadFxDescription(text, 7, &effect, &error),
            zk::tool::FxDescriptionStatus::kOk)
      << error;
  EXPECT_EQ(effect.number, 7);  // the number asked for, whatever the text says
  EXPECT_EQ(effect.id, "test");
  // U+00E9 is stored as UTF-8, which takes the two bytes C3 A9.
  EXPECT_EQ(effect.summary, "A \"test\" \xc3\xa9.");
  // The references below point into this vector, so both elements must be known to exist first.
  ASSERT_EQ(effect.params.size(), 2u);
  const zk::tool::FxParam &rate = effect.params[0], &curve = effect.params[1];
  EXPECT_EQ(rate.unit, "Hz");
  EXPECT_EQ(rate.max, 192000.0);
  EXPECT_TRUE(rate.log_scale && rate.integer && rate.at_most_half_rate);
  EXPECT_FALSE(rate.update);
  EXPECT_EQ(rate.role, "sample_rate");
  EXPECT_TRUE(rate.above.empty() && rate.choices.empty());
  // Absent fields read as empty, zero or false.
  EXPECT_FALSE(curve.log_scale || curve.integer || curve.update || curve.at_most_half_rate);
  EXPECT_TRUE(curve.role.empty());
  // The exponent form -2.5e-1 is -0.25, which a double holds exactly, so plain equality works. The
  // value lies below the element's min of 0 and is still accepted: the reader does not hold a
  // default against its limits.
  EXPECT_EQ(curve.default_value, -0.25);
  EXPECT_EQ(curve.above, "rate");
  ASSERT_EQ(curve.choices.size(), 2u);
  EXPECT_EQ(curve.choices[1].value, 1);
  EXPECT_EQ(curve.choices[1].name, "hard");
}

TEST(FxDescription, RefusesTextsThatAreNotJsonAndElementsWithoutTheirLimits) {
  // Two kinds of failure are told apart. Broken syntax, including a comma before a closing brace
  // and text after the object, gives kNotJson. Valid JSON gives kBadElement when an element is no
  // object, lacks its id or default, has a limit written as a string, or has an index that differs
  // from its position, such as 1 on the first element. An empty list of elements is accepted.
  const struct {
    const char *text;
    zk::tool::FxDescriptionStatus status;
  } cases[] = {
      {"", zk::tool::FxDescriptionStatus::kNotJson},
      {"{", zk::tool::FxDescriptionStatus::kNotJson},
      {R"({"id": "x", "params": [)", zk::tool::FxDescriptionStatus::kNotJson},
      {R"({"id" "x"})", zk::tool::FxDescriptionStatus::kNotJson},
      {R"({"id": "x",})", zk::tool::FxDescriptionStatus::kNotJson},
      {R"({"id": "x"} 2)", zk::tool::FxDescriptionStatus::kNotJson},
      {R"({"params": [1]})", zk::tool::FxDescriptionStatus::kBadElement},
      {R"({"params": [{"index": 0, "min": 0, "max": 1, "default": 0}]})",
       zk::tool::FxDescriptionStatus::kBadElement},
      {R"({"params": [{"index": 0, "id": "a", "min": "0", "max": 1, "default": 0}]})",
       zk::tool::FxDescriptionStatus::kBadElement},
      {R"({"params": [{"index": 0, "id": "a", "min": 0, "max": 1}]})",
       zk::tool::FxDescriptionStatus::kBadElement},
      {R"({"params": [{"index": 1, "id": "a", "min": 0, "max": 1, "default": 0}]})",
       zk::tool::FxDescriptionStatus::kBadElement},
      {R"({"id": "x", "params": []})", zk::tool::FxDescriptionStatus::kOk},
  };
  for (const auto &c : cases) {
    zk::tool::FxEffect effect;
    std::string error;
    EXPECT_EQ(zk::tool::ReadFxDescription(c.text, 0, &effect, &error), c.status) << c.text;
    // Only for text that is not JSON does the test require a message; for a bad element it checks
    // the status alone.
    if (c.status == zk::tool::FxDescriptionStatus::kNotJson) {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

// The header's effect numbers name the effects the library describes.
TEST(FxDescription, NamedEffectNumbersMatchTheDescriptions) {
  // Each row pairs a constant of the header with the identifier the library is expected to use for
  // it, so a renumbering on one side alone shows up as a mismatch.
  const struct {
    int32_t number;
    const char *id;
  } named[] = {{ZK_AF_SHELF_LOWPASS, "shelf-lowpass"},
               {ZK_AF_SHELF_HIGHPASS, "shelf-highpass"},
               {ZK_AF_LOWSHELF, "lowshelf"},
               {ZK_AF_HIGHSHELF, "highshelf"},
               {ZK_AF_PITCH_RAW, "pitch-raw"},
               {ZK_AF_REVERB_CLASSIC, "reverb-classic"},
               {ZK_AF_LOWPASS, "lowpass"},
               {ZK_AF_HIGHPASS, "highpass"},
               {ZK_AF_BANDPASS_EDGES, "bandpass-edges"},
               {ZK_AF_BANDPASS, "bandpass"},
               {ZK_AF_NOTCH, "notch"},
               {ZK_AF_PEAKING, "peaking"},
               {ZK_AF_FILTER_LOWSHELF, "filter-lowshelf"},
               {ZK_AF_FILTER_HIGHSHELF, "filter-highshelf"},
               {ZK_AF_EQ6, "eq6"},
               {ZK_AF_EQ10, "eq10"},
               {ZK_AF_EQ21, "eq21"},
               {ZK_AF_STEREO, "stereo"},
               {ZK_AF_DELAY, "delay"},
               {ZK_AF_CHORUS, "chorus"},
               {ZK_AF_PITCH, "pitch"},
               {ZK_AF_PAN, "pan"},
               {ZK_AF_DISTORTION, "distortion"},
               {ZK_AF_PHASER, "phaser"},
               {ZK_AF_AMPLIFY, "amplify"},
               {ZK_AF_REVERB, "reverb"}};
  // The table has to grow with the header: raising ZK_AF_COUNT without adding a row stops the test
  // here.
  ASSERT_EQ(sizeof named / sizeof named[0], static_cast<size_t>(ZK_AF_COUNT));
  // The header's count is fixed when the test is compiled, the function's answer comes from the
  // library that is running, and the two must agree.
  EXPECT_EQ(zk_af_count(), ZK_AF_COUNT);
  for (const auto &n : named) {
    const zk::tool::FxEffect *effect = zk::tool::FindFxEffect(n.id);
    // Stops before the null pointer would be read on the next line, and names the identifier that
    // was not found.
    ASSERT_NE(effect, nullptr) << n.id;
    EXPECT_EQ(effect->number, n.number) << n.id;
  }
}

}  // namespace
