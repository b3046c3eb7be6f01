// The phase vocoder against its frame in plain form, the loops as first
// written: the tabled, vectorised version must give the same bytes for every
// frame size, oversampling, pitch factor, sample rate and block split.
#include "audio_effects/phase_vocoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "audio_effects/param_blocks.h"
#include "audio_effects/pitch_shift.h"
#include "audio_effects/pitch_shift_vocoder.h"
#include "audio_effects/vocoder_fft.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The vocoder's frame as first written: the plain transform, every loop
// scalar (each bin's frequency by VocoderBinFrequency), every sine and cosine
// its own call. The queue around the frame and the shift of the bins are the
// vocoder's own.
class PlainVocoder : public zk::audio_effects::PhaseVocoder {
 public:
  using PhaseVocoder::PhaseVocoder;

 protected:
  void ProcessFrame(float pitch, int32_t n, int32_t o, double rate) override {
    const int32_t half = n / 2;
    const int32_t hop = n / o;
    const double bin_width = rate / n;
    const double expected = 2.0 * kPi * hop / n;
    float *work = work_.data();
    for (int32_t k = 0; k < n; ++k) {
      work[2 * k] = static_cast<float>(in_queue_[k] * window_[k]);
      work[2 * k + 1] = 0.0f;
    }
    zk::audio_effects::VocoderFftPlain(work, n, -1);
    for (int32_t k = 0; k <= half; ++k) {
      const double re = work[2 * k];
      const double im = work[2 * k + 1];
      const double magnitude = 2.0 * std::sqrt(re * re + im * im);
      analysis_freq_[k] = zk::audio_effects::VocoderBinFrequency(std::atan2(im, re), k, expected, o,
                                                                 bin_width, &last_phase_[k]);
      analysis_mag_[k] = static_cast<float>(magnitude);
    }
    ShiftBins(pitch, half);
    for (int32_t k = 0; k <= half; ++k) {
      const double t =
          (synthesis_freq_[k] - k * bin_width) / bin_width * 2.0 * kPi / o + k * expected;
      phase_sum_[k] = static_cast<float>(phase_sum_[k] + t);
      const double magnitude = synthesis_mag_[k];
      work[2 * k] = static_cast<float>(magnitude * std::cos(static_cast<double>(phase_sum_[k])));
      work[2 * k + 1] =
          static_cast<float>(magnitude * std::sin(static_cast<double>(phase_sum_[k])));
    }
    for (int32_t i = n + 2; i < 2 * n; ++i) work[i] = 0.0f;
    zk::audio_effects::VocoderFftPlain(work, n, 1);
    const double scale = static_cast<double>(half * o);
    float *acc = accumulator_.data();
    for (int32_t k = 0; k < n; ++k)
      acc[k] = static_cast<float>(acc[k] + 2.0 * window_[k] * work[2 * k] / scale);
    FinishFrame(n, hop);
  }
};

