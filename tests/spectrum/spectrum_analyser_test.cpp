// The spectrum analyser: window functions, full and zoomed spectra against a
// direct DFT, clamping of the range, repeatability and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avfft.h>
#include <libavutil/mem.h>
}

#include "spectrum/spectrum_analyser.h"
#include "support/alloc_counter.h"
#include "support/failure_table.h"
#include "support/log_capture.h"
#include "zk.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- Window functions, written out from their definitions -----------------

double ChebyshevPolynomial(int order, double x) {
  // cos(n acos x) is real only for |x| <= 1, so larger arguments use the cosh form. Negative ones
  // use the parity rule T_n(-x) = (-1)^n T_n(x): order 3 at x = -2 gives -26.
  if (std::fabs(x) <= 1) return std::cos(order * std::acos(x));
  if (x > 1) return std::cosh(order * std::acosh(x));
  return (order % 2 ? -1 : 1) * std::cosh(order * std::acosh(-x));
}

// Dolph-Chebyshev window with 60 dB side lobes (acosh(1000)), from its
// frequency response T_{N-1}(x0 cos(pi k / N)), normalised to its centre.
std::vector<double> DolphChebyshev(int size) {
  // x0 is chosen so that T_{N-1}(x0) is exactly 1000. The response therefore peaks at 1000 for k =
  // 0, while the polynomial stays within -1 to 1 wherever its argument does, which gives the 60 dB
  // ratio.
  double x0 = std::cosh(std::acosh(1000.0) / (size - 1));
  std::vector<double> w(size);
  // For an even size the centre lies between two samples, 7.5 for size 16. Measuring n from there
  // in the cosine makes the window symmetric.
  double centre = (size - 1) / 2.0;
  for (int n = 0; n < size; ++n) {
    double sum = 0;
    for (int k = 0; k < size; ++k)
      sum += ChebyshevPolynomial(size - 1, x0 * std::cos(kPi * k / size)) *
             std::cos(2 * kPi * k * (n - centre) / size);
    w[n] = sum;
  }
  // The sum is not scaled by 1 / size. Dividing by the largest sample removes that factor along
  // with the height of the response.
  double peak = *std::max_element(w.begin(), w.end());
  for (double &v : w) v /= peak;
  return w;
}

