/*
 * Converts one row of pixels in place through a colour table, with a choice of equivalent paths.
 * ApplyRow sends bytes through per-channel maps when there is no 3-D table; otherwise it takes the
 * two-pixel AVX2 loop, the SSE2 loop or the plain steps, depending on build, processor and the
 * shared g_wide_vectors switch. The 3-D paths find a cell and three fractions, blend the cell's
 * corners and write back three channels, leaving a fourth as it was. They keep the same order of
 * operations so that their results agree, so a change to the arithmetic in one must be made in the
 * others.
 */
#include "lut/table_rows.h"

#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The paired code needs a 64-bit build for _mm_cvtsi128_si64, and GCC or Clang for the target
// attribute and __builtin_cpu_supports.
#define ZK_LUT_AVX2 1
#endif

namespace zk::lut {
namespace {

// The interpolated colour of one pixel, channel by channel, given the cell
// and the fractions on each axis.
void Interpolate(const ColourTable &table, Interpolation interpolation, int32_t cell_index,
                 const float fraction[3], float out[3]) {
  const CellCorners &k = table.corners();
  // Cell indices and corner offsets count grid entries, and an entry takes four floats, hence the
  // factor 4.
  const float *cell = table.grid() + 4 * static_cast<size_t>(cell_index);
  if (interpolation == kTetrahedral) {
    const Tetrahedron t = ChooseTetrahedron(k, fraction[0], fraction[1], fraction[2]);
    for (int c = 0; c < 3; ++c) out[c] = Tetrahedral(cell, k, t, c);
  } else {
    for (int c = 0; c < 3; ++c)
      out[c] = Trilinear(cell, k, c, fraction[0], fraction[1], fraction[2]);
  }
}

// The plain steps for one pixel of input values `in`: the 1-D table, or the
// shaper (if any) and the 3-D table.
void PlainPixel(const ColourTable &table, Interpolation interpolation, const float in[3],
                float out[3]) {
  if (!table.has_3d()) {
    // Each channel has its own axis and depends on its own input alone; the interpolation choice
    // plays no part here.
    for (int c = 0; c < 3; ++c) out[c] = Sample1D(table.entries_1d(), table.axis_1d(c), c, in[c]);
    return;
  }
  const CellCorners &k = table.corners();
  const int32_t stride[3] = {k.r, k.g, k.b};
  float fraction[3];
  const int32_t cell_index = table.LocateCell(stride, in, fraction);
  Interpolate(table, interpolation, cell_index, fraction, out);
}

#if defined(__SSE2__)

// Lerp: a (1 - t) + b t, `u` holding 1 - t.
inline __m128 Lerp4(__m128 a, __m128 b, __m128 u, __m128 t) {
  // In this form t = 0 gives exactly a and t = 1 exactly b for finite values. The caller passes 1
  // - t because several blends share it.
  return _mm_add_ps(_mm_mul_ps(a, u), _mm_mul_ps(b, t));
}

// The three channels of one pixel in lanes 0 to 2, each lane computed with
// the same operations in the same order as Trilinear / Tetrahedral.
inline __m128 TrilinearPixel(const float *cell, const CellCorners &k, float fr, float fg,
                             float fb) {
  const __m128 r = _mm_set1_ps(fr), g = _mm_set1_ps(fg), b = _mm_set1_ps(fb);
  const __m128 ur = _mm_set1_ps(1.0f - fr), ug = _mm_set1_ps(1.0f - fg),
               ub = _mm_set1_ps(1.0f - fb);
  // Loads all four floats of an entry although only three are colour, so even the grid's last
  // entry must have its fourth float in memory.
  auto at = [cell](int32_t offset) { return _mm_loadu_ps(cell + 4 * offset); };
  // The two digits stand for the green and blue side of the cell. Eight corners become four along
  // red, then two along green, then one along blue. With fractions 0.25, 0, 0 the result is 0.75
  // of the first corner plus 0.25 of its red neighbour.
  const __m128 x00 = Lerp4(at(0), at(k.r), ur, r);
  const __m128 x10 = Lerp4(at(k.g), at(k.r + k.g), ur, r);
  const __m128 x01 = Lerp4(at(k.b), at(k.r + k.b), ur, r);
  const __m128 x11 = Lerp4(at(k.g + k.b), at(k.r + k.g + k.b), ur, r);
  return Lerp4(Lerp4(x00, x10, ug, g), Lerp4(x01, x11, ug, g), ub, b);
}

inline __m128 TetrahedralPixel(const float *cell, const CellCorners &k, float fr, float fg,
                               float fb) {
  const Tetrahedron t = ChooseTetrahedron(k, fr, fg, fb);
  const int32_t last = k.r + k.g + k.b;
  // The cell's first and last corners take part in every case; ChooseTetrahedron picks the two
  // between them and the four weights. The sum is grouped as (w0 + w1) + (w2 + w3) terms, and
  // another grouping could round differently from the other paths.
  const __m128 near = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(t.w0), _mm_loadu_ps(cell)),
                                 _mm_mul_ps(_mm_set1_ps(t.w1), _mm_loadu_ps(cell + 4 * t.a)));
  const __m128 far = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(t.w2), _mm_loadu_ps(cell + 4 * t.b)),
                                _mm_mul_ps(_mm_set1_ps(t.w3), _mm_loadu_ps(cell + 4 * last)));
  return _mm_add_ps(near, far);
}

