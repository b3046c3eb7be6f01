#include "audio_effects/phase_vocoder.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio_effects/dsp_common.h"

namespace zk::audio_effects {

PhaseVocoder::PhaseVocoder(int32_t capacity)
    : in_queue_(capacity, 0.0f),
      work_(2 * static_cast<size_t>(capacity), 0.0f),
      last_phase_(capacity / 2 + 1, 0.0f),
      phase_sum_(capacity / 2 + 1, 0.0f),
      accumulator_(2 * static_cast<size_t>(capacity), 0.0f),
      analysis_freq_(capacity, 0.0f),
      analysis_mag_(capacity, 0.0f),
      synthesis_freq_(capacity, 0.0f),
      synthesis_mag_(capacity, 0.0f),
      window_(capacity, 0.0),
      capacity_(capacity),
      out_queue_(capacity, 0.0f),
      phases_(capacity / 2 + 1, 0.0) {
  PrepareVocoderFft();  // so that no transform allocates
}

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

float VocoderBinFrequency(double phase, int32_t k, double expected, int32_t o, double bin_width,
                          float *last) {
  double d = phase - *last;
  *last = static_cast<float>(phase);
  d -= k * expected;
  const double turns = d / kPi;
  int64_t q = std::fabs(turns) < 9.0e18 ? static_cast<int64_t>(turns) : 0;
  if (q >= 0)
    q += q & 1;
  else
    q -= q & 1;
  d -= kPi * static_cast<double>(q);
  return static_cast<float>((d * o / (2.0 * kPi)) * bin_width + k * bin_width);
}

namespace {

// work[2 r_k] = in[k] w_k (the product in double, rounded to float) and
// work[2 r_k + 1] = 0 for k below n, r_k the bit reversal of k: the
// transform's input already in the order its passes take.
void WindowFrame(const float *in, const double *window, int32_t n, float *work) {
  const int32_t *reversed = VocoderBitReversal(n);
  for (int32_t k = 0; k < n; ++k) {
    float *to = work + 2 * reversed[k];
    to[0] = static_cast<float>(in[k] * window[k]);
    to[1] = 0.0f;
  }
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

// mag[k] = 2 sqrt(re^2 + im^2) of the interleaved bins (in double, rounded
// to float), for k below `bins`.
void Magnitudes(const float *work, int32_t bins, float *mag) {
  int32_t k = 0;
#if defined(__SSE2__)
  const __m128d two = _mm_set1_pd(2.0);
  for (; k + 1 < bins; k += 2) {
    const __m128 pair = _mm_loadu_ps(work + 2 * k);  // re0 im0 re1 im1
    const __m128d re = _mm_cvtps_pd(_mm_shuffle_ps(pair, pair, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128d im = _mm_cvtps_pd(_mm_shuffle_ps(pair, pair, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128d m =
        _mm_mul_pd(two, _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im))));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(mag + k), _mm_castps_si128(_mm_cvtpd_ps(m)));
  }
#endif
  for (; k < bins; ++k) {
    const double re = work[2 * k];
    const double im = work[2 * k + 1];
    mag[k] = static_cast<float>(2.0 * std::sqrt(re * re + im * im));
  }
}

// The true frequency of each of `bins` bins from its phase advance, two at a
// time where SSE2 is there, each as VocoderBinFrequency gives it.
void AnalysisFrequencies(const double *phases, int32_t bins, double expected, int32_t o,
                         double bin_width, float *last, float *freq) {
  int32_t k = 0;
#if defined(__SSE2__)
  // Two bins at a time with the same operations; the count of half turns is
  // truncated in 32 bits, which gives the 64-bit result while it stays far
  // inside that range (otherwise those two bins go the scalar way).
  const __m128d e = _mm_set1_pd(expected);
  const __m128d pi = _mm_set1_pd(kPi);
  const __m128d limit = _mm_set1_pd(1073741824.0);
  const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
  const __m128d oversampling = _mm_set1_pd(static_cast<double>(o));
  const __m128d two_pi = _mm_set1_pd(2.0 * kPi);
  const __m128d width = _mm_set1_pd(bin_width);
  const __m128i one = _mm_set1_epi32(1);
  for (; k + 1 < bins; k += 2) {
    const __m128d phase = _mm_loadu_pd(phases + k);
    const __m128d turns_check =
        _mm_div_pd(_mm_sub_pd(_mm_sub_pd(phase, _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(
                                                    reinterpret_cast<const __m128i *>(last + k))))),
                              _mm_mul_pd(_mm_cvtepi32_pd(_mm_setr_epi32(k, k + 1, 0, 0)), e)),
                   pi);
    if (_mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(turns_check, abs_mask), limit)) != 3) {
      freq[k] = VocoderBinFrequency(phases[k], k, expected, o, bin_width, last + k);
      freq[k + 1] = VocoderBinFrequency(phases[k + 1], k + 1, expected, o, bin_width, last + k + 1);
      continue;
    }
    const __m128d kd = _mm_cvtepi32_pd(_mm_setr_epi32(k, k + 1, 0, 0));
    __m128d d = _mm_sub_pd(phase, _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(
                                      reinterpret_cast<const __m128i *>(last + k)))));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(last + k), _mm_castps_si128(_mm_cvtpd_ps(phase)));
    d = _mm_sub_pd(d, _mm_mul_pd(kd, e));
    const __m128i q = _mm_cvttpd_epi32(_mm_div_pd(d, pi));
    // q + (q AND 1) from zero up, q - (q AND 1) below zero.
    const __m128i sign = _mm_srai_epi32(q, 31);
    const __m128i odd = _mm_and_si128(q, one);
    const __m128i even = _mm_add_epi32(q, _mm_sub_epi32(_mm_xor_si128(odd, sign), sign));
    d = _mm_sub_pd(d, _mm_mul_pd(pi, _mm_cvtepi32_pd(even)));
    const __m128d f = _mm_add_pd(_mm_mul_pd(_mm_div_pd(_mm_mul_pd(d, oversampling), two_pi), width),
                                 _mm_mul_pd(kd, width));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(freq + k), _mm_castps_si128(_mm_cvtpd_ps(f)));
  }
