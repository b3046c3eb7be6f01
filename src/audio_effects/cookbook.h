// The second-order sections of the audio-EQ cookbook that both biquad
// designers use (BiquadSection for effects 0 to 3, AudioFilterSW for 6 to 13),
// in double precision and not yet normalised: each designer rounds and
// divides by a0 in its own way.
#pragma once

namespace zk::audio_effects {

// (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2).
struct CookbookSection {
  double b0, b1, b2, a0, a1, a2;
};

// cs = cos w0; alpha the section's bandwidth term.
inline CookbookSection CookbookLowPass(double cs, double alpha) {
  return {(1.0 - cs) / 2.0, 1.0 - cs, (1.0 - cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha};
}

inline CookbookSection CookbookHighPass(double cs, double alpha) {
  return {(1.0 + cs) / 2.0, -(1.0 + cs), (1.0 + cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha};
}

// a the shelf's amplitude (10^(gain / 40) for a gain in dB), cs = cos w0 and
// k = 2 sqrt(a) alpha.
inline CookbookSection CookbookLowShelf(double a, double cs, double k) {
  return {a * ((a + 1.0) - (a - 1.0) * cs + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * cs),
          a * ((a + 1.0) - (a - 1.0) * cs - k), (a + 1.0) + (a - 1.0) * cs + k,
          -2.0 * ((a - 1.0) + (a + 1.0) * cs),  (a + 1.0) + (a - 1.0) * cs - k};
}

inline CookbookSection CookbookHighShelf(double a, double cs, double k) {
  return {a * ((a + 1.0) + (a - 1.0) * cs + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * cs),
          a * ((a + 1.0) + (a - 1.0) * cs - k), (a + 1.0) - (a - 1.0) * cs + k,
          2.0 * ((a - 1.0) - (a + 1.0) * cs),   (a + 1.0) - (a - 1.0) * cs - k};
}

}  // namespace zk::audio_effects
