#include "audio_effects/biquads.h"

#include <cstring>

#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {
namespace {

// The shelf and the pass section of modes 0 and 1.
constexpr BiquadSection::Type kPairs[2][2] = {
    {BiquadSection::kLowShelf, BiquadSection::kLowPass},
    {BiquadSection::kHighShelf, BiquadSection::kHighPass}};

// Both channels of the interleaved floats through `section`.
void FilterStereo(BiquadSection &section, const float *in, float *out, int32_t count) {
  section.filter(in, out, count, 0);
  section.filter(in, out, count, 1);
}

}  // namespace

Biquads::Biquads(uint32_t mode)
    : first_(std::make_unique<BiquadSection>()),
      second_(std::make_unique<BiquadSection>()),
      mode_(mode) {}

void Biquads::init(float *) {}

void Biquads::update(float *params) {
  using biquads_params::kType;
  if (!paired()) {
    params[kType] = static_cast<float>(mode_);
    first_->design(params);
    return;
  }
  params[kType] = kPairs[mode_][0];
  first_->design(params);
  params[kType] = kPairs[mode_][1];
  second_->design(params);
}

void Biquads::process(float *in, float *out, int32_t count) {
  if (count <= 0) return;
  if (!paired()) {
    FilterStereo(*first_, in, out, count);
    return;
  }
  const double gain = first_->gain();
  if (gain < -0.01 || gain > 0.01) {
    FilterStereo(*first_, in, out, count);
    // The second section runs on the shelf's output, which lands in `in`.
    std::memcpy(in, out, sizeof(float) * static_cast<size_t>(count));
  }
  FilterStereo(*second_, in, out, count);
}

}  // namespace zk::audio_effects