// Lanes 0 to 2 as bytes in the low three bytes, as ToByte does each: times
// 255, clamped above (NaN to 255 by min's choice of its second operand),
// converted with the default rounding (to nearest, ties to even); a negative
// value (-inf included, which converts to INT_MIN) saturates to 0 in the
// packs.
inline uint32_t PackBytes(__m128 v) {
  const __m128 scale = _mm_set1_ps(255.0f);
  const __m128 x = _mm_min_ps(_mm_mul_ps(v, scale), scale);
  __m128i i = _mm_cvtps_epi32(x);
  // The vector is packed with itself because only the low half is used. For example 0.5 scales to
  // 127.5 and rounds to 128, while -3 ends as 0. Bits 24 to 31 hold what lane 3 left, so callers
  // mask or ignore them.
  i = _mm_packs_epi32(i, i);
  i = _mm_packus_epi16(i, i);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(i));
}

template <bool kTetra, int kChannels>
void Rows3D(const ColourTable &table, uint8_t *row, int32_t width) {
  // A local copy, since writes through a uint8_t pointer may alias the table and would otherwise
  // force the offsets to be loaded again.
  const CellCorners k = table.corners();
  const float *grid = table.grid();
  // A byte has only 256 values, so the cell part and the fraction of each are looked up per
  // channel instead of being computed per pixel. The three cell parts add up to the index of the
  // cell.
  const int32_t *cell_r = table.byte_cell(0), *cell_g = table.byte_cell(1),
                *cell_b = table.byte_cell(2);
  const float *frac_r = table.byte_fraction(0), *frac_g = table.byte_fraction(1),
              *frac_b = table.byte_fraction(2);
  for (int32_t x = 0; x < width; ++x) {
    uint8_t *p = row + kChannels * x;
    const uint8_t r = p[0], g = p[1], b = p[2];
    const float *cell = grid + 4 * static_cast<size_t>(cell_r[r] + cell_g[g] + cell_b[b]);
    const __m128 v = kTetra ? TetrahedralPixel(cell, k, frac_r[r], frac_g[g], frac_b[b])
                            : TrilinearPixel(cell, k, frac_r[r], frac_g[g], frac_b[b]);
    const uint32_t packed = PackBytes(v);
    if (kChannels == 4) {
      uint32_t pixel;
      // memcpy moves the four bytes without asking for alignment or breaking the aliasing rules.
      std::memcpy(&pixel, p, 4);
      // Little-endian: byte 3 is alpha.
      pixel = (packed & 0x00FFFFFFu) | (pixel & 0xFF000000u);
      std::memcpy(p, &pixel, 4);
    } else {
      // Written byte by byte, because a four-byte store would overwrite the next pixel's red, or
      // run past the row at its last pixel.
      p[0] = static_cast<uint8_t>(packed);
      p[1] = static_cast<uint8_t>(packed >> 8);
      p[2] = static_cast<uint8_t>(packed >> 16);
    }
  }
}

