// Short-time Fourier transform phase vocoder that shifts the pitch of one
// sequence of samples: each frame is windowed, transformed, the true
// frequency of every bin estimated from its phase advance, the spectrum moved
// by the pitch factor, resynthesised with accumulated phases, transformed
// back and overlap-added.
//
// The input queue fills from the latency L = N - N/O up to N, when a frame is
// processed. A sample leaves once every frame that holds it has been
// processed, so the output lags the input by N samples and the first N/O
// outputs of a fresh vocoder are zeros. The resynthesis (magnitudes 2|X|,
// overlap-add scale 2 / ((N/2) O) over a Hann window) has a gain of 1.5 for
// O >= 3: at pitch factor 1 the output is 1.5 times the input, N samples late.
#pragma once

#include <cstdint>
#include <vector>

#include "audio_effects/vocoder_fft.h"

namespace zk::audio_effects {

// The true frequency of bin k from its phase `phase` and the bin's phase in
// the previous frame, *last, which it replaces: d = phase - last; d -= k E
// (E = `expected`, the advance of bin 1 in a hop); d -= pi q for q =
// trunc(d / pi) made even away from zero; freq = (d O / 2 pi) B + k B (B =
// `bin_width`, O = `o`). All in double; *last and the result are floats.
float VocoderBinFrequency(double phase, int32_t k, double expected, int32_t o, double bin_width,
                          float *last);

class PhaseVocoder {
 public:
  // Sizes every array for frames of up to `capacity` samples (a power of two).
  explicit PhaseVocoder(int32_t capacity);
  virtual ~PhaseVocoder() = default;

  // Zeroes every array and the queue position.
  void Reset();
  // The first sample of a run turns a position below the latency into the
  // latency (0 marks a vocoder that has not run yet).
  int32_t position() const { return position_; }
  void set_position(int32_t position) { position_ = position; }
  int32_t capacity() const { return capacity_; }

  // Shifts `samples` samples read from in[0], in[stride], ... into out[0],
  // out[stride], ... with frame size n (a power of two, 2 to capacity),
  // oversampling o (1 to n), pitch factor `pitch` (>= 0) and sample rate
  // `rate` (> 0). Allocates nothing.
  void Run(float pitch, int32_t samples, int32_t n, int32_t o, float rate, const float *in,
           float *out, int32_t stride);

 protected:
  // One frame of the n samples in the input queue: the analysis into
  // analysis_mag_ and analysis_freq_, ShiftBins, the synthesis overlap-added
  // into the accumulator, then FinishFrame. The plain loops of a reference
  // may take this place; the queue around it stays the same.
  virtual void ProcessFrame(float pitch, int32_t n, int32_t o, double rate);
  // The shift of bins 0 to `half`: bin k moves to bin trunc(k pitch), its
  // frequency times the pitch; magnitudes landing on one bin add, the last
  // frequency wins. Fills synthesis_mag_ and synthesis_freq_ up to `half`.
  void ShiftBins(float pitch, int32_t half);
  // Hands out the hop's finished samples and moves the accumulator and the
  // input queue on by one hop.
  void FinishFrame(int32_t n, int32_t hop);

  std::vector<float> in_queue_;
  std::vector<float> work_;  // 2 capacity floats: interleaved complex values
  std::vector<float> last_phase_;
  std::vector<float> phase_sum_;
  std::vector<float> accumulator_;
  std::vector<float> analysis_freq_;
  std::vector<float> analysis_mag_;
  std::vector<float> synthesis_freq_;
  std::vector<float> synthesis_mag_;
  // Hann window of the current frame size, the values computed in double.
  std::vector<double> window_;

 private:
  void PrepareWindow(int32_t n);

  int32_t capacity_;
  int32_t position_ = 0;
  std::vector<float> out_queue_;
  int32_t window_size_ = 0;
  // Each bin's analysis phase of the current frame.
  std::vector<double> phases_;
};

}  // namespace zk::audio_effects