double ExpectedWindow(int id, int n, int size) {
  // Dividing by size - 1 rather than size puts r = 1 on the last sample, so both end points belong
  // to the window.
  const double D = size - 1;
  const double r = n / D;  // 0 .. 1 across the window
  // Adds the terms with alternating signs, starting with plus. {0.5, 0.5} gives 0.5 - 0.5 = 0 at r
  // = 0 and 0.5 + 0.5 = 1 at r = 0.5.
  auto cosine_sum = [&](std::initializer_list<double> a) {
    double v = 0, sign = 1;
    int k = 0;
    for (double coefficient : a) {
      v += sign * coefficient * std::cos(2 * kPi * k * r);
      sign = -sign;
      ++k;
    }
    return v;
  };
  double x = 2 * r - 1;  // -1 .. 1 across the window
  switch (id) {
    case 0:
      return 1;
    case 1:
      return cosine_sum({0.5, 0.5});
    case 2:
      return cosine_sum({0.54, 0.46});
    case 3:
      return cosine_sum({0.42659, 0.49656, 0.076849});
    case 4:
      return 1 - std::fabs(x);
    case 5:
      return 1 - x * x;
    case 6:
      // These coefficients are not normalised: the middle of the window climbs to about 7.03. That
      // is why the tests scale their tolerance by the size of the value.
      return cosine_sum({1, 1.985844164102, 1.791176438506, 1.282075284005, 0.667777530266,
                         0.240160796576, 0.056656381764, 0.008134974479, 0.00062454465,
                         0.000019808998, 0.000000132974});
    case 7:
      return cosine_sum({0.35875, 0.48829, 0.14128, 0.01168});
    case 8:
      return cosine_sum({0.3635819, 0.4891775, 0.1365995, 0.0106411});
    case 9:
      return std::sin(kPi * r);
    case 10:
      return cosine_sum({0.355768, 0.487396, 0.144232, 0.012604});
    case 11:
      return 0.62 - 0.48 * std::fabs(r - 0.5) - 0.38 * std::cos(2 * kPi * r);
    case 12:
      // The test for x == 0 avoids 0 / 0 at the centre sample of an odd-sized window.
      return x == 0 ? 1 : std::sin(kPi * x) / (kPi * x);
    case 13: {
      // The integer division puts the centre on a sample: for size 16, h is 7 while the true
      // middle is 7.5, and sigma is 3. Sample 0 is then 7 steps away and sample 15 is 8 steps
      // away, so the two ends differ.
      int h = (size - 1) / 2;
      double sigma = 0.4 * D / 2;
      return std::exp(-0.5 * (n - h) * (n - h) / (sigma * sigma));
    }
    case 14: {  // flat over the middle 30 %, cosine tapers outside
      // For size 16, half is 7.5 and the flat part reaches 2.25 samples either way, which covers
      // samples 6 to 9. The taper falls to 0 at a distance of 7.5.
      double half = D / 2, distance = std::fabs(n - half);
      if (distance < 0.3 * half) return 1;
      return 0.5 * (1 + std::cos(kPi * (distance - 0.3 * half) / (0.7 * half)));
    }
    case 15: {
      static std::vector<double> cached;  // the definition costs N^2 per window
      // The test asks for all n of one size before moving to the next, so the window is computed
      // once per size. The cache is keyed by size alone.
      if (static_cast<int>(cached.size()) != size) cached = DolphChebyshev(size);
      return cached[n];
    }
    case 16:
      // The curve is cut off, not faded out: just inside |x| = 0.5 it is still 1 / 17, and from
      // 0.5 on it is 0.
      return std::fabs(x) >= 0.5 ? 0 : std::min(1.0, 1 / (1 + 64 * x * x));
    case 17: {
      // The two cubic pieces meet at a = 0.25, where both give 0.25.
      double a = std::fabs(x);
      if (a > 0.5) return 0;
      if (a > 0.25) return 2 * std::pow(1 - 2 * a, 3);
      return 1 - 24 * a * a + 48 * a * a * a;
    }
    case 18:
      return std::fabs(x) > 0.5 ? 0 : std::exp(-6 * std::fabs(x));
    case 19: {
      double a = std::fabs(x);
      return (1 - a) * std::cos(kPi * a) + std::sin(kPi * a) / kPi;
    }
  }
  // An id without a case yields NAN, which fails every ASSERT_NEAR instead of passing by chance.
  return NAN;
}

// A context as the library's own record, released with zk_free_spectrum_context.
using Context =
    std::unique_ptr<zk::spectrum::zk_spectrum_context, zk::ReleaseWith<zk_free_spectrum_context>>;

// Leaving start and stop at 0 asks for the full spectrum. A refused setting gives an empty
// Context, so callers compare it with nullptr before reading its fields.
Context Make(uint32_t bits, int32_t channels, uint32_t window, int32_t rate = 48000,
             int32_t start = 0, int32_t stop = 0) {
  // The cast from the library's untyped handle to its record lets the tests read fields such as
  // window, stop_hz and transform_size.
  return Context(static_cast<zk::spectrum::zk_spectrum_context *>(
      zk_init_spectrum_context(bits, channels, window, rate, start, stop)));
}

