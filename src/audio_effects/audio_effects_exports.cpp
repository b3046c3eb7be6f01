// The audio effects' exported calls (zk_af_close is the frame's shared
// release routine). None of them logs; a failure's reason is kept for
// zk_last_error.
#include <memory>

#include "audio_effects/effect_descriptions.h"
#include "audio_effects/factory.h"
#include "frame/guard.h"
#include "frame/object.h"
#include "zk.h"

namespace {

using zk::audio_effects::AudioFilter;

// The handle has to be one made by zk_af_init, which builds it from an AudioFilter pointer; the
// callers below rule out null first.
AudioFilter *Effect(void *handle) { return zk::FromHandle<AudioFilter>(handle); }

}  // namespace

extern "C" {

ZK_API void *zk_af_init(int32_t effect, float *params) {
  return zk::QuietGuarded<void *>("zk_af_init", nullptr, [&]() -> void * {
    ZK_FAIL_IF(effect < 0 || effect >= zk::audio_effects::kEffectCount, nullptr, zk::kNoLog,
               "effect number %d is not in 0..%d", effect, zk::audio_effects::kEffectCount - 1);
    ZK_FAIL_IF(params == nullptr, nullptr, zk::kNoLog, "null parameter block for effect %d",
               effect);
    // The unique_ptr owns the effect until the handle is made, so a return before that point
    // destroys it.
    std::unique_ptr<AudioFilter> filter = zk::audio_effects::CreateAudioEffect(effect, params);
    // A number inside the range can still have no effect behind it; the factory then returns null.
    ZK_FAIL_IF(!filter, nullptr, zk::kNoLog, "effect number %d is not in this build", effect);
    // Ownership passes to the caller here, who gives it up through zk_af_close.
    return zk::ToHandle(filter.release());
  });
}

ZK_API void zk_af_update(void *handle, float *params) {
  zk::QuietGuardedVoid("zk_af_update", [&] {
    // The empty second argument is the return value, which a void call does not have.
    ZK_FAIL_IF(handle == nullptr, , zk::kNoLog, "null handle");
    ZK_FAIL_IF(params == nullptr, , zk::kNoLog, "null parameter block");
    Effect(handle)->update(params);
  });
}

ZK_API void zk_af_process(void *handle, float *in, float *out, int32_t count) {
  zk::QuietGuardedVoid("zk_af_process", [&] {
    ZK_FAIL_IF(handle == nullptr, , zk::kNoLog, "null handle");
    // Only whole stereo frames are processed: an odd count leaves its last
    // float alone, and a negative one is an empty block.
    int32_t floats = count > 0 ? count - count % 2 : 0;
    // Checked against the rounded count, so null arrays are accepted when there is no whole frame:
    // a count of 1 becomes 0. The message still reports the caller's own count.
    ZK_FAIL_IF(floats > 0 && (in == nullptr || out == nullptr), , zk::kNoLog,
               "null %s array for %d floats", in == nullptr ? "input" : "output", count);
    // Reached with 0 floats too, so an effect's process must cope with an empty block.
    Effect(handle)->process(in, out, floats);
  });
}

ZK_API int32_t zk_af_latency(void *handle) {
  return zk::QuietGuarded<int32_t>("zk_af_latency", -1, [&]() -> int32_t {
    // -1 marks a failure, since 0 is an ordinary latency and the default in AudioFilter.
    ZK_FAIL_IF(handle == nullptr, -1, zk::kNoLog, "null handle");
    return Effect(handle)->latency();
  });
}

ZK_API const char *zk_af_describe(int32_t effect) {
  return zk::QuietGuarded<const char *>("zk_af_describe", nullptr, [&]() -> const char * {
    ZK_FAIL_IF(effect < 0 || effect >= zk::audio_effects::kEffectCount, nullptr, zk::kNoLog,
               "effect number %d is not in 0..%d", effect, zk::audio_effects::kEffectCount - 1);
    // Needs no handle: the text is looked up by effect number alone.
    return zk::audio_effects::EffectDescriptionJson(effect);
  });
}

ZK_API int32_t zk_af_count(void) { return zk::audio_effects::kEffectCount; }

}  // extern "C"
