/*
 * Turns a chain written as text into checked stages, each stage into a block of floats, and then
 * runs the effects one after another over the whole signal. Parsing checks what the descriptions
 * alone can decide; limits that depend on the sample rate wait for FxStageBlock, which RunFxChain
 * calls once the rate is known. Stages hold pointers into the table behind FxEffects(), which is
 * kept for the whole run, so they can be copied freely. Failures return false with a message that
 * starts from the stage's label.
 */
#include "common/fx_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/fx_audio.h"
#include "zk.h"
#include "zk.hpp"

namespace zk::tool {
namespace {

std::string Format(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Range(const FxParam &p) {
  return Format(p.min) + ".." + Format(p.max) +
         (p.unit == "Hz" || p.unit == "dB" || p.unit == "ms" ? " " + p.unit : "");
}

// Runs of white space count as one separator, so no empty words arise. A setting must be written
// without spaces: "cutoff = 80" becomes three words, and the first is refused for lack of '='.
std::vector<std::string> Words(const std::string &text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// `param` may already be set when a later check fails, so callers must go by the return value.
// Limits tied to the sample rate are not checked here.
bool CheckSetting(const FxStage &stage, const std::string &setting, const FxParam **param,
                  double *value, std::string *error) {
  const std::string &who = stage.label;
  const size_t equals = setting.find('=');
  // Refuses "cutoff", "=80" and "cutoff=". The text after '=' is thus never empty, which the
  // number check below relies on.
  if (equals == std::string::npos || equals == 0 || equals + 1 == setting.size()) {
    *error = who + ": a setting is ID=NUMBER, not '" + setting + "'";
    return false;
  }
  const std::string id = setting.substr(0, equals);
  const std::string text = setting.substr(equals + 1);
  *param = stage.effect->Find(id);
  if (*param == nullptr) {
    *error = who + " has no parameter '" + id + "' (see zk fx --describe " + stage.effect->id + ")";
    return false;
  }
  const FxParam &p = **param;
  // FxStageBlock fills this element from the input's rate.
  if (p.role == "sample_rate") {
    *error = who + ": " + id + " is the input's sample rate and is not set by hand";
    return false;
  }
  if (p.role == "set_by_effect") {
    *error = who + ": " + id + " is written by the effect itself and is not set by hand";
    return false;
  }
  char *end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "80Hz" leaves `end` at 'H' and "abc"
  // leaves it at the start. "inf" and "nan" do parse; NaN must be caught here, since both range
  // comparisons below would be false for it.
  if (*end != '\0' || !std::isfinite(*value)) {
    *error = who + ": " + id + "=" + text + " is not a number";
    return false;
  }
  if (*value < p.min || *value > p.max) {
    *error = who + ": " + id + "=" + text + " is outside its range " + Range(p);
    return false;
  }
  // It is the value that counts, not the spelling: "3.0" passes and "3.5" does not.
  if (p.integer && *value != std::trunc(*value)) {
    *error = who + ": " + id + "=" + text + " is not a whole number";
    return false;
  }
  return true;
}

}  // namespace

bool ParseFxStage(const std::vector<std::string> &words, const std::string &label, FxStage *stage,
                  std::string *error) {
  if (words.empty()) {
    *error = (label.empty() ? std::string("an effect") : label) + " is empty";
    return false;
  }
  stage->effect = FindFxEffect(words[0]);
  if (stage->effect == nullptr) {
    *error = (label.empty() ? std::string() : label + ": ") + "unknown effect '" + words[0] +
             "' (see zk fx --list)";
    return false;
  }
  // Set before the settings are read, because CheckSetting takes both the label and the effect
  // from the stage.
  stage->label = label.empty() ? stage->effect->id : label + " (" + stage->effect->id + ")";
  stage->settings.clear();
  for (size_t i = 1; i < words.size(); ++i) {
    const FxParam *param = nullptr;
    double value = 0.0;
    if (!CheckSetting(*stage, words[i], &param, &value, error)) return false;
    // A repeated id is kept, and FxStageBlock applies settings in order, so "cutoff=80 cutoff=120"
    // ends up as 120.
    stage->settings.emplace_back(param, value);
  }
  return true;
}

bool ParseFxChain(const std::string &text, std::vector<FxStage> *stages, std::string *error) {
  stages->clear();
  // Without this check, blank text would be reported as an empty chain element 1.
  if (Words(text).empty()) {
    *error = "the chain is empty: give effects separated by '|'";
    return false;
  }
  size_t start = 0;
  for (int element = 1;; ++element) {
    const size_t bar = text.find('|', start);
    // For "a|b" the parts are [0, 1) and then everything from 2. After a trailing '|', `start`
    // equals the text's size, which substr accepts; the empty part is then refused as an empty
    // element.
    const std::string part = text.substr(start, bar == std::string::npos ? bar : bar - start);
    FxStage stage;
    if (!ParseFxStage(Words(part), "chain element " + std::to_string(element), &stage, error))
      return false;
    stages->push_back(stage);
    if (bar == std::string::npos) return true;
    start = bar + 1;
  }
}

bool FxStageBlock(const FxStage &stage, int rate, std::vector<float> *block, std::string *error) {
  const FxEffect &effect = *stage.effect;
  std::vector<double> values;
  // One value is pushed for every parameter, used or not, so the block has its full length before
  // settings overwrite it.
  for (const FxParam &p : effect.params) {
    double value = p.default_value;
    if (p.role == "sample_rate") {
      if (rate < p.min || rate > p.max) {
        *error = stage.label + ": the input's sample rate " + std::to_string(rate) +
                 " Hz is outside its range " + Range(p);
        return false;
      }
      value = rate;
    } else if (p.at_most_half_rate) {
      // At 22050 Hz a default of 20000 becomes 11025. A value given by hand is refused below
      // instead of being lowered.
      value = std::min(value, rate / 2.0);
    }
    values.push_back(value);
  }
  for (const auto &setting : stage.settings) {
    const FxParam &p = *setting.first;
    if (p.at_most_half_rate && setting.second > rate / 2.0) {
      *error = stage.label + ": " + p.id + "=" + Format(setting.second) +
               " is above half the sample rate (" + Format(rate / 2.0) + " Hz)";
      return false;
    }
    // Position and index agree because ReadFxDescription accepts elements only in index order.
    values[p.index] = setting.second;
  }
  for (const FxParam &p : effect.params) {
    if (p.above.empty()) continue;
    const FxParam *other = effect.Find(p.above);
    // Checked last because a setting can clash with another element's default, and two defaults
    // lowered to half the rate become equal, which is refused too.
    if (other != nullptr && !(values[p.index] > values[other->index])) {
      *error = stage.label + ": " + p.id + " (" + Format(values[p.index]) + ") must be above " +
               other->id + " (" + Format(values[other->index]) + ")";
      return false;
    }
  }
  block->assign(values.begin(), values.end());
  return true;
}

bool RunFxChain(const std::vector<FxStage> &stages, int rate, const std::vector<float> &in,
                int block_frames, bool keep_latency, std::vector<float> *out, int32_t *latency,
                std::string *error) {
  // Every block is checked and every effect created before any sample runs.
  std::vector<std::vector<float>> blocks(stages.size());
  std::vector<EffectHandle> handles;
  // 64 bits wide, so that adding up latencies cannot overflow before the limit is tested.
  int64_t total = 0;
  for (size_t i = 0; i < stages.size(); ++i) {
    if (!FxStageBlock(stages[i], rate, &blocks[i], error)) return false;
    EffectHandle handle = CreateFxEffect(stages[i].effect->number, blocks[i]);
    if (!handle) {
      *error = stages[i].label + " failed to initialise: " + zk_last_error();
      return false;
    }
    total += std::max<int32_t>(zk_af_latency(handle.get()), 0);
    handles.push_back(std::move(handle));
  }
  if (total > INT32_MAX) {
    *error = "the chain's latency is too long";
    return false;
  }
  // Counted in samples, two per frame: 1024 frames of latency give 2048. The padding lets the last
  // input frames come out of the effects before the front is cut off.
  const size_t lead = keep_latency ? 0 : 2 * static_cast<size_t>(total);
  std::vector<float> padded;
  if (lead > 0) {
    padded.reserve(in.size() + lead);
    padded.assign(in.begin(), in.end());
    padded.resize(in.size() + lead, 0.0f);
  }
  const std::vector<float> *source = lead > 0 ? &padded : &in;
  std::vector<float> current, next;
  // Each pass reads *source and writes `next`, which are never the same vector: after the swap the
  // result is in `current`, and `next` holds the old buffer for reuse.
  for (EffectHandle &handle : handles) {
    ProcessFxBlocks(handle.get(), *source, block_frames, &next);
    current.swap(next);
    source = &current;
  }
  if (handles.empty()) current = *source;
  if (lead == 0)
    out->swap(current);
  else
    out->assign(current.begin() + static_cast<std::ptrdiff_t>(lead), current.end());
  *latency = static_cast<int32_t>(total);
  return true;
}

}  // namespace zk::tool
