// The audio effects' exported calls (zk_af_close is the frame's shared
// release routine).
#include <memory>

#include "audio_effects/effect_descriptions.h"
#include "audio_effects/factory.h"
#include "frame/guard.h"
#include "frame/object.h"
#include "zk.h"

extern "C" {

ZK_API void *zk_af_init(int32_t effect, float *params) {
  return zk::Guarded<void *>(nullptr, nullptr, [&]() -> void * {
    if (params == nullptr) return nullptr;
    std::unique_ptr<zk::audio_effects::AudioFilter> filter =
        zk::audio_effects::CreateAudioEffect(effect, params);
    return filter ? zk::ToHandle(filter.release()) : nullptr;
  });
}

ZK_API void zk_af_update(void *handle, float *params) {
  zk::GuardedVoid(nullptr, [&] {
    if (handle == nullptr || params == nullptr) return;
    zk::FromHandle<zk::audio_effects::AudioFilter>(handle)->update(params);
  });
}

ZK_API void zk_af_process(void *handle, float *in, float *out, int32_t count) {
  zk::GuardedVoid(nullptr, [&] {
    if (handle == nullptr) return;
    // Only whole stereo frames are processed: an odd count leaves its last
    // float alone, and a negative one is an empty block.
    int32_t floats = count > 0 ? count - count % 2 : 0;
    if (floats > 0 && (in == nullptr || out == nullptr)) return;
    zk::FromHandle<zk::audio_effects::AudioFilter>(handle)->process(in, out, floats);
  });
}

ZK_API int32_t zk_af_latency(void *handle) {
  return zk::Guarded<int32_t>(nullptr, -1, [&]() -> int32_t {
    if (handle == nullptr) return -1;
    return zk::FromHandle<zk::audio_effects::AudioFilter>(handle)->latency();
  });
}

ZK_API const char *zk_af_describe(int32_t effect) {
  return zk::Guarded<const char *>(
      nullptr, nullptr, [&] { return zk::audio_effects::EffectDescriptionJson(effect); });
}

ZK_API int32_t zk_af_count(void) { return zk::audio_effects::kEffectCount; }

}  // extern "C"
