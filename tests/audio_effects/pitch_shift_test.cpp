#include "audio_effects/pitch_shift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "audio_effects/param_blocks.h"
#include "audio_effects/phase_vocoder.h"
#include "audio_effects/pitch_shift_vocoder.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"
#include "zk.h"

namespace {

using zk::audio_effects::AudioEffectPitchShift;
using zk::audio_effects::PitchShift;
namespace raw_params = zk::audio_effects::pitch_shift_params;
namespace vocoder_params = zk::audio_effects::pitch_shift_vocoder_params;

// Blocks of effect 20 and of effect 4, at 48 kHz.
std::vector<float> VocoderBlock(float factor, float oversampling, float size) {
  using namespace vocoder_params;
  return zk::test::ParamBlock(
      kCount, {{kRate, 48000}, {kFactor, factor}, {kOversampling, oversampling}, {kSize, size}});
}

std::vector<float> RawBlock(float factor) {
  return zk::test::ParamBlock(raw_params::kCount,
                              {{raw_params::kRate, 48000}, {raw_params::kFactor, factor}});
}

// Overlap-adding Hann-windowed frames scaled by 2 / ((N/2) O) after a
// magnitude of 2|X| gives the resynthesis a gain of 1.5 (for O >= 3), and the
// output of a sample leaves once every frame holding it has been processed,
// one frame length after it went in.
constexpr float kUnityGain = 1.5f;

// Largest difference between the vocoder's output at pitch factor 1 and the
// gained, delayed input, relative to the input amplitude: the phase
// accumulation in single precision (worst at high oversampling, where many
// small advances are summed) and the doubled DC and Nyquist bins.
constexpr double kReconstructionTolerance = 0.05;

TEST(VocoderFft, MatchesTheDefiningSum) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<float> dist(-1, 1);
  for (int32_t n : {2, 8, 64, 1024}) {
    for (int sign : {-1, 1}) {
      std::vector<float> data(2 * n);
      for (float &x : data) x = dist(rng);
      std::vector<std::complex<double>> expected(n);
      for (int32_t k = 0; k < n; ++k)
        for (int32_t j = 0; j < n; ++j)
          expected[k] += std::complex<double>(data[2 * j], data[2 * j + 1]) *
                         std::polar(1.0, sign * 2.0 * M_PI * k * j / n);
      zk::audio_effects::VocoderFft(data.data(), n, sign);
      // Single-precision twiddle recurrence over log2 n passes.
      const double tolerance = 1e-5 * n;
      for (int32_t k = 0; k < n; ++k) {
        ASSERT_NEAR(data[2 * k], expected[k].real(), tolerance) << n << " " << sign << " " << k;
        ASSERT_NEAR(data[2 * k + 1], expected[k].imag(), tolerance) << n << " " << sign << " " << k;
      }
    }
  }
}

// Largest |out[i] - gain * in[i - lag]| over the samples from `from` on, for
// one channel of interleaved blocks (stride 2) or the whole block (stride 1).
double ReconstructionError(const std::vector<float> &in, const std::vector<float> &out, int64_t lag,
                           int64_t from, int stride, int channel) {
  double worst = 0;
  for (int64_t i = from; static_cast<size_t>(stride * i + channel) < out.size(); ++i)
    worst = std::fmax(worst, std::fabs(out[stride * i + channel] -
                                       kUnityGain * in[stride * (i - lag) + channel]));
  return worst;
}

TEST(PitchShiftVocoder, FactorOneReproducesTheInputOneFrameLate) {
  struct Case {
    float index, oversampling;
    int32_t frame, latency;
  } cases[] = {{2, 4, 1024, 768}, {0, 8, 256, 224}, {4, 4, 4096, 3072}, {1, 32, 512, 496}};
  std::vector<float> in = zk::test::StereoSines(20000, 440, 1234.5, 48000, 0.5f);
  for (const Case &c : cases) {
    AudioEffectPitchShift shifter;
    std::vector<float> p = VocoderBlock(1, c.oversampling, c.index);
    shifter.init(p.data());
    ASSERT_EQ(shifter.frame_size(), c.frame);
    ASSERT_EQ(shifter.queue_latency(), c.latency);
    ASSERT_EQ(shifter.latency(), c.frame);
    std::vector<float> out = zk::test::Process(shifter, in);
    // The queue hands out zeros until the first frame is done.
    const int32_t hop = c.frame - c.latency;
    for (int32_t i = 0; i < hop; ++i) ASSERT_EQ(out[2 * i], 0.0f);
    for (int channel = 0; channel < 2; ++channel)
      EXPECT_LT(ReconstructionError(in, out, c.frame, 2 * c.frame, 2, channel),
                kReconstructionTolerance * 0.5)
          << "N " << c.frame << " O " << c.oversampling << " channel " << channel;
  }
}

