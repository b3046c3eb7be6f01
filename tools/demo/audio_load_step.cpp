// Demo: load the sample clip's whole audio track as 44.1 kHz mono floats and
// write it as WAV.
#include <cstdio>

#include "common/decoder_open.h"
#include "common/wav_io.h"
#include "registry.h"
#include "zk.h"

ZK_DEMO_STEP(AudioLoadStep, 40, "whole-track audio loading");

static int AudioLoadStep(zktool::DemoContext &context) {
  const std::string &clip = zktool::DemoClip(context);
  if (clip.empty()) {
    std::printf("   no sample clip\n");
    return 1;
  }
  zk_set_log_callback(nullptr, 16);
  zktool::DecoderInfo info;
  void *decoder = zktool::OpenDemoStream(clip, 1.0f, zktool::NeededStream::kAudio, &info);
  if (decoder == nullptr) return 1;
  int32_t bytes = 0;
  const float *samples = zk_load_audio(decoder, &bytes, 44100, 1);
  float progress = zk_audio_loaded_percentage(decoder);
  int status = samples != nullptr ? 0 : 1;
  if (samples != nullptr) {
    int64_t frames = bytes / 4;
    std::printf("   %lld samples (%.3f s of %.3f s) at 44100 Hz mono, progress %.4f\n",
                static_cast<long long>(frames), frames / 44100.0, info.duration, progress);
    std::string path = context.Path("loaded_audio.wav");
    if (zktool::WriteWavFloat(path, samples, frames, 1, 44100))
      context.Wrote(path, "the clip's audio track, 44.1 kHz mono float");
    else
      status = 1;
  }
  zk_free_decoder(decoder);
  return status;
}
