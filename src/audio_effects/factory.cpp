// The effect table behind zk_af_init.
//
// Each number has its own case line, with an unchanging comment line above it
// naming the class it holds and that class's header, so that adding an effect
// touches one include line and one case line.
#include "audio_effects/factory.h"

#include <memory>

#include "audio_effects/audio_filter.h"

// Filters and equalisers.
#include "audio_effects/audio_effect_eq.h"
#include "audio_effects/audio_effect_filter.h"
#include "audio_effects/biquads.h"

// Chorus, delay, phaser, reverbs, pitch shifters, amplify, distortion,
// panner and stereo enhance.
#include "audio_effects/amplify.h"
#include "audio_effects/chorus.h"
#include "audio_effects/delay.h"
#include "audio_effects/distortion.h"
#include "audio_effects/panner.h"
#include "audio_effects/phaser.h"
#include "audio_effects/pitch_shift.h"
#include "audio_effects/pitch_shift_vocoder.h"
#include "audio_effects/reverb.h"
#include "audio_effects/revmodel.h"
#include "audio_effects/stereo_enhance.h"

namespace zk::audio_effects {
namespace {

template <typename T, typename... Args>
std::unique_ptr<AudioFilter> Make(float *params, Args... args) {
  std::unique_ptr<AudioFilter> effect = std::make_unique<T>(args...);
  effect->init(params);
  return effect;
}

}  // namespace

std::unique_ptr<AudioFilter> CreateAudioEffect(int32_t effect, float *params) {
  switch (effect) {
    // 0: Biquads, mode 0 (biquads.h)
    case 0:
      return Make<Biquads>(params, 0u);
    // 1: Biquads, mode 1 (biquads.h)
    case 1:
      return Make<Biquads>(params, 1u);
    // 2: Biquads, mode 2 (biquads.h)
    case 2:
      return Make<Biquads>(params, 2u);
    // 3: Biquads, mode 3 (biquads.h)
    case 3:
      return Make<Biquads>(params, 3u);
    // 4: PitchShift (pitch_shift.h)
    case 4:
      return Make<PitchShift>(params);
    // 5: revmodel (revmodel.h)
    case 5:
      return Make<revmodel>(params);
    // 6: AudioEffectFilter, type 2 (audio_effect_filter.h)
    case 6:
      return Make<AudioEffectFilter>(params, 2);
    // 7: AudioEffectFilter, type 1 (audio_effect_filter.h)
    case 7:
      return Make<AudioEffectFilter>(params, 1);
    // 8: AudioEffectFilter, type 5 (audio_effect_filter.h)
    case 8:
      return Make<AudioEffectFilter>(params, 5);
    // 9: AudioEffectFilter, type 0 (audio_effect_filter.h)
    case 9:
      return Make<AudioEffectFilter>(params, 0);
    // 10: AudioEffectFilter, type 3 (audio_effect_filter.h)
    case 10:
      return Make<AudioEffectFilter>(params, 3);
    // 11: AudioEffectFilter, type 4 (audio_effect_filter.h)
    case 11:
      return Make<AudioEffectFilter>(params, 4);
    // 12: AudioEffectFilter, type 6 (audio_effect_filter.h)
    case 12:
      return Make<AudioEffectFilter>(params, 6);
    // 13: AudioEffectFilter, type 7 (audio_effect_filter.h)
    case 13:
      return Make<AudioEffectFilter>(params, 7);
    // 14: AudioEffectEQ, mode 0 (audio_effect_eq.h)
    case 14:
      return Make<AudioEffectEQ>(params, 0u);
    // 15: AudioEffectEQ, mode 2 (audio_effect_eq.h)
    case 15:
      return Make<AudioEffectEQ>(params, 2u);
    // 16: AudioEffectEQ, mode 3 (audio_effect_eq.h)
    case 16:
      return Make<AudioEffectEQ>(params, 3u);
    // 17: AudioEffectStereoEnhance (stereo_enhance.h)
    case 17:
      return Make<AudioEffectStereoEnhance>(params);
    // 18: AudioEffectDelay (delay.h)
    case 18:
      return Make<AudioEffectDelay>(params);
    // 19: AudioEffectChorus (chorus.h)
    case 19:
      return Make<AudioEffectChorus>(params);
    // 20: AudioEffectPitchShift (pitch_shift_vocoder.h)
    case 20:
      return Make<AudioEffectPitchShift>(params);
    // 21: AudioEffectPanner (panner.h)
    case 21:
      return Make<AudioEffectPanner>(params);
    // 22: AudioEffectDistortion (distortion.h)
    case 22:
      return Make<AudioEffectDistortion>(params);
    // 23: AudioEffectPhaser (phaser.h)
    case 23:
      return Make<AudioEffectPhaser>(params);
    // 24: AudioEffectAmplify (amplify.h)
    case 24:
      return Make<AudioEffectAmplify>(params);
    // 25: AudioEffectReverb (reverb.h)
    case 25:
      return Make<AudioEffectReverb>(params);
    default:
      return nullptr;
  }
}

}  // namespace zk::audio_effects
