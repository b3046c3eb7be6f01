// Spectrum analysis: window functions, the full-spectrum FFT and the zoomed
// chirp-z (Bluestein) spectrum over a frequency range.
#include "spectrum/spectrum_analyser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "frame/guard.h"
#include "zk.h"

namespace zk::spectrum {
namespace {

// Computes magnitude spectra of blocks of N = 2^window_bits samples, using a record that carries
// tables and per-channel buffers from one call to the next. InitSpectrum sizes the transform,
// allocates, fills the window and captures FFmpeg's input order; for a frequency range it also has
// PrepareRange build the chirp tables. SpectrumData then windows the samples and takes one of two
// paths, chosen by stop_hz: zero means a plain FFT, nonzero a convolution with the stored chirp.
// ReleaseContext takes down a finished record as well as one whose creation stopped halfway.
constexpr double kPi = M_PI;

// The test for exactly 0 avoids 0 / 0; it is met at the centre of an odd-sized window, where the
// limit is 1.
double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

// Dolph-Chebyshev window, built from the centre outwards and normalised to
// its centre value.
void FillDolphChebyshev(int32_t size, float *values) {
  // With N = 5 the raw values are (2c + c^2) / 2 at n = 2, c at n = 1 and 1 / 4 at n = 0; dividing
  // by the first gives the window, and samples 3 and 4 mirror 1 and 0.
  const int64_t N = size;
  const int64_t D = N - 1;
  double b = std::cosh(7.6009022095419887 / static_cast<double>(D));
  const double c = 1.0 - 1.0 / (b * b);
  double norm = 0.0;
  for (int64_t n = D / 2; n >= 0; --n) {
    // At n = 0 the loop below has no pass, so the edge sample's sum has to start at 1.
    double sum = n == 0 ? 1.0 : 0.0;
    double t = 1.0;
    b = 1.0;
    // t holds the sum before the latest term, so the loop ends early once a term is too small to
    // change the sum. Starting with sum 0 and t 1 lets the first pass run.
    for (int64_t j = 1; j <= n && sum != t; ++j) {
      t = sum;
      // The running term is updated in two halves, one before and one after it is added. For N = 5
      // and n = 2, j = 1 adds 2c and leaves b = 2c; j = 2 then adds 2c * c * 1 / 2 = c^2.
      b = b * c * static_cast<double>(N - n - j) / static_cast<double>(j);
      sum = sum + b;
      b = b * static_cast<double>(n - j) / static_cast<double>(j);
    }
    sum = sum / static_cast<double>(N - 1 - n);
    // The first pass is the centre, so the norm is fixed before a value is stored. An even size
    // has two centre samples, and both become 1.
    if (norm == 0.0) norm = sum;
    values[n] = static_cast<float>(sum / norm);
    values[N - 1 - n] = values[n];
  }
}

// Evaluates one sample from its position in 0..D, where D = size - 1 puts the last sample on the
// far end of the curve. D is a divisor, so these formulas need a size of at least 2. Id 15 has no
// case here, because its samples share a norm and FillWindow builds that window as a whole.
double WindowValue(uint32_t id, int32_t n_index, int32_t size) {
  const double n = n_index;
  const double D = size - 1;
  const double a = 2 * kPi * n / D;  // the base angle of the cosine sums
  switch (id) {
    case 0:
      return 1.0;
    case 1:
      return 0.5 * (1 - std::cos(a));
    case 2:
      // The ends stay at 0.54 - 0.46 = 0.08 instead of reaching 0; the centre is 1.
      return 0.54 - 0.46 * std::cos(a);
    case 3:
      return 0.42659 - 0.49656 * std::cos(a) + 0.076849 * std::cos(2 * a);
    case 4:
      return 1 - std::fabs((n - D / 2) / (D / 2));
    case 5: {
      double x = (n - D / 2) / (D / 2);
      return 1 - x * x;
    }
    case 6:
      // This sum is not scaled to a peak of 1: at the centre, where a is pi, the terms all add up
      // to about 7.03, so magnitudes come out larger than with the other windows.
      return 1 - 1.985844164102 * std::cos(a) + 1.791176438506 * std::cos(2 * a) -
             1.282075284005 * std::cos(3 * a) + 0.667777530266 * std::cos(4 * a) -
             0.240160796576 * std::cos(5 * a) + 0.056656381764 * std::cos(6 * a) -
             0.008134974479 * std::cos(7 * a) + 0.00062454465 * std::cos(8 * a) -
             0.000019808998 * std::cos(9 * a) + 0.000000132974 * std::cos(10 * a);
    case 7:
      return 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) -
             0.01168 * std::cos(3 * a);
    case 8:
      return 0.3635819 - 0.4891775 * std::cos(a) + 0.1365995 * std::cos(2 * a) -
             0.0106411 * std::cos(3 * a);
    case 9:
      return std::sin(kPi * n / D);
    case 10:
      return 0.355768 - 0.487396 * std::cos(a) + 0.144232 * std::cos(2 * a) -
             0.012604 * std::cos(3 * a);
    case 11:
      return 0.62 - 0.48 * std::fabs(n / D - 0.5) - 0.38 * std::cos(a);
    case 12:
      return Sinc(2 * n / D - 1);
    case 13: {
      // For size 8, h is 3 while D / 2 is 3.5, so the peak of 1 falls on sample 3; the divisor is
      // 0.4 * 7 / 2 = 1.4 samples.
      const double h = static_cast<double>((size - 1) / 2);  // integer division
      double x = (n - h) / (0.4 * D / 2);
      return std::exp(-0.5 * x * x);
    }
    case 14: {
      const float M = static_cast<float>(D / 2);
      const float x = std::fabs(static_cast<float>(n_index) - M);
      // A flat top with cosine flanks. For size 101, M is 50: samples less than 15 from the centre
      // give 1, and the flank starts from 1 at distance 15 and reaches 0 at distance 50.
      if (x >= 0.3 * M) return 0.5 * (1 + std::cos(kPi * (x - 0.3 * M) / (0.7 * M)));
      return 1.0;
    }
    case 16: {
      double x = 2 * (n / D - 0.5);
      // x runs from -1 to 1, so just the middle half of the window is nonzero. The curve is still
      // 1 / 17 near the cut and drops to 0 there.
      if (x <= -0.5 || x >= 0.5) return 0.0;
      return std::fmin(1.0, std::fabs(1 / (1 + 64 * x * x)));
    }
    case 17: {
      double x = 2 * (n / D - 0.5);
      // Cubic pieces that meet where they change over: at x = 0.25 this one gives -2 * (-0.5)^3 =
      // 0.25, and the inner one 1 - 1.5 + 0.75 = 0.25. Beyond 0.5 on either side the window is 0.
      if (x > 0.25 && x <= 0.5) {
        float base = static_cast<float>(2 * x - 1);
        return -2 * static_cast<double>(base * base * base);
      }
      if (x >= -0.5 && x < -0.25) {
        float base = static_cast<float>(2 * x + 1);
        return 2 * static_cast<double>(base * base * base);
      }
      if (x >= -0.25 && x < 0) return 1 - 24 * x * x - 48 * x * x * x;
      if (x >= 0 && x <= 0.25) return 1 - 24 * x * x + 48 * x * x * x;
      return 0.0;
    }
    case 18: {
      double x = 2 * (n / D - 0.5);
      // A two-sided exponential on the middle half: 1 at the centre, exp(-3), about 0.05, at x =
      // 0.5, and 0 past it.
      if (x >= 0 && x <= 0.5) return std::exp(-6 * x);
      if (x >= -0.5 && x < 0) return std::exp(6 * x);
      return 0.0;
    }
    case 19: {
      double x = std::fabs(2 * n / D - 1);
      return (1 - x) * std::cos(kPi * x) + std::sin(kPi * x) / kPi;
    }
    default:
      return 0.0;
  }
}

// The record's release: every FFT context, then the arrays in a fixed order.
void ReleaseContext(zk_spectrum_context *context) {
  // The record and its pointer tables start zeroed, so a null entry means the step was not
  // reached. The tables are tested before they are indexed, and FFmpeg's release calls accept null
  // entries, which lets this run after a failure at any stage.
  if (context == nullptr) return;
  for (int32_t c = 0; c < context->channel_count; ++c) {
    if (context->ffts != nullptr) av_fft_end(context->ffts[c]);
    if (context->inverse_ffts != nullptr) av_fft_end(context->inverse_ffts[c]);
  }
  av_freep(&context->ffts);
  av_freep(&context->inverse_ffts);
  if (context->spectra != nullptr)
    for (int32_t c = 0; c < context->channel_count; ++c) av_freep(&context->spectra[c]);
  av_freep(&context->spectra);
  if (context->chirps != nullptr)
    for (int32_t c = 0; c < context->channel_count; ++c) av_freep(&context->chirps[c]);
  av_freep(&context->chirps);
  av_freep(&context->window);
  if (context->magnitudes != nullptr)
    for (int32_t c = 0; c < context->channel_count; ++c) av_freep(&context->magnitudes[c]);
  av_freep(&context->magnitudes);
  av_freep(&context->input_twiddles);
  av_freep(&context->output_twiddles);
  av_freep(&context->permutation);
  av_freep(&context->inverse_permutation);
  if (context->convolutions != nullptr)
    for (int32_t c = 0; c < context->channel_count; ++c) av_freep(&context->convolutions[c]);
  av_freep(&context->convolutions);
  av_free(context);
}

// Ties the release to ContextPtr, so that an early return from InitSpectrum frees what was built
// up to that point.
struct ContextRelease {
  void operator()(zk_spectrum_context *context) const { ReleaseContext(context); }
};
using ContextPtr = std::unique_ptr<zk_spectrum_context, ContextRelease>;

// The zero fill matters beyond the numbers: in a table of pointers it makes the entries null, as
// ReleaseContext expects. Gives null when the allocation fails.
template <typename T>
T *Zeroed(size_t count) {
  return static_cast<T *>(av_calloc(count, sizeof(T)));
}

// Complex product a x b, in single precision.
inline FFTComplex Multiply(FFTComplex a, FFTComplex b) {
  return FFTComplex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

void Transform(FFTContext *fft, FFTComplex *data) {
  // av_fft_calc expects its input in the context's own order, so the permutation has to come
  // first; the result is in natural order, in place.
  av_fft_permute(fft, data);
  av_fft_calc(fft, data);
}

// Captures the input order of `fft` (size points) into `permutation`, using
// `scratch` (size entries) as working space.
void CapturePermutation(FFTContext *fft, int32_t size, FFTComplex *scratch, int32_t *permutation) {
  // Each entry is tagged with its own index, so after the permutation entry j names the input
  // sample that belongs at position j. A float holds these indices exactly up to 2^24. Callers can
  // then window and reorder in one pass without av_fft_permute.
  for (int32_t i = 0; i < size; ++i) scratch[i] = FFTComplex{static_cast<float>(i), 0.0f};
  av_fft_permute(fft, scratch);
  for (int32_t j = 0; j < size; ++j) permutation[j] = static_cast<int32_t>(scratch[j].re);
  for (int32_t i = 0; i < size; ++i) scratch[i] = FFTComplex{0.0f, 0.0f};
}

// The range-mode tables: the chirp's transform per channel and the two
// twiddle tables.
void PrepareRange(zk_spectrum_context *context) {
  // Needs the FFT contexts, the spectra buffers and inverse_permutation in place. M is the number
  // of output frequencies, spread from start_hz to stop_hz inclusive.
  const int32_t N = context->window_size;
  const int32_t L = context->transform_size;
  const int32_t M = N / 2;
  float phi = 0.0f, theta = 0.0f;
  RangeAngles(context->start_hz, context->stop_hz, context->sample_rate, N, &phi, &theta);
  for (int32_t c = 0; c < context->channel_count; ++c) {
    FFTComplex *h = context->chirps[c];
    for (int32_t n = 0; n < M; ++n) {
      float angle = ChirpPhase(n, phi);
      h[n] = FFTComplex{std::cos(angle), std::sin(angle)};
    }
    for (int32_t n = M; n < L; ++n) h[n] = FFTComplex{0.0f, 0.0f};
    // The tail of the circular buffer holds the negative lags, which take the same phase as the
    // positive ones. With N = 8, L = 16 and M = 4, h[0..3] are lags 0 to 3, h[4..7] are zero and
    // h[8..15] are lags -8 to -1.
    for (int32_t n = L - N; n < L; ++n) {
      float angle = ChirpPhase(L - n, phi);
      h[n] = FFTComplex{std::cos(angle), std::sin(angle)};
    }
    Transform(context->ffts[c], h);
    // Kept in the inverse transform's input order, the order in which each
    // call reads it (the spectra entry serves as scratch here).
    FFTComplex *scratch = context->spectra[c];
    // Goes through a copy because reordering in place would overwrite entries still to be read.
    for (int32_t j = 0; j < L; ++j) scratch[j] = h[context->inverse_permutation[j]];
    for (int32_t j = 0; j < L; ++j) h[j] = scratch[j];
    for (int32_t j = 0; j < L; ++j) scratch[j] = FFTComplex{0.0f, 0.0f};
  }
  for (int32_t n = 0; n < N; ++n) {
    // The first part shifts start_hz down to output 0; the second is the chirp. The minus on the
    // sine makes the factor the conjugate, opposite to the chirp stored in h.
    float psi = static_cast<float>(n) * theta + ChirpPhase(n, phi);
    context->input_twiddles[n] = FFTComplex{std::cos(psi), -std::sin(psi)};
  }
  for (int32_t k = 0; k < M; ++k) {
    float psi = ChirpPhase(k, phi);
    context->output_twiddles[k] = FFTComplex{std::cos(psi), -std::sin(psi)};
  }
}

// Builds the record in stages, with ContextPtr owning it until the last line. The order counts:
// the contexts precede the captured permutations, and these precede the range tables that use
// them.
void *InitSpectrum(uint32_t window_bits, int32_t channel_count, uint32_t window_function,
                   int32_t sample_rate, int32_t start_hz, int32_t stop_hz) {
  ZK_FAIL_IF(window_function >= kWindowFunctionCount, nullptr, AV_LOG_ERROR,
             "Unknown window function %u: ids run from 0 to %u\n", window_function,
             kWindowFunctionCount - 1);
  ZK_FAIL_IF(channel_count < 1, nullptr, AV_LOG_ERROR, "Channel count must be at least 1: %d\n",
             channel_count);
  ContextPtr context(static_cast<zk_spectrum_context *>(av_mallocz(sizeof(zk_spectrum_context))));
  ZK_FAIL_IF(context == nullptr, nullptr, AV_LOG_ERROR,
             "Unable to create fft buf. The window size might be too high.\n");
  context->sample_rate = sample_rate;
  context->start_hz = start_hz;
  // Caps the range at half the sample rate: 24000 Hz asked for at a rate of 44100 becomes 22050.
  context->stop_hz = std::min(stop_hz, sample_rate / 2);
  // An empty or reversed range is reported but does not fail creation; stop_hz becomes 0 and the
  // record gives the full spectrum. A start of 23000 at a rate of 44100 ends here even with a stop
  // of 24000, because of the cap above.
  if (context->stop_hz != 0 && context->stop_hz <= start_hz) {
    av_log(nullptr, AV_LOG_ERROR, "Stop frequency should be greater than start: %d, %d, %d\n",
           sample_rate, start_hz, context->stop_hz);
    context->stop_hz = 0;
  }
  const bool range = context->stop_hz != 0;
  // The range path convolves N samples with a chirp, and doubling the length keeps the wanted
  // outputs free of wrap-around. A window_bits of 12 thus uses 8192 points.
  const uint32_t transform_bits = window_bits + (range ? 1 : 0);
  // Four samples give M = 2 outputs; with fewer, M - 1 in RangeAngles would be 0 or negative as a
  // divisor.
  ZK_FAIL_IF_CAUSE(
      range && window_bits < 2, nullptr, AV_LOG_ERROR,
      Cause::Printf("window_bits %u, range %d to %d Hz", window_bits, start_hz, context->stop_hz)
          .c_str(),
      "A frequency range needs a window of at least 4 samples\n");
  // Ask FFmpeg whether it offers this size before allocating anything of it,
  // so that a huge window fails cleanly instead of exhausting memory.
  {
    FFTContext *probe =
        transform_bits < 31 ? av_fft_init(static_cast<int>(transform_bits), 0) : nullptr;
    ZK_FAIL_IF_CAUSE(probe == nullptr, nullptr, AV_LOG_ERROR,
                     Cause::Printf("FFmpeg has no FFT of 2^%u points for window_bits %u",
                                   transform_bits, window_bits)
                         .c_str(),
                     "Unable to create FFT context. The window size might be too high.\n");
    av_fft_end(probe);
  }

  context->ffts = Zeroed<FFTContext *>(channel_count);
  if (range) context->inverse_ffts = Zeroed<FFTContext *>(channel_count);
  ZK_FAIL_IF(context->ffts == nullptr || (range && context->inverse_ffts == nullptr), nullptr,
             AV_LOG_ERROR, "Unable to create fft buf. The window size might be too high.\n");
  // Set only once the context tables exist. Until then it is 0, so the loops in ReleaseContext
  // make no pass.
  context->channel_count = channel_count;
  context->window_size = 1 << window_bits;
  context->transform_size = context->window_size * (range ? 2 : 1);
  const int32_t N = context->window_size;
  const int32_t L = context->transform_size;

  context->magnitudes = Zeroed<float *>(channel_count);
  ZK_FAIL_IF(context->magnitudes == nullptr, nullptr, AV_LOG_ERROR,
             "Unable to create fft buf. The window size might be too high.\n");
  for (int32_t c = 0; c < channel_count; ++c) {
    context->magnitudes[c] = Zeroed<float>(N);
    ZK_FAIL_IF(context->magnitudes[c] == nullptr, nullptr, AV_LOG_ERROR,
               "Unable to create fft buf. The window size might be too high.\n");
  }
  context->spectra = Zeroed<FFTComplex *>(channel_count);
  if (range) context->chirps = Zeroed<FFTComplex *>(channel_count);
  ZK_FAIL_IF(context->spectra == nullptr || (range && context->chirps == nullptr), nullptr,
             AV_LOG_ERROR, "Unable to create fft buf. The window size might be too high.\n");
  for (int32_t c = 0; c < channel_count; ++c) {
    context->spectra[c] = Zeroed<FFTComplex>(L);
    if (range) context->chirps[c] = Zeroed<FFTComplex>(L);
    ZK_FAIL_IF(context->spectra[c] == nullptr || (range && context->chirps[c] == nullptr), nullptr,
               AV_LOG_ERROR, "Unable to create fft buf. The window size might be too high.\n");
  }
  for (int32_t c = 0; c < channel_count; ++c) {
    // Each channel has its own contexts and work buffers; the window, the permutations and the
    // twiddles are shared and are just read after creation.
    context->ffts[c] = av_fft_init(static_cast<int>(transform_bits), 0);
    ZK_FAIL_IF(context->ffts[c] == nullptr, nullptr, AV_LOG_ERROR,
               "Unable to create FFT context. The window size might be too high.\n");
    if (range) {
      context->inverse_ffts[c] = av_fft_init(static_cast<int>(transform_bits), 1);
      ZK_FAIL_IF(context->inverse_ffts[c] == nullptr, nullptr, AV_LOG_ERROR,
                 "Unable to create IFFT context. The window size might be too high.\n");
    }
  }
  context->window = Zeroed<float>(N);
  context->permutation = Zeroed<int32_t>(L);
  ZK_FAIL_IF(context->window == nullptr || context->permutation == nullptr, nullptr, AV_LOG_ERROR,
             "Unable to create fft buf. The window size might be too high.\n");
  FillWindow(window_function, N, context->window);
  // One capture serves every channel, since their contexts have the same size and direction. It
  // borrows channel 0's spectra buffer, which it leaves zeroed.
  CapturePermutation(context->ffts[0], L, context->spectra[0], context->permutation);
  if (range) {
    context->input_twiddles = Zeroed<FFTComplex>(N);
    context->output_twiddles = Zeroed<FFTComplex>(N / 2);
    context->inverse_permutation = Zeroed<int32_t>(L);
    context->convolutions = Zeroed<FFTComplex *>(channel_count);
    ZK_FAIL_IF(context->input_twiddles == nullptr || context->output_twiddles == nullptr ||
                   context->inverse_permutation == nullptr || context->convolutions == nullptr,
               nullptr, AV_LOG_ERROR,
               "Unable to create fft buf. The window size might be too high.\n");
    for (int32_t c = 0; c < channel_count; ++c) {
      context->convolutions[c] = Zeroed<FFTComplex>(L);
      ZK_FAIL_IF(context->convolutions[c] == nullptr, nullptr, AV_LOG_ERROR,
                 "Unable to create fft buf. The window size might be too high.\n");
    }
    // Has to precede PrepareRange, which stores the chirp's transform in this order. The inverse
    // contexts get a capture of their own instead of relying on the forward order.
    CapturePermutation(context->inverse_ffts[0], L, context->spectra[0],
                       context->inverse_permutation);
    PrepareRange(context.get());
  }
  // Ownership passes to the caller here, who gives the record back through ReleaseSpectrum.
  return context.release();
}

// Reads N samples and returns the channel's own magnitude buffer of N floats. The buffer belongs
// to the record, and the next call for the same channel overwrites it.
float *SpectrumData(zk_spectrum_context *context, const float *samples, int32_t channel) {
  const int32_t N = context->window_size;
  const int32_t L = context->transform_size;
  FFTComplex *s = context->spectra[channel];
  float *m = context->magnitudes[channel];
  const float *window = context->window;
  const int32_t *order = context->permutation;
  if (context->stop_hz == 0) {
    // The windowed samples, written in the transform's input order.
    for (int32_t j = 0; j < N; ++j) {
      const int32_t n = order[j];
      // Windowing and reordering happen in one step, so av_fft_calc follows without a permute.
      // Here L equals N, and order covers just the sample indices.
      s[j] = FFTComplex{samples[n] * window[n], 0.0f};
    }
    av_fft_calc(context->ffts[channel], s);
    // The values are not divided by N: a constant input of 1 under window 0 with N = 1024 gives
    // m[0] = 1024.
    for (int32_t n = 0; n < N; ++n) m[n] = std::hypot(s[n].re, s[n].im);
  } else {
    // Chirp-z: the chirped samples convolved (through the FFT) with the chirp
    // whose transform was made at creation, then chirped again.
    const int32_t M = N / 2;
    const FFTComplex *in = context->input_twiddles;
    for (int32_t j = 0; j < L; ++j) {
      const int32_t n = order[j];
      // Positions whose source index is N or more are the zero padding up to L; the test also
      // keeps samples, window and in from being read past their end.
      s[j] = n < N ? Multiply(FFTComplex{samples[n] * window[n], 0.0f}, in[n])
                   : FFTComplex{0.0f, 0.0f};
    }
    av_fft_calc(context->ffts[channel], s);
    const FFTComplex *h = context->chirps[channel];
    const int32_t *inverse_order = context->inverse_permutation;
    FFTComplex *t = context->convolutions[channel];
    // Dividing by L, a power of two, is exactly multiplying by 1 / L.
    const float inverse_length = 1.0f / static_cast<float>(L);
    for (int32_t j = 0; j < L; ++j) {
      const int32_t n = inverse_order[j];
      // s is in natural order and is looked up through n, while h was already reordered by
      // PrepareRange and is read straight through. Writing to the separate buffer t keeps entries
      // of s intact until they are used.
      const FFTComplex product = Multiply(s[n], h[j]);
      // FFmpeg's inverse transform does not scale its result, so the factor 1 / L is applied to
      // its input.
      t[j] = FFTComplex{product.re * inverse_length, product.im * inverse_length};
    }
    av_fft_calc(context->inverse_ffts[channel], t);
    const FFTComplex *out = context->output_twiddles;
    for (int32_t k = 0; k < M; ++k) t[k] = Multiply(t[k], out[k]);
    for (int32_t n = 0; n < N; ++n) m[n] = std::hypot(t[n].re, t[n].im);
  }
  return m;
}

}  // namespace

// Returns false for an unknown id and leaves values untouched; otherwise writes size floats.
bool FillWindow(uint32_t id, int32_t size, float *values) {
  if (id >= kWindowFunctionCount) return false;
  if (id == 15) {
    FillDolphChebyshev(size, values);
    return true;
  }
  for (int32_t n = 0; n < size; ++n) values[n] = static_cast<float>(WindowValue(id, n, size));
  return true;
}

// Gives phi, the phase step per sample between neighbouring outputs, and theta, the one of the
// first output. At 48000 Hz with a window of 4096, a range of 1000 to 21470 Hz has 2048 outputs 10
// Hz apart: phi is about 0.00131 and theta about 0.131. Needs a window_size of at least 4.
void RangeAngles(int32_t start_hz, int32_t stop_hz, int32_t sample_rate, int32_t window_size,
                 float *phi, float *theta) {
  const int32_t M = window_size / 2;
  const double rate = static_cast<float>(sample_rate);
  // The span is taken in double precision too: a 32-bit difference would
  // wrap for a far negative start.
  const double span = static_cast<double>(stop_hz) - static_cast<double>(start_hz);
  *phi = static_cast<float>(span * 2 * kPi / rate / static_cast<double>(M - 1));
  *theta = static_cast<float>(static_cast<double>(start_hz) * 2 * kPi / rate);
}

zk_spectrum_context *CreateSpectrum(uint32_t window_bits, int32_t channel_count,
                                    uint32_t window_function, int32_t sample_rate, int32_t start_hz,
                                    int32_t stop_hz) {
  return static_cast<zk_spectrum_context *>(
      InitSpectrum(window_bits, channel_count, window_function, sample_rate, start_hz, stop_hz));
}

float *SpectrumOf(zk_spectrum_context *context, const float *samples, int32_t channel) {
  ZK_FAIL_IF(samples == nullptr, nullptr, kNoLog, "null samples");
  // The upper bound is the record's own channel count. A refused call returns null and leaves the
  // channel's last magnitudes as they were.
  ZK_FAIL_IF(channel < 0 || channel >= context->channel_count, nullptr, kNoLog,
             "channel %d is not in 0..%d", channel, context->channel_count - 1);
  return SpectrumData(context, samples, channel);
}

// A null record is accepted and does nothing.
void ReleaseSpectrum(zk_spectrum_context *context) { ReleaseContext(context); }

}  // namespace zk::spectrum