#endif
  for (; k < bins; ++k)
    freq[k] = VocoderBinFrequency(phases[k], k, expected, o, bin_width, last + k);
}

// Each bin's synthesis phase advance added to its running sum:
// t = (freq - k B) / B 2 pi / O + k E (in double), sum = float(sum + t).
void AccumulatePhases(const float *freq, int32_t bins, double expected, int32_t o, double bin_width,
                      float *sum) {
  int32_t k = 0;
#if defined(__SSE2__)
  const __m128d e = _mm_set1_pd(expected);
  const __m128d width = _mm_set1_pd(bin_width);
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d pi = _mm_set1_pd(kPi);
  const __m128d oversampling = _mm_set1_pd(static_cast<double>(o));
  for (; k + 1 < bins; k += 2) {
    const __m128d kd = _mm_cvtepi32_pd(_mm_setr_epi32(k, k + 1, 0, 0));
    const __m128d f = _mm_cvtps_pd(
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(freq + k))));
    const __m128d t = _mm_add_pd(
        _mm_div_pd(
            _mm_mul_pd(_mm_mul_pd(_mm_div_pd(_mm_sub_pd(f, _mm_mul_pd(kd, width)), width), two),
                       pi),
            oversampling),
        _mm_mul_pd(kd, e));
    const __m128d s = _mm_add_pd(
        _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(sum + k)))),
        t);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(sum + k), _mm_castps_si128(_mm_cvtpd_ps(s)));
  }
#endif
  for (; k < bins; ++k) {
    const double t = (freq[k] - k * bin_width) / bin_width * 2.0 * kPi / o + k * expected;
    sum[k] = static_cast<float>(sum[k] + t);
  }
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
  const double bin_width = rate / n;
  const double expected = 2.0 * kPi * hop / n;
  float *work = work_.data();

  WindowFrame(in_queue_.data(), window_.data(), n, work);
  VocoderFftReordered(work, n, -1);

  // Analysis: the true frequency of each bin from its phase advance. The
  // phases are taken first, so that the arithmetic after them runs free of
  // the calls.
  double *phases = phases_.data();
  Magnitudes(work, half + 1, analysis_mag_.data());
  for (int32_t k = 0; k <= half; ++k) {
    phases[k] = std::atan2(static_cast<double>(work[2 * k + 1]), static_cast<double>(work[2 * k]));
  }
  AnalysisFrequencies(phases, half + 1, expected, o, bin_width, last_phase_.data(),
                      analysis_freq_.data());

  ShiftBins(pitch, half);

  // Synthesis with accumulated phases.
  AccumulatePhases(synthesis_freq_.data(), half + 1, expected, o, bin_width, phase_sum_.data());
  // The bins go straight to their bit-reversed places; the negative
  // frequencies stay zero.
  std::memset(work, 0, sizeof(float) * 2 * static_cast<size_t>(n));
  const int32_t *reversed = VocoderBitReversal(n);
  for (int32_t k = 0; k <= half; ++k) {
    const double magnitude = synthesis_mag_[k];
    const double angle = phase_sum_[k];
    // A bin that nothing landed on holds zeros. Their signs (0 times a
    // negative cosine is -0) cannot change a value of the transform, which
    // only adds and multiplies, nor the overlap-add sums, which never hold
    // -0; so the sine and cosine are not needed, unless the angle is not
    // finite and they would make it a NaN.
    if (magnitude == 0.0 && std::isfinite(angle)) continue;
    double sine, cosine;
    SineCosine(angle, &sine, &cosine);
    float *to = work + 2 * reversed[k];
    to[0] = static_cast<float>(magnitude * cosine);
    to[1] = static_cast<float>(magnitude * sine);
  }
  VocoderFftReordered(work, n, 1);

  OverlapAdd(window_.data(), work, static_cast<double>(half * o), n, accumulator_.data());
  FinishFrame(n, hop);
}

void PhaseVocoder::ShiftBins(float pitch, int32_t half) {
  // Only bins 0 to N/2 are ever read, so only they are cleared.
  std::memset(synthesis_mag_.data(), 0, sizeof(float) * (half + 1));
  std::memset(synthesis_freq_.data(), 0, sizeof(float) * (half + 1));
  const float limit = static_cast<float>(half) + 1.0f;
  for (int32_t k = 0; k <= half; ++k) {
    const float target = static_cast<float>(k) * pitch;
    if (!(target < limit)) continue;  // beyond N/2 (or not a number)
    const int32_t j = static_cast<int32_t>(target);
    synthesis_mag_[j] += analysis_mag_[k];
    synthesis_freq_[j] = analysis_freq_[k] * pitch;
  }
}

void PhaseVocoder::FinishFrame(int32_t n, int32_t hop) {
  float *acc = accumulator_.data();
  std::memcpy(out_queue_.data(), acc, sizeof(float) * hop);
  std::memmove(acc, acc + hop, sizeof(float) * n);
  // The vacated tail is zero while the frame size stays put; after a switch
  // to a smaller frame it would hold the old frame's sums, which the moves
  // would otherwise feed back into every later hop.
  std::memset(acc + n, 0, sizeof(float) * hop);
  std::memmove(in_queue_.data(), in_queue_.data() + hop, sizeof(float) * (n - hop));
}

}  // namespace zk::audio_effects
