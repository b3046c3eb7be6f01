#include "common/fx_catalog.h"

#include <algorithm>
#include <cstdlib>

namespace zktool {
namespace {

// Function-local table: registration runs during static initialisation of
// other files, in no fixed order.
std::vector<FxEffect> &FxTable() {
  static std::vector<FxEffect> table;
  return table;
}

}  // namespace

bool RegisterFxEffect(const FxEffect &effect) {
  FxTable().push_back(effect);
  return true;
}

std::vector<FxEffect> FxEffects() {
  std::vector<FxEffect> sorted = FxTable();
  std::sort(sorted.begin(), sorted.end(),
            [](const FxEffect &a, const FxEffect &b) { return a.number < b.number; });
  return sorted;
}

const FxEffect *FindFxEffect(const std::string &name_or_number) {
  for (const FxEffect &effect : FxTable())
    if (name_or_number == effect.name) return &effect;
  char *end = nullptr;
  long number = std::strtol(name_or_number.c_str(), &end, 10);
  if (name_or_number.empty() || *end != '\0') return nullptr;
  for (const FxEffect &effect : FxTable())
    if (effect.number == number) return &effect;
  return nullptr;
}

std::vector<float> FxDefaultBlock(const FxEffect &effect) {
  std::vector<float> block;
  for (const FxParam &param : effect.params) block.push_back(param.default_value);
  return block;
}

bool SetFxParam(const FxEffect &effect, const std::string &name, float value,
                std::vector<float> *block) {
  for (size_t i = 0; i < effect.params.size(); ++i) {
    if (name == effect.params[i].name) {
      if (block->size() < effect.params.size()) block->resize(effect.params.size(), 0.0f);
      (*block)[i] = value;
      return true;
    }
  }
  return false;
}

}  // namespace zktool
