// The catalogue of audio effects that `zk fx` can run: each effect's number,
// readable name and parameter block (names, units, defaults). Entries live in
// several files and add themselves with ZK_FX_EFFECT during static
// initialisation, so each group of effects keeps its own file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/registry_table.h"

namespace zktool {

struct FxParam {
  const char *name;  // as given on the command line: --param NAME=VALUE
  const char *unit;  // "Hz", "dB", "ms", "x" (linear factor), "" (plain number)
  float default_value;
  const char *help;  // a few words
};

struct FxEffect {
  int32_t number;       // the effect number handed to zk_af_init
  const char *name;     // readable name, e.g. "lowshelf", "eq10"
  const char *summary;  // one line
  // Element of the block that receives the input file's sample rate (-1: the
  // effect has no sample-rate element).
  int32_t rate_element;
  std::vector<FxParam> params;  // the whole block, element 0 first
};

struct FxByNumber {
  bool operator()(const FxEffect &a, const FxEffect &b) const { return a.number < b.number; }
};
// The catalogue; Sorted() lists it by number.
using FxRegistry = Registry<FxEffect, FxByNumber>;

// Finds an effect by readable name or by number ("15"); null when unknown.
const FxEffect *FindFxEffect(const std::string &name_or_number);
// The block of defaults, in element order.
std::vector<float> FxDefaultBlock(const FxEffect &effect);
// Sets parameter `name` in `block`; false when the effect has no such name.
bool SetFxParam(const FxEffect &effect, const std::string &name, float value,
                std::vector<float> *block);
// Sets the element that receives the input's sample rate, if the effect has one.
void SetFxRate(const FxEffect &effect, int rate, std::vector<float> *block);

}  // namespace zktool

// Registers one catalogue entry; `id` only has to be unique in its file:
//   ZK_FX_EFFECT(lowpass, {6, "lowpass", "low-pass filter", 0, {{"rate", "Hz", 48000, ...}}});
#define ZK_FX_EFFECT(id, ...) \
  static const bool zk_fx_effect_##id##_registered = ::zktool::FxRegistry::Global().Add(__VA_ARGS__)
