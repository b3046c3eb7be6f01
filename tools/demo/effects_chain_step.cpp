// Demo: a chain of effects over the sample clip's sound, each stage feeding
// the next: a 100 Hz high-pass, the 10-band equaliser, the chorus and the reverb.
#include <cstdio>
#include <string>
#include <vector>

#include "common/audio_track.h"
#include "common/fx_chain.h"
#include "common/wav_io.h"
#include "registry.h"

ZK_DEMO_STEP(EffectsChainStep, 58, "a chain of effects: high-pass, equaliser, chorus, reverb") {
  const std::string &clip = zk::tool::DemoClip(context);
  std::vector<float> audio;
  int rate = 0;
  std::string error;
  if (clip.empty() || !zk::tool::LoadStereoAudio(clip, &audio, &rate, &error)) {
    std::printf("   cannot load the sample clip's audio: %s\n", error.c_str());
    return 1;
  }
  std::printf("   in: %.2f s at %d Hz, rms %.4f\n", audio.size() / 2.0 / rate, rate,
              zk::tool::Rms(audio));
  std::vector<zk::tool::FxStage> stages;
  if (!zk::tool::ParseFxChain("highpass cutoff=100 | eq10 | chorus | reverb", &stages, &error)) {
    std::printf("   %s\n", error.c_str());
    return 1;
  }
  // Stage by stage, to show the level after each.
  for (const zk::tool::FxStage &stage : stages) {
    std::vector<float> out;
    int32_t latency = 0;
    if (!zk::tool::RunFxChain({stage}, rate, audio, 512, false, &out, &latency, &error)) {
      std::printf("   %s\n", error.c_str());
      return 1;
    }
    audio.swap(out);
    std::printf("   after %-8s (effect %2d): rms %.4f\n", stage.effect->id.c_str(),
                stage.effect->number, zk::tool::Rms(audio));
  }
  std::string path = context.Path("effects-chain.wav");
  if (!zk::tool::WriteWavFloat(path, audio.data(), static_cast<int64_t>(audio.size() / 2), 2, rate))
    return 1;
  context.Wrote(path, "the sound through high-pass, equaliser, chorus and reverb");
  return 0;
}
