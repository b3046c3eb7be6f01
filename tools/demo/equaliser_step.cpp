// Demo: the 10-band graphic equaliser over the sample clip's audio.
#include <cstdio>
#include <string>
#include <vector>

#include "common/audio_track.h"
#include "common/fx_audio.h"
#include "common/fx_catalog.h"
#include "common/wav_io.h"
#include "registry.h"

ZK_DEMO_STEP(EqualiserStep, 50, "audio effects: 10-band equaliser");

static int EqualiserStep(zktool::DemoContext &context) {
  const std::string &clip = zktool::DemoClip(context);
  const zktool::FxEffect *eq = zktool::FindFxEffect("eq10");
  if (clip.empty() || eq == nullptr) {
    std::printf("   no sample clip or no equaliser\n");
    return 1;
  }
  std::vector<float> in, out;
  int rate = 0;
  std::string error;
  if (!zktool::LoadStereoAudio(clip, &in, &rate, &error)) {
    std::printf("   %s\n", error.c_str());
    return 1;
  }
  // A "smile" curve: lows and highs up, the middle down.
  const float gains[10] = {6, 5, 3, 0, -3, -4, -2, 1, 4, 6};
  std::vector<float> block = zktool::FxDefaultBlock(*eq);
  zktool::SetFxRate(*eq, rate, &block);
  for (int b = 0; b < 10; ++b) block[1 + b] = gains[b];
  if (!zktool::RunFxEffect(*eq, block, in, 512, &out, &error)) {
    std::printf("   %s\n", error.c_str());
    return 1;
  }
  std::string path = context.Path("eq10.wav");
  if (!zktool::WriteWavFloat(path, out.data(), static_cast<int64_t>(out.size() / 2), 2, rate))
    return 1;
  context.Wrote(path, "sample clip's audio through the 10-band equaliser");
  std::printf(
      "   %zu frames at %d Hz, smile curve (lows %+g dB, mids %+g dB, highs %+g dB): "
      "RMS %.4f -> %.4f\n",
      in.size() / 2, rate, gains[0], gains[5], gains[9], zktool::Rms(in), zktool::Rms(out));
  return 0;
}