template <bool kTetra>
void FloatRows3D(const ColourTable &table, float *row, int32_t width, int32_t channels) {
  const CellCorners k = table.corners();
  const int32_t stride[3] = {k.r, k.g, k.b};
  for (int32_t x = 0; x < width; ++x) {
    float *p = row + static_cast<size_t>(channels) * x;
    float f[3];
    // Float input has no small set of values to tabulate, so the cell is located anew for each
    // pixel.
    const int32_t cell_index = table.LocateCell(stride, p, f);
    const float *cell = table.grid() + 4 * static_cast<size_t>(cell_index);
    alignas(16) float out[4];
    _mm_store_ps(out, kTetra ? TetrahedralPixel(cell, k, f[0], f[1], f[2])
                             : TrilinearPixel(cell, k, f[0], f[1], f[2]));
    // Copies 12 bytes only: the fourth lane would otherwise replace alpha, or the next pixel's red
    // in a three-channel row.
    std::memcpy(p, out, 3 * sizeof(float));
  }
}

#endif  // __SSE2__

#if defined(ZK_LUT_AVX2)

// Two pixels at once: pixel 0 in the low half of each 256-bit register, pixel
// 1 in the high half, every lane computed with the operations of the scalar
// steps. No FMA: only the "avx2" target is enabled, so nothing can be fused.
#define ZK_AVX2 __attribute__((target("avx2")))

ZK_AVX2 inline __m256 Pair(const float *a, const float *b) {
  // The cast leaves the high half undefined, and the insert then fills it.
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a)), _mm_loadu_ps(b), 1);
}

ZK_AVX2 inline __m256 PairOf(float a, float b) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(a)), _mm_set1_ps(b), 1);
}

ZK_AVX2 inline __m256 Lerp8(__m256 a, __m256 b, __m256 u, __m256 t) {
  return _mm256_add_ps(_mm256_mul_ps(a, u), _mm256_mul_ps(b, t));
}

ZK_AVX2 inline __m256 TrilinearPair(const float *c0, const float *c1, const CellCorners &k,
                                    const float f0[3], const float f1[3]) {
  const __m256 r = PairOf(f0[0], f1[0]), g = PairOf(f0[1], f1[1]), b = PairOf(f0[2], f1[2]);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 ur = _mm256_sub_ps(one, r), ug = _mm256_sub_ps(one, g), ub = _mm256_sub_ps(one, b);
  // Unlike the offsets in CellCorners these are already in floats, so they are added to the cell
  // pointers directly. They serve both pixels, which share one table and differ only in their
  // cell.
  const int32_t o_r = 4 * k.r, o_g = 4 * k.g, o_b = 4 * k.b;
  const __m256 x00 = Lerp8(Pair(c0, c1), Pair(c0 + o_r, c1 + o_r), ur, r);
  const __m256 x10 = Lerp8(Pair(c0 + o_g, c1 + o_g), Pair(c0 + o_r + o_g, c1 + o_r + o_g), ur, r);
  const __m256 x01 = Lerp8(Pair(c0 + o_b, c1 + o_b), Pair(c0 + o_r + o_b, c1 + o_r + o_b), ur, r);
  const __m256 x11 = Lerp8(Pair(c0 + o_g + o_b, c1 + o_g + o_b),
                           Pair(c0 + o_r + o_g + o_b, c1 + o_r + o_g + o_b), ur, r);
  return Lerp8(Lerp8(x00, x10, ug, g), Lerp8(x01, x11, ug, g), ub, b);
}

ZK_AVX2 inline __m256 TetrahedralPair(const float *c0, const float *c1, const CellCorners &k,
                                      const float f0[3], const float f1[3]) {
  // The two pixels can fall into different tetrahedra, so each gets its own weights and middle
  // corners. Only the offset of the last corner is common.
  const Tetrahedron t0 = ChooseTetrahedron(k, f0[0], f0[1], f0[2]);
  const Tetrahedron t1 = ChooseTetrahedron(k, f1[0], f1[1], f1[2]);
  const int32_t last = 4 * (k.r + k.g + k.b);
  const __m256 near =
      _mm256_add_ps(_mm256_mul_ps(PairOf(t0.w0, t1.w0), Pair(c0, c1)),
                    _mm256_mul_ps(PairOf(t0.w1, t1.w1), Pair(c0 + 4 * t0.a, c1 + 4 * t1.a)));
  const __m256 far =
      _mm256_add_ps(_mm256_mul_ps(PairOf(t0.w2, t1.w2), Pair(c0 + 4 * t0.b, c1 + 4 * t1.b)),
                    _mm256_mul_ps(PairOf(t0.w3, t1.w3), Pair(c0 + last, c1 + last)));
  return _mm256_add_ps(near, far);
}

