// The audio effects as the library describes them (zk_af_describe): each
// effect's number, identifier, names and parameter block, read once from the
// library's JSON texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk::tool {

struct FxChoice {
  int value;
  std::string name;
};

struct FxParam {
  size_t index;  // element of the parameter block
  std::string id;
  std::string name;
  std::string unit;
  double min;
  double max;
  double default_value;
  bool log_scale;
  bool integer;
  bool update;  // a later zk_af_update takes it
  // "value", "sample_rate", "set_by_effect" or "unused".
  std::string role;
  bool at_most_half_rate;
  std::string above;  // id of an element this one must stay above, or empty
  std::vector<FxChoice> choices;
};

struct FxEffect {
  int32_t number;
  std::string id;
  std::string name;
  std::string summary;
  std::vector<FxParam> params;

  // The element with identifier `id`, or null.
  const FxParam *Find(const std::string &param_id) const;
};

enum class FxDescriptionStatus {
  kOk,
  kNotJson,     // `error` says why
  kBadElement,  // an element without an id, limits or default, or out of order
};

// Reads one effect's description (the JSON text of zk_af_describe) as effect
// number `number`. Missing or mistyped optional fields read as empty, zero or
// false.
FxDescriptionStatus ReadFxDescription(const char *text, int32_t number, FxEffect *effect,
                                      std::string *error);

// Every effect the library describes, by number. Read on first use; empty
// (with a message on standard error) when a description cannot be read.
const std::vector<FxEffect> &FxEffects();

// Finds an effect by identifier or by number ("15"); null when unknown.
const FxEffect *FindFxEffect(const std::string &id_or_number);

}  // namespace zk::tool