bool SameBytes(const std::vector<float> &a, const std::vector<float> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Runs both vocoders over `in` (stride 2, left channel) in the given block
// sizes, with the settings changing at each block.
struct Setting {
  float pitch;
  int32_t n, o;
  float rate;
};

void ExpectSameRuns(const std::vector<float> &in, const std::vector<Setting> &settings,
                    int32_t block_frames, const std::string &what) {
  zk::audio_effects::PhaseVocoder fast(8192);
  PlainVocoder plain(8192);
  const int32_t frames = static_cast<int32_t>(in.size() / 2);
  std::vector<float> a(in.size(), 0.0f), b(in.size(), 0.0f);
  size_t s = 0;
  for (int32_t at = 0; at < frames; at += block_frames, ++s) {
    const Setting &c = settings[s % settings.size()];
    const int32_t count = std::min(block_frames, frames - at);
    fast.Run(c.pitch, count, c.n, c.o, c.rate, in.data() + 2 * at, a.data() + 2 * at, 2);
    plain.Run(c.pitch, count, c.n, c.o, c.rate, in.data() + 2 * at, b.data() + 2 * at, 2);
  }
  EXPECT_TRUE(SameBytes(a, b)) << what;
}

TEST(PhaseVocoder, GivesThePlainVocodersBytes) {
  const std::vector<float> noise = zk::test::Noise(10000, 0.7f, 41);
  const std::vector<float> tones = zk::test::StereoSines(10000, 331, 2500, 44100, 0.6f);
  for (int32_t n : {256, 512, 1024, 2048, 4096}) {
    for (int32_t o : {1, 2, 3, 4, 7, 8, 32}) {
      for (float pitch : {0.0f, 0.5f, 1.0f, 1.37f, 2.0f, 3.9f}) {
        const std::string what = "N " + std::to_string(n) + " O " + std::to_string(o) + " pitch " +
                                 std::to_string(pitch);
        // The costliest (many frames of the longest lengths) at one factor.
        if (o * n >= 8192 && pitch != 1.37f) continue;
        ExpectSameRuns(pitch == 1.37f ? tones : noise, {{pitch, n, o, 48000}}, 700, what);
      }
    }
  }
}

TEST(PhaseVocoder, GivesThePlainVocodersBytesAcrossChangesAndOddInput) {
  std::vector<float> in = zk::test::Noise(30000, 0.5f, 42);
  // Silence (exact zeros and their signs), a loud stretch and a lone
  // non-finite sample.
  for (int32_t i = 3000; i < 6000; ++i) in[2 * i] = (i % 2) ? 0.0f : -0.0f;
  for (int32_t i = 9000; i < 9100; ++i) in[2 * i] *= 1e30f;
  in[2 * 20000] = std::numeric_limits<float>::infinity();
  ExpectSameRuns(in,
                 {{1.5f, 1024, 4, 48000},
                  {0.7f, 256, 8, 22050},
                  {2.2f, 4096, 4, 96000},
                  {1.0f, 512, 1, 8000},
                  {1.2f, 2048, 3, 44100}},
                 1337, "changes");
}

TEST(PhaseVocoder, EffectsGiveThePlainVocodersBytes) {
  // Effect 20: one vocoder per channel; effect 4: one over all floats.
  const std::vector<float> in = zk::test::Noise(40000, 0.5f, 43);
  {
    using namespace zk::audio_effects::pitch_shift_vocoder_params;
    zk::audio_effects::AudioEffectPitchShift effect;
    std::vector<float> p = zk::test::ParamBlock(
        kCount, {{kRate, 44100}, {kFactor, 1.5f}, {kOversampling, 4}, {kSize, 2}});
    effect.init(p.data());
    std::vector<float> fast = zk::test::Process(effect, in, 1024);
    PlainVocoder left(8192), right(8192);
    std::vector<float> plain(in.size());
    for (size_t at = 0; at < in.size(); at += 1024) {
      const int32_t frames = static_cast<int32_t>(std::min<size_t>(1024, in.size() - at) / 2);
      left.Run(1.5f, frames, 1024, 4, 44100, in.data() + at, plain.data() + at, 2);
      right.Run(1.5f, frames, 1024, 4, 44100, in.data() + at + 1, plain.data() + at + 1, 2);
    }
    EXPECT_TRUE(SameBytes(fast, plain)) << "effect 20";
  }
  {
    using namespace zk::audio_effects::pitch_shift_params;
    zk::audio_effects::PitchShift effect;
    std::vector<float> p = zk::test::ParamBlock(kCount, {{kRate, 48000}, {kFactor, 0.8f}});
    effect.init(p.data());
    std::vector<float> fast = zk::test::Process(effect, in, 1024);
    PlainVocoder vocoder(2048);
    vocoder.set_position(992);
    std::vector<float> plain(in.size());
    for (size_t at = 0; at < in.size(); at += 1024) {
      const int32_t count = static_cast<int32_t>(std::min<size_t>(1024, in.size() - at));
      vocoder.Run(0.8f, count, 1024, 32, 48000, in.data() + at, plain.data() + at, 1);
    }
    EXPECT_TRUE(SameBytes(fast, plain)) << "effect 4";
  }
}

}  // namespace