TEST(SpectrumWindow, EveryFunctionMatchesItsDefinition) {
  const double kFloatRounding = 2e-6;  // relative to max(1, |value|)
  for (int size : {16, 64, 1024}) {
    // The sizes are powers of two, so log2 gives a whole number: 4, 6 and 10.
    const int bits = static_cast<int>(std::log2(size));
    for (uint32_t id = 0; id < 20; ++id) {
      const Context context = Make(bits, 1, id);
      ASSERT_NE(context, nullptr) << id;
      const float *w = context->window;
      const double kDolphSeries = 2e-5;  // the series stops when a term no longer changes it
      // Window 15 gets ten times the tolerance of the others.
      double tolerance = id == 15 ? kDolphSeries : kFloatRounding;
      for (int n = 0; n < size; ++n) {
        double want = ExpectedWindow(id, n, size);
        ASSERT_NEAR(w[n], want, tolerance * std::max(1.0, std::fabs(want)))
            << "window " << id << " size " << size << " n " << n;
      }
      // Every window except the Gauss (centred on an integer sample) is
      // symmetric.
      for (int n = 0; id != 13 && n < size / 2; ++n)
        ASSERT_NEAR(w[n], w[size - 1 - n], kFloatRounding * std::max(1.0f, std::fabs(w[n])))
            << "window " << id << " size " << size << " n " << n;
    }
  }
  // End points of a few windows, exactly as defined.
  const Context hann = Make(10, 1, 1);
  EXPECT_EQ(hann->window[0], 0.0f);
  // The first sample is exactly 0.5 - 0.5, but the last goes through a cosine of a rounded 2 pi,
  // so it is only required to be very close to 0.
  EXPECT_NEAR(hann->window[1023], 0.0f, 1e-12);
  const Context rect = Make(10, 1, 0);
  EXPECT_TRUE(std::all_of(rect->window, rect->window + 1024, [](float v) { return v == 1.0f; }));
}

// ---- Spectra ---------------------------------------------------------------

std::vector<float> Tones(int size, int rate,
                         std::initializer_list<std::pair<double, double>> tones) {
  // Each pair is a frequency in hertz and an amplitude. The sines are summed in double and rounded
  // to float once per sample.
  std::vector<float> samples(size);
  for (int n = 0; n < size; ++n) {
    double v = 0;
    for (const auto &tone : tones) v += tone.second * std::sin(2 * kPi * tone.first * n / rate);
    samples[n] = static_cast<float>(v);
  }
  return samples;
}

// |sum x[n] w[n] exp(-2 pi i f n / rate)|, in double precision.
double DirectDft(const std::vector<float> &x, const float *window, double hz, int rate) {
  // hz need not fall on a bin of the transform, so the same sum serves both full and zoomed
  // spectra. Each call walks all samples; the 4096-sample range case takes about 8.4 million
  // steps.
  std::complex<double> sum = 0;
  for (size_t n = 0; n < x.size(); ++n)
    sum += static_cast<double>(x[n]) * window[n] * std::polar(1.0, -2 * kPi * hz * n / rate);
  return std::abs(sum);
}

TEST(Spectrum, SinePeaksAtItsBinAndTheMirror) {
  const Context context = Make(10, 1, 1);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->window_size, 1024);
  std::vector<float> sine = Tones(1024, 48000, {{1000.0, 1.0}});
  const float *m = zk_get_spectrum_data(context.get(), sine.data(), 0);
  ASSERT_NE(m, nullptr);
  // Bins are 48000 / 1024 = 46.875 Hz apart, so 1000 Hz lies at 21.33 and bin 21 is the nearest.
  // Its mirror is 1024 - 21 = 1003. The halves are searched separately because both hold a peak of
  // nearly the same height.
  EXPECT_EQ(std::max_element(m, m + 512) - m, 21);
  EXPECT_EQ(std::max_element(m + 512, m + 1024) - m, 1003);
  const double kMirror = 1e-3;  // relative to the peak
  // Starts at 1 and stops before 512 because bins 0 and 512 are their own mirrors.
  for (int k = 1; k < 512; ++k) EXPECT_NEAR(m[k], m[1024 - k], kMirror * m[21]) << k;
}

struct DftCase {
  const char *name;
  uint32_t bits;
  uint32_t window;
  int32_t start, stop;  // 0, 0: full spectrum
};

// Names the case in test listings (gtest would otherwise dump the record's
// bytes, the name's address among them, into every test name).
void PrintTo(const DftCase &c, std::ostream *os) { *os << c.name; }

