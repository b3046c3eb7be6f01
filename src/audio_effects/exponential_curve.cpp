#include "audio_effects/exponential_curve.h"

#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zk::audio_effects {

float ExponentialCurveOne(float x) {
  const double t = x * 0.686306;
  const double pull = (std::exp(-0.75 * std::sqrt(std::fabs(t))) + 1.0) * -t;
  const float num = std::exp(static_cast<float>(t)) - std::exp(static_cast<float>(pull));
  const float den = std::exp(static_cast<float>(-t)) + std::exp(static_cast<float>(t));
  return num / den;
}

#if defined(__x86_64__)
namespace {

// exp(x) = 2^(k/128) 2^(r/128 ln 2...): for k = round(x 128 / ln 2), entry
// 2 (k mod 128) holds the relative rounding error of 2^((k mod 128)/128) as
// a double, and entry 2 (k mod 128) + 1 the bits of that power less
// (k mod 128) << 45, to which k << 45 is added.
// clang-format off
alignas(32) constexpr uint64_t kExpTable[256] = {
    0x0ull, 0x3ff0000000000000ull, 0x3c9b3b4f1a88bf6eull, 0x3feff63da9fb3335ull,
    0xbc7160139cd8dc5dull, 0x3fefec9a3e778061ull, 0xbc905e7a108766d1ull, 0x3fefe315e86e7f85ull,
    0x3c8cd2523567f613ull, 0x3fefd9b0d3158574ull, 0xbc8bce8023f98efaull, 0x3fefd06b29ddf6deull,
    0x3c60f74e61e6c861ull, 0x3fefc74518759bc8ull, 0x3c90a3e45b33d399ull, 0x3fefbe3ecac6f383ull,
    0x3c979aa65d837b6dull, 0x3fefb5586cf9890full, 0x3c8eb51a92fdeffcull, 0x3fefac922b7247f7ull,
    0x3c3ebe3d702f9cd1ull, 0x3fefa3ec32d3d1a2ull, 0xbc6a033489906e0bull, 0x3fef9b66affed31bull,
    0xbc9556522a2fbd0eull, 0x3fef9301d0125b51ull, 0xbc5080ef8c4eea55ull, 0x3fef8abdc06c31ccull,
    0xbc91c923b9d5f416ull, 0x3fef829aaea92de0ull, 0x3c80d3e3e95c55afull, 0x3fef7a98c8a58e51ull,
    0xbc801b15eaa59348ull, 0x3fef72b83c7d517bull, 0xbc8f1ff055de323dull, 0x3fef6af9388c8deaull,
    0x3c8b898c3f1353bfull, 0x3fef635beb6fcb75ull, 0xbc96d99c7611eb26ull, 0x3fef5be084045cd4ull,
    0x3c9aecf73e3a2f60ull, 0x3fef54873168b9aaull, 0xbc8fe782cb86389dull, 0x3fef4d5022fcd91dull,
    0x3c8a6f4144a6c38dull, 0x3fef463b88628cd6ull, 0x3c807a05b0e4047dull, 0x3fef3f49917ddc96ull,
    0x3c968efde3a8a894ull, 0x3fef387a6e756238ull, 0x3c875e18f274487dull, 0x3fef31ce4fb2a63full,
    0x3c80472b981fe7f2ull, 0x3fef2b4565e27cddull, 0xbc96b87b3f71085eull, 0x3fef24dfe1f56381ull,
    0x3c82f7e16d09ab31ull, 0x3fef1e9df51fdee1ull, 0xbc3d219b1a6fbffaull, 0x3fef187fd0dad990ull,
    0x3c8b3782720c0ab4ull, 0x3fef1285a6e4030bull, 0x3c6e149289cecb8full, 0x3fef0cafa93e2f56ull,
    0x3c834d754db0abb6ull, 0x3fef06fe0a31b715ull, 0x3c864201e2ac744cull, 0x3fef0170fc4cd831ull,
    0x3c8fdd395dd3f84aull, 0x3feefc08b26416ffull, 0xbc86a3803b8e5b04ull, 0x3feef6c55f929ff1ull,
    0xbc924aedcc4b5068ull, 0x3feef1a7373aa9cbull, 0xbc9907f81b512d8eull, 0x3feeecae6d05d866ull,
    0xbc71d1e83e9436d2ull, 0x3feee7db34e59ff7ull, 0xbc991919b3ce1b15ull, 0x3feee32dc313a8e5ull,
    0x3c859f48a72a4c6dull, 0x3feedea64c123422ull, 0xbc9312607a28698aull, 0x3feeda4504ac801cull,
    0xbc58a78f4817895bull, 0x3feed60a21f72e2aull, 0xbc7c2c9b67499a1bull, 0x3feed1f5d950a897ull,
    0x3c4363ed60c2ac11ull, 0x3feece086061892dull, 0x3c9666093b0664efull, 0x3feeca41ed1d0057ull,
    0x3c6ecce1daa10379ull, 0x3feec6a2b5c13cd0ull, 0x3c93ff8e3f0f1230ull, 0x3feec32af0d7d3deull,
    0x3c7690cebb7aafb0ull, 0x3feebfdad5362a27ull, 0x3c931dbdeb54e077ull, 0x3feebcb299fddd0dull,
    0xbc8f94340071a38eull, 0x3feeb9b2769d2ca7ull, 0xbc87deccdc93a349ull, 0x3feeb6daa2cf6642ull,
    0xbc78dec6bd0f385full, 0x3feeb42b569d4f82ull, 0xbc861246ec7b5cf6ull, 0x3feeb1a4ca5d920full,
    0x3c93350518fdd78eull, 0x3feeaf4736b527daull, 0x3c7b98b72f8a9b05ull, 0x3feead12d497c7fdull,
    0x3c9063e1e21c5409ull, 0x3feeab07dd485429ull, 0x3c34c7855019c6eaull, 0x3feea9268a5946b7ull,
    0x3c9432e62b64c035ull, 0x3feea76f15ad2148ull, 0xbc8ce44a6199769full, 0x3feea5e1b976dc09ull,
    0xbc8c33c53bef4da8ull, 0x3feea47eb03a5585ull, 0xbc845378892be9aeull, 0x3feea34634ccc320ull,
    0xbc93cedd78565858ull, 0x3feea23882552225ull, 0x3c5710aa807e1964ull, 0x3feea155d44ca973ull,
    0xbc93b3efbf5e2228ull, 0x3feea09e667f3bcdull, 0xbc6a12ad8734b982ull, 0x3feea012750bdabfull,
    0xbc6367efb86da9eeull, 0x3fee9fb23c651a2full, 0xbc80dc3d54e08851ull, 0x3fee9f7df9519484ull,
    0xbc781f647e5a3ecfull, 0x3fee9f75e8ec5f74ull, 0xbc86ee4ac08b7db0ull, 0x3fee9f9a48a58174ull,
    0xbc8619321e55e68aull, 0x3fee9feb564267c9ull, 0x3c909ccb5e09d4d3ull, 0x3feea0694fde5d3full,
    0xbc7b32dcb94da51dull, 0x3feea11473eb0187ull, 0x3c94ecfd5467c06bull, 0x3feea1ed0130c132ull,
    0x3c65ebe1abd66c55ull, 0x3feea2f336cf4e62ull, 0xbc88a1c52fb3cf42ull, 0x3feea427543e1a12ull,
    0xbc9369b6f13b3734ull, 0x3feea589994cce13ull, 0xbc805e843a19ff1eull, 0x3feea71a4623c7adull,
    0xbc94d450d872576eull, 0x3feea8d99b4492edull, 0x3c90ad675b0e8a00ull, 0x3feeaac7d98a6699ull,
    0x3c8db72fc1f0eab4ull, 0x3feeace5422aa0dbull, 0xbc65b6609cc5e7ffull, 0x3feeaf3216b5448cull,
    0x3c7bf68359f35f44ull, 0x3feeb1ae99157736ull, 0xbc93091fa71e3d83ull, 0x3feeb45b0b91ffc6ull,
    0xbc5da9b88b6c1e29ull, 0x3feeb737b0cdc5e5ull, 0xbc6c23f97c90b959ull, 0x3feeba44cbc8520full,
    0xbc92434322f4f9aaull, 0x3feebd829fde4e50ull, 0xbc85ca6cd7668e4bull, 0x3feec0f170ca07baull,
    0x3c71affc2b91ce27ull, 0x3feec49182a3f090ull, 0x3c6dd235e10a73bbull, 0x3feec86319e32323ull,
    0xbc87c50422622263ull, 0x3feecc667b5de565ull, 0x3c8b1c86e3e231d5ull, 0x3feed09bec4a2d33ull,
    0xbc91bbd1d3bcbb15ull, 0x3feed503b23e255dull, 0x3c90cc319cee31d2ull, 0x3feed99e1330b358ull,
    0x3c8469846e735ab3ull, 0x3feede6b5579fdbfull, 0xbc82dfcd978e9db4ull, 0x3feee36bbfd3f37aull,
    0x3c8c1a7792cb3387ull, 0x3feee89f995ad3adull, 0xbc907b8f4ad1d9faull, 0x3feeee07298db666ull,
    0xbc55c3d956dcaebaull, 0x3feef3a2b84f15fbull, 0xbc90a40e3da6f640ull, 0x3feef9728de5593aull,
    0xbc68d6f438ad9334ull, 0x3feeff76f2fb5e47ull, 0xbc91eee26b588a35ull, 0x3fef05b030a1064aull,
    0x3c74ffd70a5fddcdull, 0x3fef0c1e904bc1d2ull, 0xbc91bdfbfa9298acull, 0x3fef12c25bd71e09ull,
    0x3c736eae30af0cb3ull, 0x3fef199bdd85529cull, 0x3c8ee3325c9ffd94ull, 0x3fef20ab5fffd07aull,
    0x3c84e08fd10959acull, 0x3fef27f12e57d14bull, 0x3c63cdaf384e1a67ull, 0x3fef2f6d9406e7b5ull,
    0x3c676b2c6c921968ull, 0x3fef3720dcef9069ull, 0xbc808a1883ccb5d2ull, 0x3fef3f0b555dc3faull,
    0xbc8fad5d3ffffa6full, 0x3fef472d4a07897cull, 0xbc900dae3875a949ull, 0x3fef4f87080d89f2ull,
    0x3c74a385a63d07a7ull, 0x3fef5818dcfba487ull, 0xbc82919e2040220full, 0x3fef60e316c98398ull,
    0x3c8e5a50d5c192acull, 0x3fef69e603db3285ull, 0x3c843a59ac016b4bull, 0x3fef7321f301b460ull,
    0xbc82d52107b43e1full, 0x3fef7c97337b9b5full, 0xbc892ab93b470dc9ull, 0x3fef864614f5a129ull,
    0x3c74b604603a88d3ull, 0x3fef902ee78b3ff6ull, 0x3c83c5ec519d7271ull, 0x3fef9a51fbc74c83ull,
    0xbc8ff7128fd391f0ull, 0x3fefa4afa2a490daull, 0xbc8dae98e223747dull, 0x3fefaf482d8e67f1ull,
    0x3c8ec3bc41aa2008ull, 0x3fefba1bee615a27ull, 0x3c842b94c3a9eb32ull, 0x3fefc52b376bba97ull,
    0x3c8a64a931d185eeull, 0x3fefd0765b6e4540ull, 0xbc8e37bae43be3edull, 0x3fefdbfdad9cbe14ull,
    0x3c77893b4d91cd9dull, 0x3fefe7c1819e90d8ull, 0x3c5305c14160cc89ull, 0x3feff3c22b8f71f1ull,
};

// clang-format on

// 2^(k/32) for k mod 32, as bits less (k mod 32) << 47: 2^(k/32) is
// 2^(4k/128), whose bits in kExpTable less (4k mod 128) << 45 are those.
struct ExpfPowers {
  uint64_t bits[32];
};
constexpr ExpfPowers EveryFourthPower() {
  ExpfPowers powers{};
  for (int k = 0; k < 32; ++k) powers.bits[k] = kExpTable[2 * (4 * k) + 1];
  return powers;
}
alignas(32) constexpr ExpfPowers kExpfPowers = EveryFourthPower();
constexpr const uint64_t *kExpfTable = kExpfPowers.bits;

// exp of four doubles: kd = round(x 128 / ln 2) by the shift, r = x - kd ln 2
// / 128 in two fused steps, then tail + r + r^2 (C2 + r C3) + r^4 (C4 + r C5)
// with fused steps, times the table's power: s + s tmp. Only for
// 2^-54 <= |x| < 512.
__attribute__((target("avx2,fma"))) inline __m256d Exp4(__m256d x) {
  const __m256d shift = _mm256_set1_pd(0x1.8p52);
  __m256d kd = _mm256_fmadd_pd(x, _mm256_set1_pd(0x1.71547652b82fep7), shift);
  const __m256i ki = _mm256_castpd_si256(kd);
  kd = _mm256_sub_pd(kd, shift);
  __m256d r = _mm256_fmadd_pd(kd, _mm256_set1_pd(-0x1.62e42fefa0000p-8), x);
  r = _mm256_fmadd_pd(kd, _mm256_set1_pd(-0x1.cf79abc9e3b3ap-47), r);
  // Each lane's two entries are read as one pair (a vector gather is
  // slower): pairs of lanes 0 and 2 and of lanes 1 and 3 fill two vectors,
  // whose low and high halves interleave into the tails and the powers.
  alignas(32) int64_t k[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(k), ki);
  const auto pair = [](int64_t lane) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(kExpTable + 2 * (lane & 127)));
  };
  const __m256i lanes02 =
      _mm256_inserti128_si256(_mm256_castsi128_si256(pair(k[0])), pair(k[2]), 1);
  const __m256i lanes13 =
      _mm256_inserti128_si256(_mm256_castsi128_si256(pair(k[1])), pair(k[3]), 1);
  const __m256d tail = _mm256_castsi256_pd(_mm256_unpacklo_epi64(lanes02, lanes13));
  const __m256i bits =
      _mm256_add_epi64(_mm256_unpackhi_epi64(lanes02, lanes13), _mm256_slli_epi64(ki, 45));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d p23 = _mm256_fmadd_pd(r, _mm256_set1_pd(0x1.555555555543cp-3),
                                      _mm256_set1_pd(0x1.ffffffffffdbdp-2));
  const __m256d p45 = _mm256_fmadd_pd(r, _mm256_set1_pd(0x1.1111167a4d017p-7),
                                      _mm256_set1_pd(0x1.55555cf172b91p-5));
  const __m256d low = _mm256_fmadd_pd(p23, r2, _mm256_add_pd(r, tail));
  const __m256d tmp = _mm256_fmadd_pd(_mm256_mul_pd(r2, r2), p45, low);
  const __m256d scale = _mm256_castsi256_pd(bits);
  return _mm256_fmadd_pd(scale, tmp, scale);
}

