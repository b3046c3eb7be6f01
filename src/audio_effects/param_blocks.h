// The layout of every effect's parameter block: one namespace per block, with
// the index of each element (enumerated in block order), for a repeated group
// (a chorus voice, a delay tap, an equaliser band) a small function giving an
// element's index in a given group, and the block's length, kCount.
//
// These are the only offsets into a block. The description table
// (effect_descriptions.cpp) places each element it describes at its index
// here, and building the table fails when a block has an element out of
// place, twice or missing; the effects read their blocks and the tests write
// theirs through these names. What an element means (name, unit, range,
// default) is in the description table; what the effect does with it is in
// the effect's header.
#pragma once

#include <cassert>
#include <cstdint>

namespace zk::audio_effects {

// Effects 0 to 3, Biquads (biquads.h). kType is written by the effect: the
// section being designed.
namespace biquads_params {
enum : int32_t { kType, kRate, kFrequency, kSlope, kGain, kCount };
}  // namespace biquads_params

// Effect 4, PitchShift (pitch_shift.h).
namespace pitch_shift_params {
enum : int32_t { kRate, kFactor, kCount };
}  // namespace pitch_shift_params

// Effect 5, revmodel (revmodel.h).
namespace revmodel_params {
enum : int32_t { kRoom, kWidth, kDamping, kWet, kDry, kCount };
}  // namespace revmodel_params

// Effects 6 to 13, AudioEffectFilter (audio_effect_filter.h). The band-pass
// by edges (effect 8) takes its edges in the frequency and Q elements.
namespace filter_params {
enum : int32_t { kRate, kFrequency, kQ, kGain, kOrder, kCount };
enum : int32_t { kUpperEdge = kFrequency, kLowerEdge = kQ };
}  // namespace filter_params

// Effects 14 to 16, AudioEffectEQ (audio_effect_eq.h): the sample rate, then
// one gain per band, lowest band first.
namespace eq_params {
enum : int32_t { kRate, kFirstBand };
constexpr int32_t Band(int32_t band) { return kFirstBand + band; }
// The length of the block of an equaliser with `bands` bands.
constexpr int32_t Count(int32_t bands) { return Band(bands); }
}  // namespace eq_params

// Effect 17, AudioEffectStereoEnhance (stereo_enhance.h).
namespace stereo_enhance_params {
enum : int32_t { kRate, kWidth, kDelay, kCross, kCount };
}  // namespace stereo_enhance_params

// Effect 18, AudioEffectDelay (delay.h): the sample rate and the dry gain,
// two taps, then the feedback echo (kFeedback its switch).
namespace delay_params {
enum : int32_t { kRate, kDry, kFirstTap };
constexpr int32_t kTaps = 2;
// Each tap's elements, in order.
enum TapElement : int32_t { kTapOn, kTapDelay, kTapLevel, kTapPan, kTapElements };
// The index of `element` of tap `tap` (0 or 1).
constexpr int32_t Tap(int32_t tap, TapElement element) {
  return kFirstTap + kTapElements * tap + element;
}
enum : int32_t {
  kFeedback = kFirstTap + kTapElements * kTaps,
  kFeedbackDelay,
  kFeedbackLevel,
  kFeedbackCutoff,
  kCount
};
}  // namespace delay_params

// Effect 19, AudioEffectChorus (chorus.h): four settings (kVoices the voice
// count minus one), then the voices.
namespace chorus_params {
enum : int32_t { kRate, kVoices, kDry, kWet, kFirstVoice };
constexpr int32_t kMaxVoices = 4;
// Each voice's elements, in order.
enum VoiceElement : int32_t {
  kVoiceDelay,
  kVoiceRate,   // of the sweep
  kVoiceDepth,  // of the sweep
  kVoiceLevel,
  kVoiceCutoff,
  kVoicePan,
  kVoiceElements
};
// The index of `element` of voice `voice` (0 to kMaxVoices - 1).
constexpr int32_t Voice(int32_t voice, VoiceElement element) {
  return kFirstVoice + kVoiceElements * voice + element;
}
constexpr int32_t kCount = kFirstVoice + kVoiceElements * kMaxVoices;
}  // namespace chorus_params

// Effect 20, AudioEffectPitchShift (pitch_shift_vocoder.h). kSize is the
// frame size's index.
namespace pitch_shift_vocoder_params {
enum : int32_t { kRate, kFactor, kOversampling, kSize, kCount };
}  // namespace pitch_shift_vocoder_params

// Effect 21, AudioEffectPanner (panner.h).
namespace panner_params {
enum : int32_t { kRate, kPan, kCount };
}  // namespace panner_params

// Effect 22, AudioEffectDistortion (distortion.h).
namespace distortion_params {
enum : int32_t { kRate, kCurve, kDrive, kCutoff, kAmount, kOutput, kCount };
}  // namespace distortion_params

// Effect 23, AudioEffectPhaser (phaser.h).
namespace phaser_params {
enum : int32_t { kRate, kMinFrequency, kMaxFrequency, kSweepRate, kFeedback, kDepth, kCount };
}  // namespace phaser_params

// Effect 24, AudioEffectAmplify (amplify.h).
namespace amplify_params {
enum : int32_t { kRate, kGain, kCount };
}  // namespace amplify_params

// Effect 25, AudioEffectReverb (reverb.h).
namespace reverb_params {
enum : int32_t {
  kRate,
  kRoom,
  kDamping,
  kSpread,
  kLowCut,
  kDry,
  kWet,
  kPreDelay,
  kPreDelayFeedback,
  kCount
};
}  // namespace reverb_params

// The latest block of `N` elements an effect was given, kept whole: an effect
// that takes its settings as they come reads each one by its index above
// where it uses it, instead of copying the block into members of its own.
template <int32_t N>
class KeptBlock {
 public:
  void Take(const float *params) {
    for (int32_t i = 0; i < N; ++i) values_[i] = params[i];
  }
  float operator[](int32_t index) const {
    assert(index >= 0 && index < N);
    return values_[index];
  }

 private:
  float values_[N] = {};
};

}  // namespace zk::audio_effects