class SpectrumDft : public ::testing::TestWithParam<DftCase> {};

TEST_P(SpectrumDft, BinsMatchADirectDft) {
  const DftCase &c = GetParam();
  const int rate = 48000;
  const Context context = Make(c.bits, 1, c.window, rate, c.start, c.stop);
  ASSERT_NE(context, nullptr);
  const int N = 1 << c.bits;
  std::vector<float> x = Tones(N, rate, {{1234.5, 0.8}, {2000.0, 0.3}, {440.0, 0.5}, {9000, 0.2}});
  const float *m = zk_get_spectrum_data(context.get(), x.data(), 0);
  ASSERT_NE(m, nullptr);
  const bool range = c.stop != 0;
  // A full spectrum of real samples is determined by bins 0 to N/2, the rest being mirrors. A
  // zoomed one has N/2 points.
  const int bins = range ? N / 2 : N / 2 + 1;
  std::vector<double> want(bins);
  for (int k = 0; k < bins; ++k) {
    // Dividing by N/2 - 1 puts the first point on start and the last on stop: 1000 to 2500 Hz over
    // 512 points is a step of about 2.94 Hz. With N = 4 the two points are start and stop
    // themselves; N = 2 would divide by zero.
    double hz = range ? c.start + k * double(c.stop - c.start) / (N / 2 - 1) : k * double(rate) / N;
    // Using the context's own window keeps this test about the transform; the window values are
    // checked separately above.
    want[k] = DirectDft(x, context->window, hz, rate);
  }
  double peak = *std::max_element(want.begin(), want.end());
  const double kChirpPrecision = 2e-3;  // single-precision chirp phases, relative to the peak
  // The error is measured against the peak because many bins are close to zero, where a tolerance
  // relative to the bin itself would be too strict.
  for (int k = 0; k < bins; ++k) ASSERT_NEAR(m[k], want[k], kChirpPrecision * peak) << "bin " << k;
}

INSTANTIATE_TEST_SUITE_P(Spectrum, SpectrumDft,
                         ::testing::Values(DftCase{"full_hann_1024", 10, 1, 0, 0},
                                           DftCase{"full_rect_256", 8, 0, 0, 0},
                                           DftCase{"range_hann_1024", 10, 1, 1000, 2500},
                                           DftCase{"range_blackman_4096", 12, 3, 300, 10000},
                                           DftCase{"range_rect_16", 4, 0, 0, 24000},
                                           DftCase{"range_minimum_4", 2, 0, 100, 5000}),
                         [](const ::testing::TestParamInfo<DftCase> &info) {
                           return std::string(info.param.name);
                         });

