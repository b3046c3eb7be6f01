/*
 * Turns the library's JSON descriptions into the effect table that the rest of the tool looks up
 * by id or number. FxEffects() triggers ReadAll on first use, which passes each text through
 * ReadFxDescription and gives up the whole table if one is unreadable. The table does not change
 * afterwards, so pointers to its effects and parameters stay valid.
 */
#include "common/fx_description.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "zk.h"

namespace zk::tool {
namespace {

using nlohmann::json;

// A member of an object as the description's fields are read: the value when
// it is there with the expected type, otherwise the empty or zero one.
std::string TextOf(const json &object, const char *key) {
  // The type is tested first because get() throws on a value of another type.
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}
bool IsNumber(const json &object, const char *key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number();
}
// A result of 0 may mean a missing member, so ReadParam asks IsNumber separately about the fields
// it requires.
double NumberOf(const json &object, const char *key) {
  return IsNumber(object, key) ? object.at(key).get<double>() : 0.0;
}
bool FlagOf(const json &object, const char *key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}
// The array member `key`, or an empty array.
const json &ItemsOf(const json &object, const char *key) {
  // Static because the function returns a reference, which would dangle if it named a local
  // object.
  static const json kNone = json::array();
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : kNone;
}

// Fills every field first and judges afterwards. Choices are appended, so `param` must be a fresh
// object.
bool ReadParam(const json &p, FxParam *param) {
  if (!p.is_object()) return false;
  // A missing index reads as 0, which the caller accepts for the first element alone.
  param->index = static_cast<size_t>(NumberOf(p, "index"));
  param->id = TextOf(p, "id");
  param->name = TextOf(p, "name");
  param->unit = TextOf(p, "unit");
  param->min = NumberOf(p, "min");
  param->max = NumberOf(p, "max");
  param->default_value = NumberOf(p, "default");
  param->log_scale = TextOf(p, "scale") == "log";
  param->integer = FlagOf(p, "integer");
  param->update = FlagOf(p, "update");
  param->role = TextOf(p, "role");
  param->at_most_half_rate = FlagOf(p, "at_most_half_rate");
  param->above = TextOf(p, "above");
  for (const json &choice : ItemsOf(p, "choices"))
    if (choice.is_object())
      param->choices.push_back(
          {static_cast<int>(NumberOf(choice, "value")), TextOf(choice, "name")});
  return !param->id.empty() && IsNumber(p, "min") && IsNumber(p, "max") && IsNumber(p, "default");
}

std::vector<FxEffect> ReadAll() {
  std::vector<FxEffect> effects;
  for (int32_t number = 0; number < zk_af_count(); ++number) {
    const char *text = zk_af_describe(number);
    FxEffect effect;
    std::string error = "none";
    // A null text is handled like unreadable JSON, with "none" as the reason.
    const FxDescriptionStatus status = text == nullptr
                                           ? FxDescriptionStatus::kNotJson
                                           : ReadFxDescription(text, number, &effect, &error);
    if (status == FxDescriptionStatus::kNotJson) {
      std::fprintf(stderr, "zk: cannot read the description of effect %d: %s\n", number,
                   error.c_str());
      // Drops the effects already read, so no lookup works on half a table.
      return {};
    }
    if (status == FxDescriptionStatus::kBadElement) {
      std::fprintf(stderr, "zk: the description of effect %d has a bad element\n", number);
      return {};
    }
    effects.push_back(effect);
  }
  return effects;
}

}  // namespace

FxDescriptionStatus ReadFxDescription(const char *text, int32_t number, FxEffect *effect,
                                      std::string *error) {
  json d;
  try {
    d = json::parse(text);
  } catch (const json::parse_error &e) {
    *error = e.what();
    return FxDescriptionStatus::kNotJson;
  }
  const json none = json::object();
  // JSON that is not an object is read as one without members: empty texts and no parameters.
  const json &top = d.is_object() ? d : none;
  *effect = FxEffect{number, TextOf(top, "id"), TextOf(top, "name"), TextOf(top, "summary"), {}};
  for (const json &p : ItemsOf(top, "params")) {
    FxParam param;
    // The third element must carry index 2, and so on; FxStageBlock depends on this when it uses
    // the index as a position. `error` stays untouched here, which is why ReadAll prints its own
    // message.
    if (!ReadParam(p, &param) || param.index != effect->params.size())
      return FxDescriptionStatus::kBadElement;
    effect->params.push_back(param);
  }
  return FxDescriptionStatus::kOk;
}

const FxParam *FxEffect::Find(const std::string &param_id) const {
  for (const FxParam &param : params)
    if (param.id == param_id) return &param;
  return nullptr;
}

const std::vector<FxEffect> &FxEffects() {
  // Initialised once, even with several threads. An empty result is kept as well, so a failed read
  // is neither retried nor reported again.
  static const std::vector<FxEffect> effects = ReadAll();
  return effects;
}

const FxEffect *FindFxEffect(const std::string &id_or_number) {
  // Identifiers are tried before numbers, so an id made of digits would win.
  for (const FxEffect &effect : FxEffects())
    if (effect.id == id_or_number) return &effect;
  char *end = nullptr;
  long number = std::strtol(id_or_number.c_str(), &end, 10);
  // For an empty string strtol returns 0 with `end` at the terminator, which would otherwise pass
  // as effect 0. "15x" fails because `end` stops at 'x'.
  if (id_or_number.empty() || *end != '\0') return nullptr;
  for (const FxEffect &effect : FxEffects())
    if (effect.number == number) return &effect;
  return nullptr;
}

}  // namespace zk::tool