// Lanes 0 to 2 of each half as bytes, as PackBytes does for one pixel: the
// first pixel in bits 0 to 23, the second in bits 32 to 55.
ZK_AVX2 inline uint64_t PackPair(__m256 v) {
  const __m256 scale = _mm256_set1_ps(255.0f);
  const __m256 x = _mm256_min_ps(_mm256_mul_ps(v, scale), scale);
  __m256i i = _mm256_cvtps_epi32(x);
  i = _mm256_packs_epi32(i, i);  // within each half
  i = _mm256_packus_epi16(i, i);
  // The packs work inside each 128-bit half, leaving a pixel in the low 32 bits of each.
  // Interleaving those puts pixel 0 in bits 0 to 31 and pixel 1 in bits 32 to 63, with lane 3's
  // leftovers in the top byte of each.
  const __m128i both =
      _mm_unpacklo_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(both));
}

template <bool kTetra, int kChannels>
ZK_AVX2 void Rows3DPairs(const ColourTable &table, uint8_t *row, int32_t width) {
  const CellCorners k = table.corners();
  const float *grid = table.grid();
  const int32_t *cell_r = table.byte_cell(0), *cell_g = table.byte_cell(1),
                *cell_b = table.byte_cell(2);
  const float *frac_r = table.byte_fraction(0), *frac_g = table.byte_fraction(1),
              *frac_b = table.byte_fraction(2);
  int32_t x = 0;
  // Runs only while two whole pixels remain: a width of 5 handles pixels 0 to 3 here and leaves
  // pixel 4 for the call after the loop.
  for (; x + 1 < width; x += 2) {
    uint8_t *p0 = row + kChannels * x;
    uint8_t *p1 = p0 + kChannels;
    // The pair's bytes: two RGBA pixels are one 64-bit load.
    uint32_t in[6];
    uint64_t both = 0;
    if (kChannels == 4) {
      std::memcpy(&both, p0, 8);
      for (int c = 0; c < 3; ++c) {
        // On little-endian x86 the first byte in memory is the lowest, so pixel 0 starts at bit 0
        // and pixel 1 at bit 32.
        in[c] = static_cast<uint32_t>(both >> (8 * c)) & 0xFFu;
        in[3 + c] = static_cast<uint32_t>(both >> (32 + 8 * c)) & 0xFFu;
      }
    } else {
      for (int c = 0; c < 3; ++c) {
        in[c] = p0[c];
        in[3 + c] = p1[c];
      }
    }
    const float *c0 = grid + 4 * static_cast<size_t>(cell_r[in[0]] + cell_g[in[1]] + cell_b[in[2]]);
    const float *c1 = grid + 4 * static_cast<size_t>(cell_r[in[3]] + cell_g[in[4]] + cell_b[in[5]]);
    const float f0[3] = {frac_r[in[0]], frac_g[in[1]], frac_b[in[2]]};
    const float f1[3] = {frac_r[in[3]], frac_g[in[4]], frac_b[in[5]]};
    const __m256 v = kTetra ? TetrahedralPair(c0, c1, k, f0, f1) : TrilinearPair(c0, c1, k, f0, f1);
    if (kChannels == 4) {
      // Both pixels' bytes in one 64-bit value, alpha from the input.
      const uint64_t out = PackPair(v) & 0x00FFFFFF00FFFFFFull;
      // The alpha bytes come from the value loaded before the store, as this write covers all
      // eight bytes of the pair.
      const uint64_t merged = out | (both & 0xFF000000FF000000ull);
      std::memcpy(p0, &merged, 8);
    } else {
      const uint64_t out = PackPair(v);
      for (int c = 0; c < 3; ++c) {
        p0[c] = static_cast<uint8_t>(out >> (8 * c));
        p1[c] = static_cast<uint8_t>(out >> (32 + 8 * c));
      }
    }
  }
  // An odd last pixel goes through the one-pixel loop, which matches the pair's arithmetic lane by
  // lane, so a pixel's result does not depend on its position.
  if (x < width) Rows3D<kTetra, kChannels>(table, row + kChannels * x, 1);
}