// The chirp-z steps as they read, recomputing every chirp and twiddle on each
// call: the analyser's precomputed tables must give the very same values.
std::vector<float> PlainRangeSpectrum(const std::vector<float> &samples, const float *window,
                                      int bits, int start, int stop, int rate) {
  // Writing kn as (k² + n² - (k - n)²) / 2 turns the zoomed DFT into a convolution with a chirp.
  // The M outputs from N samples need N + M - 1 points to avoid wrapping round: 1535 for N = 1024,
  // which fits in L = 2048.
  const int N = 1 << bits, L = 2 * N, M = N / 2;
  float phi = 0, theta = 0;
  // phi is the angle between neighbouring output points and theta the angle of the first one, both
  // in radians per sample.
  zk::spectrum::RangeAngles(start, stop, rate, N, &phi, &theta);
  // FFmpeg's transform wants its data aligned as av_malloc aligns it.
  std::unique_ptr<FFTComplex, decltype(&av_free)> s_block(
      static_cast<FFTComplex *>(av_malloc(sizeof(FFTComplex) * L)), &av_free);
  std::unique_ptr<FFTComplex, decltype(&av_free)> h_block(
      static_cast<FFTComplex *>(av_malloc(sizeof(FFTComplex) * L)), &av_free);
  FFTComplex *s = s_block.get(), *h = h_block.get();
  for (int n = 0; n < N; ++n) s[n] = {samples[n] * window[n], 0.0f};
  for (int n = 0; n < M; ++n) {
    // The square is taken in 64 bits because n * n overflows an int from n = 46341 on. The
    // grouping of the float factors matters as well, since the results are compared for exact
    // equality.
    float a = static_cast<float>(static_cast<int64_t>(n) * n) * 0.5f * phi;
    h[n] = {std::cos(a), std::sin(a)};
  }
  // This clears everything up to L, so it must come before the next loop, which fills the upper
  // half again. What stays zero is the gap from M to N.
  for (int n = M; n < L; ++n) h[n] = {0.0f, 0.0f};
  // The convolution also needs the chirp at the negative lags -N to -1. In a circular transform
  // these sit at the end of the buffer, so index L - 1 holds lag -1.
  for (int n = L - N; n < L; ++n) {
    float a = static_cast<float>(static_cast<int64_t>(L - n) * (L - n)) * 0.5f * phi;
    h[n] = {std::cos(a), std::sin(a)};
  }
  auto times = [](FFTComplex a, FFTComplex b) {
    return FFTComplex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
  };
  for (int n = N; n < L; ++n) s[n] = {0.0f, 0.0f};
  for (int n = 0; n < N; ++n) {
    // Combines the shift to the start frequency with the n² part of the chirp. The minus sign on
    // the sine below makes the factor exp(-i psi).
    float psi = static_cast<float>(n) * theta +
                static_cast<float>(static_cast<int64_t>(n) * n) * 0.5f * phi;
    s[n] = times(s[n], {std::cos(psi), -std::sin(psi)});
  }
  // Both transforms have L = 2N points, hence bits + 1.
  FFTContext *forward = av_fft_init(bits + 1, 0), *inverse = av_fft_init(bits + 1, 1);
  // av_fft_calc expects its input in the order that av_fft_permute produces, so each calc is
  // preceded by a permute with the same context.
  av_fft_permute(forward, h);
  av_fft_calc(forward, h);
  av_fft_permute(forward, s);
  av_fft_calc(forward, s);
  for (int n = 0; n < L; ++n) {
    FFTComplex p = times(s[n], h[n]);
    // FFmpeg's inverse transform does not scale its result, so the division by L is done here,
    // ahead of it.
    s[n] = {p.re / L, p.im / L};
  }
  av_fft_permute(inverse, s);
  av_fft_calc(inverse, s);
  // Removes the remaining k² phase from the M spectrum points. Entries from M up keep the raw
  // convolution values.
  for (int k = 0; k < M; ++k) {
    float psi = static_cast<float>(static_cast<int64_t>(k) * k) * 0.5f * phi;
    s[k] = times(s[k], {std::cos(psi), -std::sin(psi)});
  }
  av_fft_end(forward);
  av_fft_end(inverse);
  std::vector<float> m(N);
  // All N magnitudes are returned, not just the M points of the range, because the caller compares
  // the analyser's whole output array.
  for (int n = 0; n < N; ++n) m[n] = std::hypot(s[n].re, s[n].im);
  return m;
}

// The full spectrum as it reads: windowed samples, permute, transform.
std::vector<float> PlainFullSpectrum(const std::vector<float> &samples, const float *window,
                                     int bits) {
  // No scaling is applied, so the magnitudes grow with the window size, and the mirrored upper
  // half is part of the result.
  const int N = 1 << bits;
  std::unique_ptr<FFTComplex, decltype(&av_free)> block(
      static_cast<FFTComplex *>(av_malloc(sizeof(FFTComplex) * N)), &av_free);
  FFTComplex *s = block.get();
  for (int n = 0; n < N; ++n) s[n] = {samples[n] * window[n], 0.0f};
  FFTContext *forward = av_fft_init(bits, 0);
  av_fft_permute(forward, s);
  av_fft_calc(forward, s);
  av_fft_end(forward);
  std::vector<float> m(N);
  for (int n = 0; n < N; ++n) m[n] = std::hypot(s[n].re, s[n].im);
  return m;
}

