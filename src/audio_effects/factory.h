// Creation of an audio effect by its number (0 to ZK_AF_COUNT - 1).
#pragma once

#include <cstdint>
#include <memory>

#include "audio_effects/audio_filter.h"
#include "zk.h"

namespace zk::audio_effects {

// Number of effect numbers the factory knows (0 to kEffectCount - 1): the
// header's count, so that one constant says how many there are.
constexpr int32_t kEffectCount = ZK_AF_COUNT;

// Constructs effect `effect` with the construction argument its number fixes
// and runs its init with `params`. Returns null for numbers outside 0 to 25
// and for numbers whose effect this build does not provide. May throw
// std::bad_alloc.
std::unique_ptr<AudioFilter> CreateAudioEffect(int32_t effect, float *params);

}  // namespace zk::audio_effects
