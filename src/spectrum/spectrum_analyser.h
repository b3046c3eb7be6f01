// The spectrum analyser behind zk_init_spectrum_context: linear magnitude
// spectra of windows of one channel's samples, either the whole discrete
// Fourier transform or a zoomed range computed with a chirp-z transform.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avfft.h>
}

namespace zk::spectrum {

// The record behind an analyser handle (allocated with av_malloc; every array
// allocated zeroed with av_calloc and owned by the record).
struct zk_spectrum_context {
  int32_t channel_count;
  FFTContext **ffts;          // per channel: forward FFT of transform_size points
  FFTContext **inverse_ffts;  // per channel: inverse FFT; range mode only
  FFTComplex **spectra;       // per channel: transform_size working values
  // Per channel, range mode only: the forward transform of the chirp
  // sequence, stored in the inverse transform's input order (see
  // inverse_permutation). The chirp depends only on the settings, so it is
  // made and transformed once at creation.
  FFTComplex **chirps;
  float *window;           // window_size values of the window function
  float **magnitudes;      // per channel: window_size results of the last call
  int32_t window_size;     // N = 2^window_bits
  int32_t transform_size;  // L = N in full mode, 2N in range mode
  int32_t start_hz;
  int32_t stop_hz;  // after clamping; 0 means full mode
  int32_t sample_rate;
  // Range mode only, shared by all channels (read-only after creation): the
  // factors exp(-i(n theta + n^2 phi / 2)) applied to the windowed samples
  // (window_size entries) and exp(-i k^2 phi / 2) applied to the convolution
  // (window_size / 2 entries).
  FFTComplex *input_twiddles;
  FFTComplex *output_twiddles;
  // The input order FFmpeg's transform wants (what av_fft_permute does),
  // captured once: position j of the transform's input takes element
  // permutation[j]. Writing the input straight into that order saves the
  // permute pass, which is costly for large transforms. The inverse
  // transform's order is kept separately (range mode only).
  int32_t *permutation;
  int32_t *inverse_permutation;
  // Per channel, range mode only: transform_size values, the inverse
  // transform's input and output (the convolution).
  FFTComplex **convolutions;
};

// Number of window functions; ids run from 0 to kWindowFunctionCount - 1.
constexpr uint32_t kWindowFunctionCount = 20;

// Fills `values` with `size` values of window function `id` (0 to 19).
// Returns false for an unknown id.
bool FillWindow(uint32_t id, int32_t size, float *values);

// The range-mode angles: phi, the step between bins, and theta, the start,
// both in radians per sample, computed in double precision from the sample
// rate in single precision and rounded to single precision.
void RangeAngles(int32_t start_hz, int32_t stop_hz, int32_t sample_rate, int32_t window_size,
                 float *phi, float *theta);

// n^2 / 2 x phi in single precision, the square taken exactly (in 64 bits,
// so large windows do not overflow) and converted to single precision.
inline float ChirpPhase(int64_t n, float phi) { return static_cast<float>(n * n) * 0.5f * phi; }

// The analyser of zk_init_spectrum_context, or null after logging why.
zk_spectrum_context *CreateSpectrum(uint32_t window_bits, int32_t channel_count,
                                    uint32_t window_function, int32_t sample_rate, int32_t start_hz,
                                    int32_t stop_hz);
// The magnitudes of one window of `channel` (zk_get_spectrum_data), or null
// for missing samples or a channel outside the analyser's count.
float *SpectrumOf(zk_spectrum_context *context, const float *samples, int32_t channel);
// Releases the record and its arrays; accepts null.
void ReleaseSpectrum(zk_spectrum_context *context);

}  // namespace zk::spectrum
