// Demo: the stereo reverb and the per-channel pitch shifter over the demo
// clip's audio, loaded with the library's whole-track audio loader.
#include <cstdio>
#include <string>
#include <vector>

#include "common/audio_track.h"
#include "common/fx_audio.h"
#include "common/wav_io.h"
#include "registry.h"

namespace {

// Runs effect `number` with the whole parameter block `block` over `in` in
// 512-frame blocks.
bool RunNumberedEffect(int32_t number, const std::vector<float> &block,
                       const std::vector<float> &in, std::vector<float> *out) {
  std::string error;
  return zk::tool::RunFxEffect(number, block, in, 512, out, &error);
}

}  // namespace

ZK_DEMO_STEP(ReverbPitchStep, 55, "reverb and pitch shifter over the demo audio") {
  const std::string *clip = zk::tool::RequireDemoClip(context);
  if (clip == nullptr) return 1;
  std::vector<float> in;
  int rate = 0;
  std::string error;
  if (!zk::tool::LoadStereoAudio(*clip, &in, &rate, &error)) {
    std::printf("   %s\n", error.c_str());
    return 1;
  }
  const float hz = static_cast<float>(rate);
  std::vector<float> reverb, pitch;
  // Reverb: room 0.7, damping 0.5, full spread, no low cut, dry 0.8, wet 0.5,
  // 30 ms pre-delay with feedback 0.2.
  bool ok = RunNumberedEffect(25, {hz, 0.7f, 0.5f, 1, 0, 0.8f, 0.5f, 30, 0.2f}, in, &reverb);
  // Pitch: a fifth up (factor 1.5), 1024-sample frames, oversampling 4.
  ok = ok && RunNumberedEffect(20, {hz, 1.5f, 4, 2}, in, &pitch);
  if (!ok) {
    std::printf("   an effect could not be created\n");
    return 1;
  }
  const int64_t frames = static_cast<int64_t>(in.size() / 2);
  std::string reverb_path = context.Path("audio-reverb.wav");
  std::string pitch_path = context.Path("audio-pitch-up-fifth.wav");
  if (!zk::tool::WriteWavFloat(reverb_path, reverb.data(), frames, 2, rate) ||
      !zk::tool::WriteWavFloat(pitch_path, pitch.data(), frames, 2, rate))
    return 1;
  context.Wrote(reverb_path, "demo audio through the stereo reverb (effect 25)");
  context.Wrote(pitch_path, "demo audio pitched up a fifth (effect 20, 1024-sample frames)");
  std::printf("   %.2f s of audio at %d Hz, rms %.3f\n", frames / hz, rate, zk::tool::Rms(in));
  std::printf("   reverb rms %.3f, pitch x1.5 rms %.3f (1024 frames of latency)\n",
              zk::tool::Rms(reverb), zk::tool::Rms(pitch));
  return 0;
}
