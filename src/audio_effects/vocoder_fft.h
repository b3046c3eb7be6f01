// The phase vocoder's transform: an in-place, unscaled radix-2 complex FFT on
// interleaved (real, imaginary) floats.
#pragma once

#include <cstdint>

namespace zk::audio_effects {

// Largest transform length VocoderFft takes.
constexpr int32_t kVocoderFftMaxLength = 8192;

// Builds the tables the transforms share (twiddles, bit reversals), once per
// process; the first transform does it otherwise. Thread-safe.
void PrepareVocoderFft();

// Transforms `n` interleaved (real, imaginary) float pairs in place, n a power
// of two from 2 to kVocoderFftMaxLength: a bit-reversal permutation, then
// log2 n butterfly passes whose twiddle advances by complex multiplication
// with (cos t, sign sin t), t = pi / half-length of the pass, in single
// precision. sign -1 computes sum x_j e^(-2 pi i k j / n).
//
// The twiddles each pass reaches by that recurrence are computed once and
// kept in tables, and the butterflies of a pass run two at a time in SIMD
// registers; every value is rounded exactly as by the plain recurrence and
// butterfly loop (VocoderFftPlain).
void VocoderFft(float *data, int32_t n, int sign);

// The bit reversal of each index below n (a power of two from 2 to
// kVocoderFftMaxLength): VocoderFft's permutation moves value k to position
// VocoderBitReversal(n)[k].
const int32_t *VocoderBitReversal(int32_t n);

// VocoderFft of values already put in bit-reversed order: writing value k at
// position VocoderBitReversal(n)[k] and calling this gives VocoderFft's
// result. n from 2 to kVocoderFftMaxLength.
void VocoderFftReordered(float *data, int32_t n, int sign);

// VocoderFft with the choice of register width: `wide` lets it use four
// butterflies at a time where the processor has AVX, otherwise two (SSE2).
// Both give the same bytes.
void VocoderFftTabled(float *data, int32_t n, int sign, bool wide);

// The same transform as the plain loops: the twiddle recurrence run inside
// each pass and one butterfly at a time. Bit-identical to VocoderFft.
void VocoderFftPlain(float *data, int32_t n, int sign);

}  // namespace zk::audio_effects
