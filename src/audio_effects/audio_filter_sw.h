// The coefficient designer of the multi-stage filter effects (6 to 13) and
// the single-precision stage it designs.
#pragma once

#include <cstdint>

namespace zk::audio_effects {

class AudioFilterSW;

// One single-precision biquad stage. c1 and c2 are the feedback coefficients
// with their sign folded in (c1 = -a1/a0, c2 = -a2/a0).
struct FilterStage {
  const AudioFilterSW *designer = nullptr;
  float c1 = 0.0f, c2 = 0.0f, b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
  float y1 = 0.0f, y2 = 0.0f, x1 = 0.0f, x2 = 0.0f;

  // y = ((b1 x1 + b0 x) + b2 x2) + c1 y1 + c2 y2, then the history shifts.
  float run(float x) {
    const float y = (((b1 * x1 + b0 * x) + b2 * x2) + c1 * y1) + c2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  void clear() { y1 = y2 = x1 = x2 = 0.0f; }
};

class AudioFilterSW {
 public:
  // Filter types.
  enum Type : int32_t {
    kBandPass = 0,  // around a centre frequency
    kHighPass = 1,
    kLowPass = 2,
    kNotch = 3,
    kPeaking = 4,
    kBandPassEdges = 5,  // between the q (lower edge) and the frequency (upper edge)
    kLowShelf = 6,
    kHighShelf = 7,
  };

  virtual ~AudioFilterSW() = default;

  // Fills `stage`'s five coefficients from the fields below; the stage's
  // history is left alone.
  void designStage(FilterStage *stage) const;

  float frequency = 0.0f;  // Hz
  float q = 0.0f;
  float gain = 1.0f;         // linear
  float sample_rate = 0.0f;  // Hz
  int32_t stages = 1;        // 1 to 4
  int32_t type = 0;          // 0 to 7
};

}  // namespace zk::audio_effects
