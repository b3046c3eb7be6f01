// The vocoder's transform with its tabled twiddles and bit reversals and its
// SIMD butterflies against the plain loops (the recurrence inside each pass,
// one butterfly at a time): the same bytes for every length and both signs.
#include "audio_effects/vocoder_fft.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

bool SameBytes(const std::vector<float> &a, const std::vector<float> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(VocoderFft, TabledTransformGivesThePlainLoopsBytes) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(-1, 1);
  const float specials[] = {0.0f, -0.0f, 1e-40f, -3e38f, std::numeric_limits<float>::infinity()};
  for (int32_t n = 2; n <= zk::audio_effects::kVocoderFftMaxLength; n *= 2) {
    for (int sign : {-1, 1}) {
      for (int kind = 0; kind < 3; ++kind) {
        std::vector<float> data(2 * n);
        for (float &x : data) x = dist(rng);
        // Signed zeros and extremes where the order of operations shows.
        if (kind == 1)
          for (size_t i = 0; i < data.size(); i += 3) data[i] = specials[i % 5];
        if (kind == 2)
          for (size_t i = 0; i < data.size(); ++i) data[i] = (i % 4 < 2) ? 0.0f : -0.0f;
        std::vector<float> plain = data, narrow = data;
        zk::audio_effects::VocoderFft(data.data(), n, sign);
        zk::audio_effects::VocoderFftTabled(narrow.data(), n, sign, false);
        zk::audio_effects::VocoderFftPlain(plain.data(), n, sign);
        ASSERT_TRUE(SameBytes(data, plain)) << "n " << n << " sign " << sign << " kind " << kind;
        ASSERT_TRUE(SameBytes(narrow, plain)) << "n " << n << " sign " << sign << " kind " << kind;
      }
    }
  }
}

TEST(VocoderFft, ReorderedInputGivesTheSameTransform) {
  std::mt19937 rng(6);
  std::uniform_real_distribution<float> dist(-1, 1);
  for (int32_t n = 2; n <= zk::audio_effects::kVocoderFftMaxLength; n *= 2) {
    std::vector<float> data(2 * n), reordered(2 * n);
    for (float &x : data) x = dist(rng);
    const int32_t *reversed = zk::audio_effects::VocoderBitReversal(n);
    for (int32_t k = 0; k < n; ++k) {
      reordered[2 * reversed[k]] = data[2 * k];
      reordered[2 * reversed[k] + 1] = data[2 * k + 1];
    }
    zk::audio_effects::VocoderFftPlain(data.data(), n, -1);
    zk::audio_effects::VocoderFftReordered(reordered.data(), n, -1);
    ASSERT_TRUE(SameBytes(data, reordered)) << n;
  }
}

}  // namespace
