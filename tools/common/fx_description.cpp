#include "common/fx_description.h"

#include <cstdio>
#include <cstdlib>

#include "common/json_reader.h"
#include "zk.h"

namespace zk::tool {
namespace {

bool ReadParam(const JsonValue &p, FxParam *param) {
  if (p.kind != JsonValue::Kind::kObject) return false;
  param->index = static_cast<size_t>(p["index"].number);
  param->id = p["id"].text;
  param->name = p["name"].text;
  param->unit = p["unit"].text;
  param->min = p["min"].number;
  param->max = p["max"].number;
  param->default_value = p["default"].number;
  param->log_scale = p["scale"].text == "log";
  param->integer = p["integer"].boolean;
  param->update = p["update"].boolean;
  param->role = p["role"].text;
  param->at_most_half_rate = p["at_most_half_rate"].boolean;
  param->above = p["above"].text;
  for (const JsonValue &choice : p["choices"].items)
    param->choices.push_back({static_cast<int>(choice["value"].number), choice["name"].text});
  return !param->id.empty() && p["min"].kind == JsonValue::Kind::kNumber &&
         p["max"].kind == JsonValue::Kind::kNumber && p["default"].kind == JsonValue::Kind::kNumber;
}

std::vector<FxEffect> ReadAll() {
  std::vector<FxEffect> effects;
  for (int32_t number = 0; number < zk_af_count(); ++number) {
    const char *text = zk_af_describe(number);
    JsonValue d;
    std::string error;
    if (text == nullptr || !ParseJson(text, &d, &error)) {
      std::fprintf(stderr, "zk: cannot read the description of effect %d: %s\n", number,
                   text == nullptr ? "none" : error.c_str());
      return {};
    }
    FxEffect effect{number, d["id"].text, d["name"].text, d["summary"].text, {}};
    for (const JsonValue &p : d["params"].items) {
      FxParam param;
      if (!ReadParam(p, &param) || param.index != effect.params.size()) {
        std::fprintf(stderr, "zk: the description of effect %d has a bad element\n", number);
        return {};
      }
      effect.params.push_back(param);
    }
    effects.push_back(effect);
  }
  return effects;
}

}  // namespace

const FxParam *FxEffect::Find(const std::string &param_id) const {
  for (const FxParam &param : params)
    if (param.id == param_id) return &param;
  return nullptr;
}

const std::vector<FxEffect> &FxEffects() {
  static const std::vector<FxEffect> effects = ReadAll();
  return effects;
}

const FxEffect *FindFxEffect(const std::string &id_or_number) {
  for (const FxEffect &effect : FxEffects())
    if (effect.id == id_or_number) return &effect;
  char *end = nullptr;
  long number = std::strtol(id_or_number.c_str(), &end, 10);
  if (id_or_number.empty() || *end != '\0') return nullptr;
  for (const FxEffect &effect : FxEffects())
    if (effect.number == number) return &effect;
  return nullptr;
}

}  // namespace zk::tool
