#include "audio_effects/phase_vocoder.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio_effects/dsp_common.h"

namespace zkaf {

PhaseVocoder::PhaseVocoder(int32_t capacity)
    : capacity_(capacity),
      in_queue_(capacity, 0.0f),
      out_queue_(capacity, 0.0f),
      work_(2 * static_cast<size_t>(capacity), 0.0f),
      last_phase_(capacity / 2 + 1, 0.0f),
      phase_sum_(capacity / 2 + 1, 0.0f),
      accumulator_(2 * static_cast<size_t>(capacity), 0.0f),
      analysis_freq_(capacity, 0.0f),
      analysis_mag_(capacity, 0.0f),
      synthesis_freq_(capacity, 0.0f),
      synthesis_mag_(capacity, 0.0f),
      window_(capacity, 0.0),
      phases_(capacity / 2 + 1, 0.0) {}

void PhaseVocoder::Reset() {
  for (std::vector<float> *v :
       {&in_queue_, &out_queue_, &work_, &last_phase_, &phase_sum_, &accumulator_, &analysis_freq_,
        &analysis_mag_, &synthesis_freq_, &synthesis_mag_})
    std::fill(v->begin(), v->end(), 0.0f);
  position_ = 0;
}

void PhaseVocoder::PrepareWindow(int32_t n) {
  if (window_size_ == n) return;
  for (int32_t k = 0; k < n; ++k) window_[k] = 0.5 - 0.5 * std::cos(2.0 * kPi * k / n);
  window_size_ = n;
}

void PhaseVocoder::Run(float pitch, int32_t samples, int32_t n, int32_t o, float rate,
                       const float *in, float *out, int32_t stride) {
  const int32_t hop = n / o;
  const int32_t latency = n - hop;
  // After a change of frame size or oversampling the position may lie below
  // the new latency; it then restarts there, like a fresh vocoder.
  if (position_ < latency) position_ = latency;
  PrepareWindow(n);
  for (int32_t i = 0; i < samples; ++i) {
    in_queue_[position_] = in[static_cast<size_t>(i) * stride];
    out[static_cast<size_t>(i) * stride] = out_queue_[position_ - latency];
    ++position_;
    if (position_ >= n) {
      position_ = latency;
      ProcessFrame(pitch, n, o, rate);
    }
  }
}

namespace {

// work[2k] = in[k] w_k (the product in double, rounded to float), work[2k+1]
// = 0, for k below n (even).
void WindowFrame(const float *in, const double *window, int32_t n, float *work) {
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps();
  for (int32_t k = 0; k < n; k += 2) {
    const __m128d x = _mm_cvtps_pd(_mm_castsi128_ps(
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + k))));  // in[k], in[k+1]
    const __m128 y = _mm_cvtpd_ps(_mm_mul_pd(x, _mm_loadu_pd(window + k)));
    _mm_storeu_ps(work + 2 * k, _mm_unpacklo_ps(y, zero));
  }
#else
  for (int32_t k = 0; k < n; ++k) {
    work[2 * k] = static_cast<float>(in[k] * window[k]);
    work[2 * k + 1] = 0.0f;
  }
#endif
}

// acc[k] += 2 w_k work[2k] / scale (in double, rounded to float), k below n.
void OverlapAdd(const double *window, const float *work, double scale, int32_t n, float *acc) {
#if defined(__SSE2__)
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d divisor = _mm_set1_pd(scale);
  for (int32_t k = 0; k < n; k += 2) {
    const __m128 pair = _mm_loadu_ps(work + 2 * k);  // work[2k], im, work[2k+2], im
    const __m128d re = _mm_cvtps_pd(_mm_shuffle_ps(pair, pair, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128d term =
        _mm_div_pd(_mm_mul_pd(_mm_mul_pd(two, _mm_loadu_pd(window + k)), re), divisor);
    const __m128d sum = _mm_add_pd(
        _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(acc + k)))),
        term);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(acc + k), _mm_castps_si128(_mm_cvtpd_ps(sum)));
  }