TEST(PitchShiftRaw, FactorOneReproducesTheInterleavedSequenceOneFrameLate) {
  // The raw shifter sees L, R, L, R ... as one signal; equal channels keep
  // that signal free of Nyquist content.
  std::vector<float> in = zk::test::Sine(12000, 2, 300, 48000, 0.5f);
  PitchShift shifter;
  std::vector<float> p = RawBlock(1);
  shifter.init(p.data());
  std::vector<float> out = zk::test::Process(shifter, in);
  for (int32_t i = 0; i < 32; ++i) ASSERT_EQ(out[i], 0.0f);
  EXPECT_LT(ReconstructionError(in, out, 1024, 2048, 1, 0), kReconstructionTolerance * 0.5);
  // Blocks of any size continue the same stream.
  PitchShift pieces;
  pieces.init(p.data());
  std::vector<float> again(in.size());
  for (size_t at = 0; at < in.size(); at += 1000) {
    int32_t n = static_cast<int32_t>(std::min<size_t>(1000, in.size() - at));
    pieces.process(in.data() + at, again.data() + at, n);
  }
  EXPECT_EQ(again, out);
}

// Frequency of the strongest component of one channel of `block` from frame
// `from` on (Hann-windowed DFT over 8192 frames, parabolic peak).
double PeakFrequency(const std::vector<float> &block, int channel, int32_t from, double rate) {
  const int32_t n = 8192;
  std::vector<float> data(2 * n, 0.0f);
  for (int32_t i = 0; i < n; ++i)
    data[2 * i] = block[2 * (from + i) + channel] *
                  static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
  zk::audio_effects::VocoderFft(data.data(), n, -1);
  auto mag = [&](int32_t k) { return std::hypot(data[2 * k], data[2 * k + 1]); };
  int32_t best = 1;
  for (int32_t k = 1; k < n / 2; ++k)
    if (mag(k) > mag(best)) best = k;
  double a = mag(best - 1), b = mag(best), c = mag(best + 1);
  double offset = 0.5 * (a - c) / (a - 2 * b + c);
  return (best + offset) * rate / n;
}

TEST(PitchShiftVocoder, FactorMovesASineByThatRatio) {
  struct Case {
    float factor;
    double in_hz, out_hz;
  } cases[] = {{2, 1000, 2000}, {0.5f, 1500, 750}, {1.5f, 800, 1200}};
  for (const Case &c : cases) {
    AudioEffectPitchShift shifter;
    std::vector<float> p = VocoderBlock(c.factor, 4, 2);
    shifter.init(p.data());
    std::vector<float> out =
        zk::test::Process(shifter, zk::test::Sine(14000, 2, c.in_hz, 48000, 0.5f));
    // Frequency resolution: a bin of the 1024-point frame, plus the
    // estimate's own spread.
    EXPECT_NEAR(PeakFrequency(out, 0, 4096, 48000), c.out_hz, 48000.0 / 1024) << c.factor;
    EXPECT_NEAR(PeakFrequency(out, 1, 4096, 48000), c.out_hz, 48000.0 / 1024) << c.factor;
  }
}

TEST(PitchShiftVocoder, FactorZeroLeavesOnlyDc) {
  std::vector<float> in = zk::test::Sine(12000, 2, 700, 48000, 0.5f);
  std::vector<float> negative;
  for (float factor : {0.0f, -3.0f}) {
    AudioEffectPitchShift shifter;
    std::vector<float> p = VocoderBlock(factor, 4, 2);
    shifter.init(p.data());
    std::vector<float> out = zk::test::Process(shifter, in);
    float lo = out[2 * 4096], hi = lo;
    for (int32_t i = 4096; i < 12000; ++i) {
      lo = std::fmin(lo, out[2 * i]);
      hi = std::fmax(hi, out[2 * i]);
    }
    // Every bin lands on bin 0: a level that barely moves, far from the
    // sine's swing of +-0.5.
    EXPECT_GT(lo, 0.0f) << factor;
    EXPECT_LT(hi - lo, 0.05f * hi) << factor;
    if (factor < 0) {
      EXPECT_EQ(out, negative);  // negative factors act as 0
    } else {
      negative = out;
    }
  }
}