// The analyser writes straight into the transform's input order and keeps
// the chirp's transform and the twiddles from creation: the results must be
// the very values of the plain steps.
TEST(Spectrum, PrecomputedOrderAndTablesGiveThePlainResult) {
  struct Case {
    int bits, start, stop;  // stop 0: full spectrum
  };
  for (const Case &c : {Case{10, 1000, 2500}, Case{6, 0, 24000}, Case{12, 30, 333}, Case{10, 0, 0},
                        Case{13, 0, 0}, Case{3, 0, 0}}) {
    const Context context = Make(c.bits, 2, 7, 48000, c.start, c.stop);
    ASSERT_NE(context, nullptr);
    std::vector<float> x = Tones(1 << c.bits, 48000, {{1234.5, 0.8}, {200.0, 0.3}});
    // Both channels get the same samples and must both reproduce the plain result, so a context
    // may not carry anything over from the first call to the second.
    for (int channel = 0; channel < 2; ++channel) {
      const float *m = zk_get_spectrum_data(context.get(), x.data(), channel);
      std::vector<float> plain =
          c.stop ? PlainRangeSpectrum(x, context->window, c.bits, c.start, c.stop, 48000)
                 : PlainFullSpectrum(x, context->window, c.bits);
      // Equality without a tolerance works only while both sides do the same float operations in
      // the same order. Regrouping a product in the plain versions can break it without either
      // side being less accurate.
      for (int n = 0; n < (1 << c.bits); ++n)  // same steps, same floats
        ASSERT_EQ(m[n], plain[n]) << "bits " << c.bits << " stop " << c.stop << " entry " << n;
    }
  }
}

// The zoom's step and start angles: worked out in double precision from the
// sample rate in single precision (2^24 + 1 Hz becomes 2^24 Hz), rounded to
// single precision; a range wider than 32-bit integers can hold still gives
// its true (positive) step.
TEST(Spectrum, RangeAnglesKeepTheirPrecision) {
  struct Case {
    int32_t start, stop, rate, window;
  };
  for (const Case &c : {Case{1000, 2500, 48000, 1024}, Case{1000, 2500, 16777217, 1024},
                        Case{-2147483000, 24000, 48000, 1024}, Case{30, 333, 44100, 4}}) {
    float phi = 0, theta = 0;
    zk::spectrum::RangeAngles(c.start, c.stop, c.rate, c.window, &phi, &theta);
    const double rate = static_cast<float>(c.rate);
    // Both ends are widened before subtracting. For the third case the span is 2147507000, more
    // than an int32_t can hold, and a 32-bit difference would overflow.
    const double span = static_cast<double>(c.stop) - static_cast<double>(c.start);
    // For 1000 to 2500 Hz at 48000 Hz and 1024 samples this is 1500 * 2 pi / 48000 / 511, about
    // 0.000384. With a window of 4 the divisor is 1 and the step is the whole span.
    EXPECT_EQ(phi, static_cast<float>(span * 2 * kPi / rate / (c.window / 2 - 1))) << c.start;
    EXPECT_EQ(theta, static_cast<float>(static_cast<double>(c.start) * 2 * kPi / rate)) << c.start;
    EXPECT_GT(phi, 0.0f) << c.start;
  }
}

TEST(Spectrum, RectangularWindowKeepsAnImpulseFlat) {
  const Context context = Make(8, 1, 0);
  std::vector<float> impulse(256, 0.0f);
  // The impulse has to be at sample 0, where the DFT factor is 1 for every bin. Each bin is then
  // exactly 2 with no rounding, which allows the exact comparison.
  impulse[0] = 2.0f;
  const float *m = zk_get_spectrum_data(context.get(), impulse.data(), 0);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(m[k], 2.0f) << k;
}