// expf of four floats (given as doubles), rounded to float: kd = round(x 32 /
// ln 2) by the shift, r = x 32 / ln 2 - kd fused, then s (C0 r + C1) r^2 +
// s (C2 r + 1) in fused steps. Only for |x| below 88 or so (the top 12 bits of
// the float at most 0x42a).
__attribute__((target("avx2,fma"))) inline __m128 Expf4(__m256d x) {
  const __m256d shift = _mm256_set1_pd(0x1.8p52);
  const __m256d inv_ln2 = _mm256_set1_pd(0x1.71547652b82fep5);
  __m256d kd = _mm256_fmadd_pd(inv_ln2, x, shift);
  const __m256i ki = _mm256_castpd_si256(kd);
  kd = _mm256_sub_pd(kd, shift);
  const __m256d r = _mm256_fmsub_pd(inv_ln2, x, kd);
  alignas(32) int64_t k[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(k), ki);
  const auto power = [&](int lane) { return static_cast<int64_t>(kExpfTable[k[lane] & 31]); };
  const __m256i bits = _mm256_add_epi64(_mm256_setr_epi64x(power(0), power(1), power(2), power(3)),
                                        _mm256_slli_epi64(ki, 47));
  const __m256d z = _mm256_fmadd_pd(r, _mm256_set1_pd(0x1.c6af84b912394p-20),
                                    _mm256_set1_pd(0x1.ebfce50fac4f3p-13));
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d y = _mm256_fmadd_pd(r, _mm256_set1_pd(0x1.62e42ff0c52d6p-6), _mm256_set1_pd(1.0));
  y = _mm256_fmadd_pd(z, r2, y);
  return _mm256_cvtpd_ps(_mm256_mul_pd(y, _mm256_castsi256_pd(bits)));
}

