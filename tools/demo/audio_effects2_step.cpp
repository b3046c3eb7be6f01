// Demo: the stereo reverb and the per-channel pitch shifter over the demo
// clip's audio, loaded with the library's whole-track audio loader.
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/decoder_open.h"
#include "common/wav_io.h"
#include "registry.h"
#include "zk.h"

ZK_DEMO_STEP(AudioEffects2Step, 55, "reverb and pitch shifter over the demo audio");

namespace {

constexpr int32_t kRate = 48000;
// Counted in stereo frames, so a block holds 1024 floats.
constexpr int32_t kBlockFrames = 512;

// Runs effect `number` over interleaved stereo `in` in 512-frame blocks.
bool RunEffect(int32_t number, std::vector<float> params, const std::vector<float> &in,
               std::vector<float> *out) {
  void *fx = zk_af_init(number, params.data());
  if (fx == nullptr) return false;
  // The output is exactly as long as the input, so any reverb tail or delayed sound that would
  // come after the last input sample is not kept.
  out->assign(in.size(), 0.0f);
  std::vector<float> block(2 * kBlockFrames);
  for (size_t at = 0; at < in.size(); at += block.size()) {
    // The last block may be short: 2500 floats go through as 1024, 1024 and 452. The count passed
    // on is in floats, not frames. One effect instance handles all the blocks, so its state
    // carries over from one to the next.
    size_t n = std::min(block.size(), in.size() - at);
    std::copy(in.begin() + at, in.begin() + at + n, block.begin());
    zk_af_process(fx, block.data(), out->data() + at, static_cast<int32_t>(n));
  }
  zk_af_close(fx);
  return true;
}

double Rms(const std::vector<float> &x) {
  double sum = 0;
  for (float v : x) sum += static_cast<double>(v) * v;
  // An empty input gives 0 and avoids dividing by zero. For {0.6, 0.8} the squares sum to 1, the
  // mean is 0.5 and the result about 0.707.
  return x.empty() ? 0.0 : std::sqrt(sum / x.size());
}

}  // namespace

static int AudioEffects2Step(zktool::DemoContext &context) {
  const std::string &clip = zktool::DemoClip(context);
  if (clip.empty()) {
    std::printf("   no demo clip\n");
    return 1;
  }
  zktool::DecoderInfo info;
  void *decoder = zktool::OpenDemoStream(clip, 1.0f, zktool::NeededStream::kAudio, &info);
  if (decoder == nullptr) return 1;
  int32_t bytes = 0;
  float *samples = zk_load_audio(decoder, &bytes, kRate, 2);
  // One stereo frame is two 4-byte floats, so fewer than 8 bytes means no whole frame.
  if (samples == nullptr || bytes < 8) {
    std::printf("   no audio loaded from %s\n", clip.c_str());
    zk_free_decoder(decoder);
    return 1;
  }
  // Rounds down to whole frames: 20 bytes give 2 frames, or 4 floats. The copy is made before the
  // decoder is freed, so nothing later relies on the loaded buffer.
  std::vector<float> in(samples, samples + (bytes / 8) * 2);
  zk_free_decoder(decoder);

  const float rate = static_cast<float>(kRate);
  std::vector<float> reverb, pitch;
  // Effect 25: room 0.7, damping 0.5, full spread, no low cut, dry 0.8, wet
  // 0.5, 30 ms pre-delay with feedback 0.2.
  bool ok = RunEffect(25, {rate, 0.7f, 0.5f, 1, 0, 0.8f, 0.5f, 30, 0.2f}, in, &reverb);
  // Effect 20: a fifth up (factor 1.5), 1024-sample frames, oversampling 4.
  ok = ok && RunEffect(20, {rate, 1.5f, 4, 2}, in, &pitch);
  if (!ok) {
    std::printf("   an effect could not be created\n");
    return 1;
  }
  const int64_t frames = static_cast<int64_t>(in.size() / 2);
  std::string reverb_path = context.Path("audio-reverb.wav");
  std::string pitch_path = context.Path("audio-pitch-up-fifth.wav");
  // The second file is not attempted if the first fails, and neither is reported unless both were
  // written.
  if (!zktool::WriteWavFloat(reverb_path, reverb.data(), frames, 2, kRate) ||
      !zktool::WriteWavFloat(pitch_path, pitch.data(), frames, 2, kRate))
    return 1;
  context.Wrote(reverb_path, "demo audio through the stereo reverb (effect 25)");
  context.Wrote(pitch_path, "demo audio pitched up a fifth (effect 20, 1024-sample frames)");
  std::printf("   %.2f s of audio at %d Hz, rms %.3f\n", frames / rate, kRate, Rms(in));
  std::printf("   reverb rms %.3f, pitch x1.5 rms %.3f (1024 frames of latency)\n", Rms(reverb),
              Rms(pitch));
  return 0;
}