TEST(Spectrum, RangeIsClamped) {
  struct Case {
    int32_t rate, start, stop;
    int32_t stop_after;   // 0: full spectrum
    const char *message;  // "" for none
  };
  // The stop is first limited to half the rate, 30000 to 24000, and then compared with the start.
  // In the fourth row 40000 becomes 22050, which is below the start of 30000, so the message shows
  // the limited value. A stop equal to the start is rejected as well.
  const Case cases[] = {
      {48000, 0, 30000, 24000, ""},
      {48000, 100, 5000, 5000, ""},
      {48000, 5000, 3000, 0, "Stop frequency should be greater than start: 48000, 5000, 3000\n"},
      {44100, 30000, 40000, 0,
       "Stop frequency should be greater than start: 44100, 30000, 22050\n"},
      {48000, 2000, 2000, 0, "Stop frequency should be greater than start: 48000, 2000, 2000\n"},
      {48000, 0, 0, 0, ""},
  };
  for (const Case &c : cases) {
    // The capture must exist before the context is created, since the message is logged during
    // creation.
    zk::test::LogCapture log(16);
    const Context context = Make(10, 1, 1, c.rate, c.start, c.stop);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->stop_hz, c.stop_after) << c.start << ".." << c.stop;
    // A zoom works on twice the window size, 2048 points. A rejected range still gives a usable
    // context, which falls back to the full spectrum with 1024 points.
    EXPECT_EQ(context->transform_size, c.stop_after ? 2048 : 1024);
    if (*c.message) {
      EXPECT_EQ(log.Count(c.message, 16), 1) << c.message;
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
  }
}

TEST(Spectrum, CallsRepeatAndChannelsStayApart) {
  const Context full = Make(10, 2, 1);
  const Context range = Make(10, 2, 1, 48000, 500, 3000);
  for (zk::spectrum::zk_spectrum_context *context : {full.get(), range.get()}) {
    ASSERT_NE(context, nullptr);
    std::vector<float> a = Tones(1024, 48000, {{1000.0, 1.0}});
    std::vector<float> b = Tones(1024, 48000, {{2500.0, 0.5}, {700.0, 0.1}});
    size_t allocations = zk::test::ThreadAllocations();
    const float *first = zk_get_spectrum_data(context, a.data(), 0);
    // The difference is taken before first_copy is built, because that vector allocates too. This
    // is the context's first call, so even that one must not allocate.
    allocations = zk::test::ThreadAllocations() - allocations;
    // The returned array is reused by the next call on the same channel, as the pointer check
    // below confirms, so the values are copied before calling again.
    std::vector<float> first_copy(first, first + 1024);
    const float *other = zk_get_spectrum_data(context, b.data(), 1);
    std::vector<float> other_copy(other, other + 1024);
    EXPECT_NE(first, other);
    // Channel 1's call left channel 0's result alone.
    EXPECT_TRUE(std::equal(first_copy.begin(), first_copy.end(), first));
    const float *again = zk_get_spectrum_data(context, a.data(), 0);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(std::equal(first_copy.begin(), first_copy.end(), again));
    // Channel 1 after channel 0 with other samples: the same as before.
    zk_get_spectrum_data(context, b.data(), 1);
    EXPECT_TRUE(std::equal(other_copy.begin(), other_copy.end(), other));
    EXPECT_EQ(allocations, 0u);
    // Without this, the checks that the channels stay apart would prove nothing, as equal results
    // could not reveal an overwrite.
    EXPECT_FALSE(std::equal(first_copy.begin(), first_copy.end(), other_copy.begin()));
    EXPECT_EQ(zk_get_spectrum_data(context, a.data(), 2), nullptr);
    EXPECT_EQ(zk_get_spectrum_data(context, a.data(), -1), nullptr);
    EXPECT_EQ(zk_get_spectrum_data(context, nullptr, 0), nullptr);
  }
  EXPECT_EQ(zk_get_spectrum_data(nullptr, nullptr, 0), nullptr);
  zk_free_spectrum_context(nullptr);
}

