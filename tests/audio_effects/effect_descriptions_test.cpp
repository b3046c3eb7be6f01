// The effect descriptions of zk_af_describe, read with a JSON parser as a
// host would: their shape, that their defaults and every element's range
// ends make working effects, and that they agree with the parameter blocks.
#include "audio_effects/effect_descriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"
#include "zk.h"

namespace {

using nlohmann::json;

// Floats each effect's init and update read.
constexpr int kBlockLengths[26] = {5, 5, 5,  5,  2, 5,  5,  5, 5, 5, 5, 5, 5,
                                   5, 7, 11, 22, 4, 14, 28, 4, 2, 6, 6, 2, 9};

json Describe(int32_t effect) {
  const char *text = zk_af_describe(effect);
  if (text == nullptr) return json();
  return json::parse(text);  // throws, failing the test, on anything but JSON
}

// The description's defaults as a parameter block.
std::vector<float> Defaults(const json &description) {
  std::vector<float> block;
  for (const json &p : description["params"]) block.push_back(p["default"].get<float>());
  return block;
}

// Runs effect `effect` with `block` over `frames` frames of noise in 512-frame
// blocks (init, then one update as a host does) and returns the output.
std::vector<float> RunBlock(int32_t effect, std::vector<float> block, int64_t frames) {
  std::vector<float> init_block = block;
  void *handle = zk_af_init(effect, init_block.data());
  if (handle == nullptr) return {};
  zk_af_update(handle, block.data());
  std::vector<float> out = zk::test::ProcessHandle(handle, zk::test::Noise(frames, 0.5f, 77), 1024);
  zk_af_close(handle);
  return out;
}

bool AllFinite(const std::vector<float> &samples) {
  return std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); });
}

TEST(AudioEffectDescriptions, CountAndNumbersWithoutAnEffect) {
  EXPECT_EQ(zk_af_count(), 26);
  for (int32_t effect : {-1, 26, 1000, INT32_MIN}) EXPECT_EQ(zk_af_describe(effect), nullptr);
  // The text is the library's: the same pointer every time.
  EXPECT_EQ(zk_af_describe(7), zk_af_describe(7));
}

TEST(AudioEffectDescriptions, EveryDescriptionIsWellFormed) {
  std::set<std::string> effect_ids;
  const std::set<std::string> units = {"Hz", "dB", "ms", "ratio", "pan", "index", "count"};
  const std::set<std::string> roles = {"value", "sample_rate", "set_by_effect", "unused"};
  for (int32_t effect = 0; effect < zk_af_count(); ++effect) {
    SCOPED_TRACE("effect " + std::to_string(effect));
    const json d = Describe(effect);
    ASSERT_TRUE(d.is_object());
    EXPECT_EQ(d["number"], effect);
    ASSERT_TRUE(d["id"].is_string());
    EXPECT_TRUE(effect_ids.insert(d["id"].get<std::string>()).second) << d["id"];
    EXPECT_FALSE(d["name"].get<std::string>().empty());
    EXPECT_FALSE(d["summary"].get<std::string>().empty());
    const json &params = d["params"];
    ASSERT_TRUE(params.is_array());
    EXPECT_EQ(params.size(), static_cast<size_t>(kBlockLengths[effect]));
    std::set<std::string> ids;
    int rate_elements = 0;
    for (size_t i = 0; i < params.size(); ++i) {
      const json &p = params[i];
      SCOPED_TRACE("element " + std::to_string(i));
      EXPECT_EQ(p["index"], i);
      EXPECT_TRUE(ids.insert(p["id"].get<std::string>()).second) << p["id"];
      EXPECT_FALSE(p["name"].get<std::string>().empty());
      EXPECT_EQ(units.count(p["unit"].get<std::string>()), 1u) << p["unit"];
      EXPECT_EQ(roles.count(p["role"].get<std::string>()), 1u) << p["role"];
      const double lo = p["min"], hi = p["max"], def = p["default"];
      EXPECT_LT(lo, hi);
      EXPECT_GE(def, lo);
      EXPECT_LE(def, hi);
      const std::string scale = p["scale"];
      EXPECT_TRUE(scale == "linear" || (scale == "log" && lo > 0)) << scale;
      EXPECT_TRUE(p["integer"].is_boolean());
      EXPECT_TRUE(p["update"].is_boolean());
      EXPECT_TRUE(p["at_most_half_rate"].is_boolean());
      if (p["role"] == "sample_rate") {
        ++rate_elements;
        EXPECT_EQ(p["unit"], "Hz");
      }
      if (p["at_most_half_rate"].get<bool>()) {
        EXPECT_EQ(p["unit"], "Hz");
      }
      if (p.contains("choices")) {
        EXPECT_TRUE(p["integer"].get<bool>());
        bool default_is_a_choice = false;
        std::set<int> values;
        for (const json &choice : p["choices"]) {
          const int value = choice["value"];
          EXPECT_TRUE(values.insert(value).second);
          EXPECT_FALSE(choice["name"].get<std::string>().empty());
          default_is_a_choice |= value == def;
        }
        EXPECT_TRUE(default_is_a_choice);
        // The choices cover the range, one per integer.
        EXPECT_EQ(*values.begin(), lo);
        EXPECT_EQ(*values.rbegin(), hi);
        EXPECT_EQ(values.size(), static_cast<size_t>(hi - lo + 1));
      }
      if (p["integer"].get<bool>()) {
        EXPECT_EQ(def, std::trunc(def));
      }
    }
    // Only the classic reverb has no sample-rate element.
    EXPECT_EQ(rate_elements, effect == 5 ? 0 : 1);
    for (const json &p : params) {
      if (p.contains("above")) {
        EXPECT_EQ(ids.count(p["above"].get<std::string>()), 1u);
      }
    }
  }
}

