/*
 * Looks effects up and edits their parameter blocks, where position i in params is element i of
 * the block. A block normally starts as FxDefaultBlock, then takes named values and the sample
 * rate.
 */
#include "common/fx_catalog.h"

#include <cstdlib>

namespace zktool {

const FxEffect *FindFxEffect(const std::string &name_or_number) {
  const FxRegistry &catalogue = FxRegistry::Global();
  const FxEffect *named =
      catalogue.Find([&](const FxEffect &effect) { return name_or_number == effect.name; });
  if (named != nullptr) return named;
  char *end = nullptr;
  long number = std::strtol(name_or_number.c_str(), &end, 10);
  // "15x" stops strtol before the terminator and is refused; empty text would not, hence its own
  // test.
  if (name_or_number.empty() || *end != '\0') return nullptr;
  return catalogue.Find([&](const FxEffect &effect) { return effect.number == number; });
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
      // Elements added here are zeros, not the defaults.
      if (block->size() < effect.params.size()) block->resize(effect.params.size(), 0.0f);
      (*block)[i] = value;
      return true;
    }
  }
  return false;
}

void SetFxRate(const FxEffect &effect, int rate, std::vector<float> *block) {
  // The block must already reach this element, as a default block does.
  if (effect.rate_element >= 0) (*block)[effect.rate_element] = static_cast<float>(rate);
}

}  // namespace zktool