// Lanes of v outside expf's main range: all ones there.
__attribute__((target("avx2,fma"))) inline __m128i ExpfOutside(__m128 v) {
  const __m128i top = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(v), 20), _mm_set1_epi32(0x7ff));
  return _mm_cmpgt_epi32(top, _mm_set1_epi32(0x42a));
}

// Up to 256 values in two passes, so that each pass's chains are short and
// the processor overlaps many of them: first t, the exponent of e and the
// three exponents of the expf, then the three expf and the quotient. A group
// of four with any value outside the exponentials' main ranges is done
// through the C library instead.
__attribute__((target("avx2,fma"))) void Block(const float *in, float *out, int32_t n) {
  constexpr int32_t kGroups = 64;
  alignas(16) float exponents[3][4 * kGroups];
  bool fused[kGroups];
  const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
  const __m256d sign_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MIN));
  const int32_t groups = n / 4;
  alignas(32) double roots[4 * kGroups];
  for (int32_t g = 0; g < groups; ++g) {
    const __m256d t =
        _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(in + 4 * g)), _mm256_set1_pd(0.686306));
    _mm256_store_pd(roots + 4 * g, _mm256_mul_pd(_mm256_set1_pd(-0.75),
                                                 _mm256_sqrt_pd(_mm256_and_pd(t, abs_mask))));
  }
  alignas(32) double powers[4 * kGroups];
  for (int32_t g = 0; g < groups; ++g)
    _mm256_store_pd(powers + 4 * g, Exp4(_mm256_load_pd(roots + 4 * g)));
  for (int32_t g = 0; g < groups; ++g) {
    const __m256d t =
        _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(in + 4 * g)), _mm256_set1_pd(0.686306));
    const __m256d u = _mm256_load_pd(roots + 4 * g);
    // exp's main range, 2^-54 <= |u| < 512: the top 12 bits from 0x3c9 to 0x407.
    const __m256i top =
        _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(u), 52), _mm256_set1_epi64x(0x7ff));
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(0x3c9), top),
                                            _mm256_cmpgt_epi64(top, _mm256_set1_epi64x(0x407)));
    const __m256d minus_t = _mm256_xor_pd(t, sign_mask);
    const __m256d pull =
        _mm256_mul_pd(_mm256_add_pd(_mm256_load_pd(powers + 4 * g), _mm256_set1_pd(1.0)), minus_t);
    const __m128 ft = _mm256_cvtpd_ps(t);
    const __m128 fp = _mm256_cvtpd_ps(pull);
    const __m128 fm = _mm256_cvtpd_ps(minus_t);
    const __m128i expf_outside =
        _mm_or_si128(_mm_or_si128(ExpfOutside(ft), ExpfOutside(fp)), ExpfOutside(fm));
    fused[g] = (_mm256_movemask_epi8(outside) | _mm_movemask_epi8(expf_outside)) == 0;
    _mm_store_ps(exponents[0] + 4 * g, ft);
    _mm_store_ps(exponents[1] + 4 * g, fp);
    _mm_store_ps(exponents[2] + 4 * g, fm);
  }
  for (int32_t g = 0; g < groups; ++g) {
    if (!fused[g]) {
      for (int l = 0; l < 4; ++l) out[4 * g + l] = ExponentialCurveOne(in[4 * g + l]);
      continue;
    }
    const __m128 e_t = Expf4(_mm256_cvtps_pd(_mm_load_ps(exponents[0] + 4 * g)));
    const __m128 e_pull = Expf4(_mm256_cvtps_pd(_mm_load_ps(exponents[1] + 4 * g)));
    const __m128 e_minus = Expf4(_mm256_cvtps_pd(_mm_load_ps(exponents[2] + 4 * g)));
    _mm_storeu_ps(out + 4 * g, _mm_div_ps(_mm_sub_ps(e_t, e_pull), _mm_add_ps(e_minus, e_t)));
  }
}

// The values in blocks of 256; returns how many it took (a multiple of four).
int32_t FourAtATime(const float *in, float *out, int32_t n) {
  int32_t done = 0;
  for (; done + 4 <= n; done += 256) {
    const int32_t count = n - done < 256 ? (n - done) / 4 * 4 : 256;
    Block(in + done, out + done, count);
    if (count < 256) return done + count;
  }
  return done;
}

}  // namespace
#endif

void ExponentialCurve(const float *in, float *out, int32_t n) {
#if defined(__x86_64__)
  static const bool fused = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  const bool fused = false;
#endif
  ExponentialCurveWith(in, out, n, fused);
}

void ExponentialCurveWith(const float *in, float *out, int32_t n, bool fused) {
  int32_t i = 0;
#if defined(__x86_64__)
  if (fused) i = FourAtATime(in, out, n);
#else
  (void)fused;
#endif
  for (; i < n; ++i) out[i] = ExponentialCurveOne(in[i]);
}

}  // namespace zk::audio_effects