bool HasAvx2() {
  // The processor is asked once. Initialisation of a local static is thread-safe, which matters
  // because worker threads reach this through ApplyRow.
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

#endif  // ZK_LUT_AVX2

// Atomic because it can be changed while workers read it. Relaxed order is enough, as no other
// data is published through it.
std::atomic<bool> g_wide_vectors{true};

bool UseAvx2() {
#if defined(ZK_LUT_AVX2)
  return g_wide_vectors.load(std::memory_order_relaxed) && HasAvx2();
#else
  return false;
#endif
}

}  // namespace

bool AllowWideVectors(bool allow) {
  g_wide_vectors.store(allow, std::memory_order_relaxed);
  // Reports whether AVX2 will really be used, so allowing it still returns false on a build or
  // processor without it.
  return UseAvx2();
}

void ApplyRowPlain(const ColourTable &table, uint8_t *row, int32_t width, int32_t channels,
                   Interpolation interpolation) {
  for (int32_t x = 0; x < width; ++x) {
    uint8_t *p = row + static_cast<size_t>(channels) * x;
    float in[3], out[3];
    // Brings a byte to the range 0 to 1, so 255 becomes 1 and 51 becomes 0.2; ToByte turns the
    // result back.
    for (int c = 0; c < 3; ++c) in[c] = static_cast<float>(p[c]) / 255.0f;
    PlainPixel(table, interpolation, in, out);
    for (int c = 0; c < 3; ++c) p[c] = ToByte(out[c]);
  }
}

void ApplyRowPlain(const ColourTable &table, float *row, int32_t width, int32_t channels,
                   Interpolation interpolation) {
  for (int32_t x = 0; x < width; ++x) {
    float *p = row + static_cast<size_t>(channels) * x;
    float out[3];
    PlainPixel(table, interpolation, p, out);
    // Stored only after all three outputs are known, since PlainPixel reads its input straight
    // from p.
    for (int c = 0; c < 3; ++c) p[c] = out[c];
  }
}

void ApplyRow(const ColourTable &table, uint8_t *row, int32_t width, int32_t channels,
              Interpolation interpolation) {
  if (!table.has_3d()) {
    // Without a 3-D table an output byte depends on one input byte alone, so a single lookup per
    // channel replaces the whole calculation.
    const uint8_t *map_r = table.byte_map(0), *map_g = table.byte_map(1),
                  *map_b = table.byte_map(2);
    for (int32_t x = 0; x < width; ++x) {
      uint8_t *p = row + static_cast<size_t>(channels) * x;
      p[0] = map_r[p[0]];
      p[1] = map_g[p[1]];
      p[2] = map_b[p[2]];
    }
    return;
  }
  const bool tetra = interpolation == kTetrahedral;
#if defined(ZK_LUT_AVX2)
  if (UseAvx2()) {
    if (channels == 4) {
      // The variant is chosen once per row; inside the loops the method and channel count are
      // compile-time constants.
      tetra ? Rows3DPairs<true, 4>(table, row, width) : Rows3DPairs<false, 4>(table, row, width);
    } else {
      tetra ? Rows3DPairs<true, 3>(table, row, width) : Rows3DPairs<false, 3>(table, row, width);
    }
    return;
  }
#endif
#if defined(__SSE2__)
  if (channels == 4) {
    tetra ? Rows3D<true, 4>(table, row, width) : Rows3D<false, 4>(table, row, width);
  } else {
    tetra ? Rows3D<true, 3>(table, row, width) : Rows3D<false, 3>(table, row, width);
  }
#else
  ApplyRowPlain(table, row, width, channels, interpolation);
#endif
}

void ApplyRow(const ColourTable &table, float *row, int32_t width, int32_t channels,
              Interpolation interpolation) {
#if defined(__SSE2__)
  // FloatRows3D always reads the grid, so a table with only 1-D entries must go on to the plain
  // steps below.
  if (table.has_3d()) {
    interpolation == kTetrahedral ? FloatRows3D<true>(table, row, width, channels)
                                  : FloatRows3D<false>(table, row, width, channels);
    return;
  }
#endif
  ApplyRowPlain(table, row, width, channels, interpolation);
}

}  // namespace zk::lut
