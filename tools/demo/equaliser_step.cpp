// Demo: the 10-band graphic equaliser over the sample clip's audio.
#include <cstdio>
#include <string>
#include <vector>

#include "common/audio_track.h"
#include "common/fx_chain.h"
#include "common/wav_io.h"
#include "registry.h"

ZK_DEMO_STEP(EqualiserStep, 50, "audio effects: 10-band equaliser") {
  const std::string &clip = zk::tool::DemoClip(context);
  // Checked before loading, so a missing clip gets its own message.
  if (clip.empty()) {
    std::printf("   no sample clip\n");
    return 1;
  }
  std::vector<float> in, out;
  int rate = 0;
  std::string error;
  if (!zk::tool::LoadStereoAudio(clip, &in, &rate, &error)) {
    std::printf("   %s\n", error.c_str());
    return 1;
  }
  // A "smile" curve: lows and highs up, the middle down.
  const float gains[10] = {6, 5, 3, 0, -3, -4, -2, 1, 4, 6};
  std::vector<zk::tool::FxStage> stages;
  // The equaliser takes its gains from this text. The array above only feeds the printed summary,
  // so a change to the curve has to be made in both places.
  if (!zk::tool::ParseFxChain("eq10 31.25Hz=6 62.5Hz=5 125Hz=3 250Hz=0 500Hz=-3 1000Hz=-4 "
                              "2000Hz=-2 4000Hz=1 8000Hz=4 16000Hz=6",
                              &stages, &error)) {
    std::printf("   %s\n", error.c_str());
    return 1;
  }
  int32_t latency = 0;
  if (!zk::tool::RunFxChain(stages, rate, in, 512, false, &out, &latency, &error)) {
    std::printf("   %s\n", error.c_str());
    return 1;
  }
  std::string path = context.Path("eq10.wav");
  // The vector holds interleaved stereo, so half its size is the number of frames.
  if (!zk::tool::WriteWavFloat(path, out.data(), static_cast<int64_t>(out.size() / 2), 2, rate))
    return 1;
  context.Wrote(path, "sample clip's audio through the 10-band equaliser");
  // The three gains shown are the first, sixth and last bands: +6, -4 and +6 dB. The two RMS
  // values compare the level before and after the effect.
  std::printf(
      "   %zu frames at %d Hz, smile curve (lows %+g dB, mids %+g dB, highs %+g dB): "
      "RMS %.4f -> %.4f\n",
      in.size() / 2, rate, gains[0], gains[5], gains[9], zk::tool::Rms(in), zk::tool::Rms(out));
  return 0;
}
