#include "audio_effects/audio_effect_filter.h"

namespace zk::audio_effects {
namespace {

// Truncation toward zero of the order element. Values far outside the stage
// range stay outside it without overflowing the stage count.
int32_t OrderFromElement(float value) {
  if (!(value > -1000.0f && value < 1000.0f)) return -1000;
  return static_cast<int32_t>(value);
}

// Runs one channel's floats through the first N stages. The stages are
// copied to locals for the loop so that their state stays in registers
// rather than being reloaded after every store to `out`.
template <int N>
void RunChain(FilterStage *chain, const float *in, float *out, int32_t count, int channel) {
  FilterStage local[N];
  for (int s = 0; s < N; ++s) local[s] = chain[s];
  for (int32_t i = channel; i < count; i += 2) {
    float y = in[i];
    for (int s = 0; s < N; ++s) y = local[s].run(y);
    out[i] = y;
  }
  for (int s = 0; s < N; ++s) chain[s] = local[s];
}

}  // namespace

void AudioEffectFilter::init(float *params) {
  update(params);
  for (FilterStage &stage : stages_) {
    stage.designer = &designer_;
    stage.clear();
  }
}

void AudioEffectFilter::process(float *in, float *out, int32_t count) {
  using namespace filter_params;
  designer_.frequency = params_[kFrequency];
  designer_.q = params_[kQ];
  designer_.gain = params_[kGain];
  designer_.sample_rate = params_[kRate];
  designer_.stages = OrderFromElement(params_[kOrder]) + 1;
  designer_.type = type_;
  // Every stage is redesigned, including those beyond the current count, so
  // that they are ready when the count grows.
  for (FilterStage &stage : stages_) designer_.designStage(&stage);

  const int32_t n = designer_.stages;
  if (n < 1 || n > 4) return;
  for (int channel = 0; channel < 2; ++channel) {
    FilterStage *chain = stages_ + channel * 4;
    switch (n) {
      case 1:
        RunChain<1>(chain, in, out, count, channel);
        break;
      case 2:
        RunChain<2>(chain, in, out, count, channel);
        break;
      case 3:
        RunChain<3>(chain, in, out, count, channel);
        break;
      default:
        RunChain<4>(chain, in, out, count, channel);
        break;
    }
  }
}

}  // namespace zk::audio_effects
