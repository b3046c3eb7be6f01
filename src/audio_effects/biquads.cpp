#include "audio_effects/biquads.h"

#include <cstring>

namespace zk::audio_effects {

Biquads::Biquads(uint32_t mode)
    : first_(std::make_unique<BiquadSection>()),
      second_(std::make_unique<BiquadSection>()),
      mode_(mode) {}

void Biquads::init(float *) {}

void Biquads::update(float *params) {
  switch (mode_) {
    case 0:
      params[0] = BiquadSection::kLowShelf;
      first_->design(params);
      params[0] = BiquadSection::kLowPass;
      second_->design(params);
      break;
    case 1:
      params[0] = BiquadSection::kHighShelf;
      first_->design(params);
      params[0] = BiquadSection::kHighPass;
      second_->design(params);
      break;
    default:
      params[0] = static_cast<float>(mode_);
      first_->design(params);
      break;
  }
}

void Biquads::process(float *in, float *out, int32_t count) {
  if (count <= 0) return;
  if (mode_ != 0 && mode_ != 1) {
    first_->filter(in, out, count, 0);
    first_->filter(in, out, count, 1);
    return;
  }
  const double gain = first_->gain();
  if (gain < -0.01 || gain > 0.01) {
    first_->filter(in, out, count, 0);
    first_->filter(in, out, count, 1);
    // The second section runs on the shelf's output, which lands in `in`.
    std::memcpy(in, out, sizeof(float) * static_cast<size_t>(count));
  }
  second_->filter(in, out, count, 0);
  second_->filter(in, out, count, 1);
}

}  // namespace zk::audio_effects
