// What a host needs to show and fill in each effect's parameter block: the
// effect's identifier, display name and one line of what it does, and for
// every element of its block (in order) an identifier, display name, unit,
// range, default, slider scale, whether a later update takes it, and the
// numbered choices of elements that select among a few settings.
//
// The table is the one description of the 26 blocks, each element placed at
// its index in param_blocks.h; zk_af_describe hands it to hosts as JSON text
// (EffectDescriptionJson).
#pragma once

#include <cstdint>
#include <vector>

namespace zk::audio_effects {

// What an element holds, beyond its value.
enum class ParamRole : int32_t {
  kValue,        // a setting
  kSampleRate,   // the host's sample rate in Hz
  kSetByEffect,  // written by the effect itself; whatever the host puts there is ignored
  kUnused,       // read but without effect for this effect number
};

struct ParamChoice {
  int32_t value;
  const char *name;
};

struct ParamDescription {
  const char *id;    // lower-case identifier, unique within the effect
  const char *name;  // display name
  const char *unit;  // "Hz", "dB", "ms", "ratio", "pan", "index", "count"
  double min;
  double max;
  double default_value;
  bool log_scale;        // a slider moves in ratios rather than steps
  bool integer;          // truncated to an integer by the effect
  bool taken_by_update;  // a later zk_af_update takes it; otherwise only zk_af_init
  ParamRole role;
  // The value may also not exceed half the sample rate in force.
  bool at_most_half_rate;
  // Identifier of an element of the same block this one must stay above, or
  // null.
  const char *above;
  std::vector<ParamChoice> choices;  // empty unless the element selects a setting
};

struct EffectDescription {
  int32_t number;       // the number zk_af_init takes
  const char *id;       // short identifier, e.g. "chorus"
  const char *name;     // display name
  const char *summary;  // one line of what it does
  std::vector<ParamDescription> params;
};

// The description of effect `number` (0 to kEffectCount - 1), or null.
// Built on first use; lives until the process ends. Thread-safe. May throw
// on first use: std::bad_alloc, or std::logic_error where the table and
// param_blocks.h disagree.
const EffectDescription *DescribeEffect(int32_t number);

// The description of effect `number` as a NUL-terminated JSON object, or
// null for numbers without an effect. Built on first use; lives until the
// process ends. Thread-safe. May throw on first use, as DescribeEffect.
const char *EffectDescriptionJson(int32_t number);

}  // namespace zk::audio_effects
