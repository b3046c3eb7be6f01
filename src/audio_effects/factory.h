// Creation of an audio effect by its number (0 to 25).
#pragma once

#include <cstdint>
#include <memory>

#include "audio_effects/audio_filter.h"

namespace zk::audio_effects {

// Number of effect numbers the factory knows (0 to kEffectCount - 1).
constexpr int32_t kEffectCount = 26;

// Constructs effect `effect` with the construction argument its number fixes
// and runs its init with `params`. Returns null for numbers outside 0 to 25
// and for numbers whose effect this build does not provide. May throw
// std::bad_alloc.
std::unique_ptr<AudioFilter> CreateAudioEffect(int32_t effect, float *params);

}  // namespace zk::audio_effects