TEST(AudioEffectDescriptions, TheJsonTextCarriesTheTable) {
  for (int32_t effect = 0; effect < zk_af_count(); ++effect) {
    const zk::audio_effects::EffectDescription *table = zk::audio_effects::DescribeEffect(effect);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->number, effect);
    const json d = Describe(effect);
    EXPECT_EQ(d["id"], table->id);
    ASSERT_EQ(d["params"].size(), table->params.size());
    for (size_t i = 0; i < table->params.size(); ++i) {
      const zk::audio_effects::ParamDescription &p = table->params[i];
      const json &q = d["params"][i];
      EXPECT_EQ(q["id"], p.id);
      // Numbers are written so that they read back exactly.
      EXPECT_EQ(q["min"].get<double>(), p.min);
      EXPECT_EQ(q["max"].get<double>(), p.max);
      EXPECT_EQ(q["default"].get<double>(), p.default_value);
      EXPECT_EQ(q["update"].get<bool>(), p.taken_by_update);
    }
  }
  EXPECT_EQ(zk::audio_effects::DescribeEffect(26), nullptr);
  EXPECT_EQ(zk::audio_effects::DescribeEffect(-1), nullptr);
}

TEST(AudioEffectDescriptions, TheTablePlacesEveryElementOfEveryBlock) {
  // Building the table puts each element at its index of param_blocks.h and
  // throws where an index is outside its block, taken twice or left empty.
  for (int32_t effect = 0; effect < zk_af_count(); ++effect) {
    const zk::audio_effects::EffectDescription *table = nullptr;
    ASSERT_NO_THROW(table = zk::audio_effects::DescribeEffect(effect));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->params.size(), static_cast<size_t>(kBlockLengths[effect])) << effect;
    for (const zk::audio_effects::ParamDescription &p : table->params)
      EXPECT_NE(p.id, nullptr) << effect;
  }
}

TEST(AudioEffectDescriptions, DefaultsMakeAWorkingEffect) {
  for (int32_t effect = 0; effect < zk_af_count(); ++effect) {
    std::vector<float> out = RunBlock(effect, Defaults(Describe(effect)), 24000);
    ASSERT_FALSE(out.empty()) << "zk_af_init refused the defaults of effect " << effect;
    EXPECT_TRUE(AllFinite(out)) << effect;
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float x) { return x != 0.0f; })) << effect;
  }
}

// Keeps the block within the description's joint limits after one element
// moved: frequencies at most half the block's sample rate, and an element
// that must stay above another a little above it.
void KeepJointLimits(const json &params, size_t moved, std::vector<float> *block) {
  float rate = 0;
  for (size_t i = 0; i < params.size(); ++i)
    if (params[i]["role"] == "sample_rate") rate = (*block)[i];
  for (size_t i = 0; i < params.size(); ++i) {
    if (rate > 0 && params[i]["at_most_half_rate"].get<bool>())
      (*block)[i] = std::min((*block)[i], rate / 2);
  }
  for (size_t i = 0; i < params.size(); ++i) {
    if (!params[i].contains("above")) continue;
    for (size_t j = 0; j < params.size(); ++j) {
      if (params[j]["id"] != params[i]["above"] || (*block)[i] > (*block)[j]) continue;
      // Move the element that did not move to the other side.
      if (moved == i)
        (*block)[j] = std::max((*block)[i] / 2, params[j]["min"].get<float>());
      else
        (*block)[i] = std::min((*block)[j] * 2, params[i]["max"].get<float>());
    }
  }
}

TEST(AudioEffectDescriptions, EveryElementAtEitherEndGivesFiniteOutput) {
  for (int32_t effect = 0; effect < zk_af_count(); ++effect) {
    const json d = Describe(effect);
    const json &params = d["params"];
    for (size_t i = 0; i < params.size(); ++i) {
      for (const char *end : {"min", "max"}) {
        std::vector<float> block = Defaults(d);
        block[i] = params[i][end].get<float>();
        KeepJointLimits(params, i, &block);
        std::vector<float> out = RunBlock(effect, block, 24000);
        ASSERT_FALSE(out.empty()) << effect << " " << params[i]["id"] << " " << end;
        EXPECT_TRUE(AllFinite(out)) << "effect " << effect << " (" << d["id"] << ") with "
                                    << params[i]["id"] << " at its " << end << " " << block[i];
      }
    }
  }
}

}  // namespace