// Each unusable setting: null, its log line, and a reason naming the call,
// the setting and its value.
TEST(Spectrum, UnusableSettingsGiveNull) {
  struct Case {
    uint32_t bits;
    int32_t channels;
    uint32_t window;
    int32_t start, stop;
    const char *message;
    const char *value;  // what the reason adds to the message
  };
  // The row with 17 bits and a range names 2^18 points because a zoom needs a transform of twice
  // the window. The row with 4294967295 bits covers the value where adding that extra bit in 32
  // bits would wrap to 0.
  const Case cases[] = {
      {10, 1, 20, 0, 0, "Unknown window function 20", "ids run from 0 to 19"},
      {10, 1, 0xffffffffu, 0, 0, "Unknown window function", "4294967295"},
      {1, 1, 0, 100, 1000, "at least 4 samples", "window_bits 1, range 100 to 1000 Hz"},
      {0, 1, 0, 100, 1000, "at least 4 samples", "window_bits 0, range 100 to 1000 Hz"},
      {40, 1, 0, 0, 0, "Unable to create FFT context. The window size might be too high.\n",
       "no FFT of 2^40 points for window_bits 40"},
      {30, 1, 0, 0, 0, "Unable to create FFT context. The window size might be too high.\n",
       "no FFT of 2^30 points for window_bits 30"},
      {17, 1, 0, 100, 1000, "Unable to create FFT context. The window size might be too high.\n",
       "no FFT of 2^18 points for window_bits 17"},
      {0xffffffffu, 1, 0, 100, 1000,
       "Unable to create FFT context. The window size might be too high.\n",
       "for window_bits 4294967295"},
      {10, 0, 0, 0, 0, "Channel count must be at least 1", ": 0"},
      {10, -4, 0, 0, 0, "Channel count must be at least 1", ": -4"},
  };
  std::vector<zk::test::FailureRow> rows;
  for (const Case &c : cases) {
    std::string message = c.message;
    // The log line ends in a newline but the reason is matched without it. The lambda below still
    // looks for the unstripped c.message in the log.
    if (message.back() == '\n') message.pop_back();
    // The case is captured by copy because the lambda runs later, from CheckFailures, after this
    // loop has ended.
    rows.push_back({"zk_init_spectrum_context", {message, c.value}, [c] {
                      // Each row makes its own capture, so it cannot be satisfied by a line logged
                      // for an earlier row.
                      zk::test::LogCapture log(16);
                      return zk_init_spectrum_context(c.bits, c.channels, c.window, 48000, c.start,
                                                      c.stop) == nullptr &&
                             log.Contains(c.message, 16);
                    }});
  }
  zk::test::CheckFailures(rows);
}

// The refusals of zk_get_spectrum_data, which log nothing; a spectrum that
// is computed leaves the reason alone.
TEST(Spectrum, DataRefusalsSayWhy) {
  // Six window bits match the 64 samples below, and two channels make 0 and 1 the valid numbers,
  // so 2 and -1 test just outside both ends.
  zk::SpectrumHandle context(zk_init_spectrum_context(6, 2, ZK_WINDOW_HANN, 48000, 0, 0));
  ASSERT_NE(context.get(), nullptr);
  // The handle keeps ownership; the lambdas only borrow the raw pointer.
  void *h = context.get();
  const std::vector<float> samples(64, 0.25f);
  zk::test::CheckFailures({
      {"zk_get_spectrum_data",
       {"null handle"},
       [&] { return zk_get_spectrum_data(nullptr, samples.data(), 0) == nullptr; }},
      {"zk_get_spectrum_data",
       {"null samples"},
       [&] { return zk_get_spectrum_data(h, nullptr, 0) == nullptr; }},
      {"zk_get_spectrum_data",
       {"channel 2 is not in 0..1"},
       [&] { return zk_get_spectrum_data(h, samples.data(), 2) == nullptr; }},
      {"zk_get_spectrum_data",
       {"channel -1 is not in 0..1"},
       [&] { return zk_get_spectrum_data(h, samples.data(), -1) == nullptr; }},
  });
  zk::test::CheckSuccessKeepsReason(
      [&] { return zk_get_spectrum_data(h, samples.data(), 1) != nullptr; });
}

}  // namespace