#else
  for (int32_t k = 0; k < n; ++k)
    acc[k] = static_cast<float>(acc[k] + 2.0 * window[k] * work[2 * k] / scale);
#endif
}

// sin x and cos x, as the separate calls give them.
inline void SineCosine(double x, double *s, double *c) {
#if defined(__GLIBC__)
  ::sincos(x, s, c);
#else
  *s = std::sin(x);
  *c = std::cos(x);
#endif
}

}  // namespace

void PhaseVocoder::ProcessFrame(float pitch, int32_t n, int32_t o, double rate) {
  const int32_t half = n / 2;
  const int32_t hop = n / o;
  const int32_t latency = n - hop;
  const double bin_width = rate / n;
  const double expected = 2.0 * kPi * hop / n;
  float *work = work_.data();

  WindowFrame(in_queue_.data(), window_.data(), n, work);
  VocoderFft(work, n, -1);

  // Analysis: the true frequency of each bin from its phase advance. The
  // phases are taken first, so that the arithmetic after them runs free of
  // the calls.
  double *phases = phases_.data();
  for (int32_t k = 0; k <= half; ++k) {
    const double re = work[2 * k];
    const double im = work[2 * k + 1];
    analysis_mag_[k] = static_cast<float>(2.0 * std::sqrt(re * re + im * im));
    phases[k] = std::atan2(im, re);
  }
  for (int32_t k = 0; k <= half; ++k) {
    const double phase = phases[k];
    double d = phase - last_phase_[k];
    last_phase_[k] = static_cast<float>(phase);
    d -= k * expected;
    const double turns = d / kPi;
    int64_t q = std::fabs(turns) < 9.0e18 ? static_cast<int64_t>(turns) : 0;
    if (q >= 0)
      q += q & 1;
    else
      q -= q & 1;
    d -= kPi * static_cast<double>(q);
    analysis_freq_[k] = static_cast<float>((d * o / (2.0 * kPi)) * bin_width + k * bin_width);
  }

  // Shift: bin k moves to bin trunc(k * pitch); magnitudes landing on one bin
  // add, the last frequency wins.
  std::memset(synthesis_mag_.data(), 0, sizeof(float) * n);
  std::memset(synthesis_freq_.data(), 0, sizeof(float) * n);
  const float limit = static_cast<float>(half) + 1.0f;
  for (int32_t k = 0; k <= half; ++k) {
    const float target = static_cast<float>(k) * pitch;
    if (!(target < limit)) continue;  // beyond N/2 (or not a number)
    const int32_t j = static_cast<int32_t>(target);
    synthesis_mag_[j] += analysis_mag_[k];
    synthesis_freq_[j] = analysis_freq_[k] * pitch;
  }

  // Synthesis with accumulated phases.
  for (int32_t k = 0; k <= half; ++k) {
    const double t =
        (synthesis_freq_[k] - k * bin_width) / bin_width * 2.0 * kPi / o + k * expected;
    phase_sum_[k] = static_cast<float>(phase_sum_[k] + t);
    const double magnitude = synthesis_mag_[k];
    double sine, cosine;
    SineCosine(static_cast<double>(phase_sum_[k]), &sine, &cosine);
    work[2 * k] = static_cast<float>(magnitude * cosine);
    work[2 * k + 1] = static_cast<float>(magnitude * sine);
  }
  for (int32_t i = n + 2; i < 2 * n; ++i) work[i] = 0.0f;
  VocoderFft(work, n, 1);

  float *acc = accumulator_.data();
  OverlapAdd(window_.data(), work, static_cast<double>(half * o), n, acc);
  std::memcpy(out_queue_.data(), acc, sizeof(float) * hop);
  std::memmove(acc, acc + hop, sizeof(float) * n);
  // The vacated tail is zero while the frame size stays put; after a switch
  // to a smaller frame it would hold the old frame's sums, which the moves
  // would otherwise feed back into every later hop.
  std::memset(acc + n, 0, sizeof(float) * hop);
  std::memmove(in_queue_.data(), in_queue_.data() + hop, sizeof(float) * latency);
}

}  // namespace zkaf