TEST(PitchShiftVocoder, OutOfRangeSettingsAreClamped) {
  struct Case {
    float oversampling, index;
    int32_t frame, o;
  } cases[] = {
      {4, 9, 4096, 4}, {4, -2, 256, 4}, {0, 2, 1024, 1}, {1e6f, 0, 256, 256}, {-5, 3, 2048, 1}};
  for (const Case &c : cases) {
    AudioEffectPitchShift shifter;
    std::vector<float> p = VocoderBlock(1.3f, c.oversampling, c.index);
    shifter.init(p.data());
    EXPECT_EQ(shifter.frame_size(), c.frame);
    EXPECT_EQ(shifter.oversampling(), c.o);
    std::vector<float> out = zk::test::Process(shifter, zk::test::Noise(9000, 0.5f, 20));
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
  }
}

TEST(PitchShiftVocoder, FrameSizeChangesMidStreamStayInBoundsAndSettle) {
  AudioEffectPitchShift shifter;
  std::vector<float> p = VocoderBlock(1, 4, 0);
  shifter.init(p.data());
  std::vector<float> in = zk::test::Sine(40000, 2, 523, 48000, 0.5f);
  std::vector<float> out(in.size());
  // 256 -> 4096 -> 1024 frames, each after a stretch of input.
  const float indexes[] = {0, 4, 2};
  const int32_t starts[] = {0, 3000, 9000};
  for (int s = 0; s < 3; ++s) {
    p[vocoder_params::kSize] = indexes[s];
    shifter.update(p.data());
    int32_t end = s < 2 ? starts[s + 1] : 40000;
    shifter.process(in.data() + 2 * starts[s], out.data() + 2 * starts[s], 2 * (end - starts[s]));
  }
  // Long after the last change the 1024-frame vocoder reproduces the input.
  double worst = 0;
  for (int32_t i = 30000; i < 40000; ++i)
    worst = std::fmax(worst, std::fabs(out[2 * i] - kUnityGain * in[2 * (i - 1024)]));
  EXPECT_LT(worst, kReconstructionTolerance * 0.5);
}

// Frame of the largest magnitude on `channel`, minus `from`.
int64_t PeakLag(const std::vector<float> &block, int channel, int64_t from) {
  int64_t best = 0;
  for (int64_t i = 0; static_cast<size_t>(2 * i + channel) < block.size(); ++i)
    if (std::fabs(block[2 * i + channel]) > std::fabs(block[2 * best + channel])) best = i;
  return best - from;
}

TEST(PitchShiftLatency, ReportedLatencyIsTheLagOfAClick) {
  // At pitch factor 1 a click comes out as a click; its peak shows the lag.
  struct Case {
    int32_t effect;
    float size_index, oversampling;
  };
  std::vector<Case> cases = {{4, 0, 0}};
  for (float index = 0; index <= 4; ++index)
    for (float oversampling : {1, 2, 3, 4, 5, 8, 16, 32})
      cases.push_back({20, index, oversampling});
  for (const Case &c : cases) {
    std::vector<float> p =
        c.effect == 4 ? RawBlock(1) : VocoderBlock(1, c.oversampling, c.size_index);
    void *fx = zk_af_init(c.effect, p.data());
    ASSERT_NE(fx, nullptr);
    const int32_t latency = zk_af_latency(fx);
    const int64_t frame = c.effect == 4 ? 1024 : 256 << static_cast<int>(c.size_index);
    // The click sits mid-frame, where the window is widest, on both channels
    // at once and a little later on the left alone.
    const int64_t at = frame + frame / 2 + 7;
    std::vector<float> in(2 * 4 * frame, 0.0f);
    in[2 * at] = in[2 * at + 1] = 1.0f;
    std::vector<float> out = zk::test::ProcessHandle(fx, in, 1000);
    zk_af_close(fx);
    SCOPED_TRACE("effect " + std::to_string(c.effect) + " N " + std::to_string(frame) + " O " +
                 std::to_string(c.oversampling));
    EXPECT_EQ(latency, c.effect == 4 ? 512 : frame);
    EXPECT_EQ(PeakLag(out, 0, at), latency);
    EXPECT_EQ(PeakLag(out, 1, at), latency);
  }
  EXPECT_EQ(zk_af_latency(nullptr), -1);
}

TEST(PitchShiftLatency, OtherEffectsReportNone) {
  for (int32_t effect = 0; effect < zk_af_count(); ++effect) {
    if (effect == 4 || effect == 20) continue;
    std::vector<float> block(32, 0.0f);
    block[0] = block[1] = 48000;
    void *fx = zk_af_init(effect, block.data());
    ASSERT_NE(fx, nullptr) << effect;
    EXPECT_EQ(zk_af_latency(fx), 0) << effect;
    zk_af_close(fx);
  }
}

}  // namespace
