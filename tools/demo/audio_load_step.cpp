// Demo: load the sample clip's whole audio track as 44.1 kHz mono floats,
// say where it starts against the pictures, and write it as WAV.
#include <cstdio>

#include "common/audio_track.h"
#include "common/open_media.h"
#include "common/wav_io.h"
#include "registry.h"
#include "zk.h"

ZK_DEMO_STEP(AudioLoadStep, 40, "whole-track audio loading") {
  zk::tool::DecoderInfo info;
  zk::DecoderHandle decoder =
      zk::tool::OpenDemoClip(context, 1.0f, zk::tool::NeededStream::kAudio, &info);
  if (!decoder) return 1;
  const zk::tool::LoadedAudio audio = zk::tool::LoadAudio(decoder.get(), 44100, 1);
  if (audio.samples == nullptr) return 1;
  const int64_t frames = audio.frames();
  std::printf(
      "   %lld samples (%.3f s of %.3f s) at 44100 Hz mono, progress %.4f, starting %+.3f s from "
      "the first picture\n",
      static_cast<long long>(frames), frames / 44100.0, info.duration,
      zk_audio_loaded_percentage(decoder.get()), zk_audio_start_offset(decoder.get()));
  std::string path = context.Path("loaded_audio.wav");
  if (!zk::tool::WriteWavFloat(path, audio.samples, frames, 1, 44100)) return 1;
  context.Wrote(path, "the clip's audio track, 44.1 kHz mono float");
  return 0;
}
