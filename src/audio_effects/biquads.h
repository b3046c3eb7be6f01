// Effects 0 to 3: a double-precision shelf, optionally followed by a low-pass
// (mode 0) or high-pass (mode 1) at the same frequency; modes 2 and 3 are the
// low and high shelf alone. Output is clamped to [-1, 1].
//
// Parameter block: biquads_params (param_blocks.h).
#pragma once

#include <cstdint>
#include <memory>

#include "audio_effects/audio_filter.h"
#include "audio_effects/biquad_section.h"

namespace zk::audio_effects {

class Biquads : public AudioFilter {
 public:
  explicit Biquads(uint32_t mode);

  // Does nothing: the sections are designed by the first update, and until
  // then output silence.
  void init(float *params) override;
  // Writes each section's type into biquads_params::kType and designs it;
  // the section states are kept.
  void update(float *params) override;
  // Modes 0 and 1 overwrite `in` with the shelf's output unless the shelf
  // gain lies within +-0.01 dB, where the shelf is bypassed.
  void process(float *in, float *out, int32_t count) override;

  const BiquadSection &first() const { return *first_; }
  const BiquadSection &second() const { return *second_; }

 private:
  // Modes 0 and 1: a shelf and a pass section.
  bool paired() const { return mode_ <= 1; }

  std::unique_ptr<BiquadSection> first_;
  std::unique_ptr<BiquadSection> second_;
  uint32_t mode_;
};

}  // namespace zk::audio_effects
