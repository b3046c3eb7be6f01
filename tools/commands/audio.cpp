// zk audio FILE -o OUT.wav [--rate R] [--channels 1|2]: the whole audio track
// loaded by the library, with a progress bar drawn from another thread, and
// written as 32-bit float WAV.
#include <chrono>
#include <cstdio>

#include "common/audio_track.h"
#include "common/cli.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "common/wav_io.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunAudio, "audio", "FILE -o OUT.wav [--rate R] [--channels 1|2]",
                "Load a file's whole audio track (default 48000 Hz stereo) into a float WAV.") {
  std::string path, out;
  long rate = 48000, channels = 2;
  cli.Positional("FILE", "media file to read", &path);
  cli.Text("-o", "OUT.wav", "WAV file to write (32-bit float)", &out).Required();
  cli.Integer("--rate", "R", zk::tool::Range::Between(1000, 384000), "sample rate in Hz", &rate);
  cli.Integer("--channels", "1|2", zk::tool::Range::Between(1, 2), "channel count", &channels);
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  zk::tool::OutputFile file(out);
  if (int status = zk::tool::CheckOutput("audio", file, {path})) return status;
  zk_set_log_callback(nullptr, ZK_LOG_ERROR);
  zk::tool::DecoderInfo info;
  zk::DecoderHandle decoder =
      zk::tool::OpenForCommand("audio", path, 1.0f, zk::tool::NeededStream::kAudio, &info);
  if (!decoder) return 1;
  auto start = std::chrono::steady_clock::now();
  const zk::tool::LoadedAudio audio = zk::tool::LoadAudio(
      decoder.get(), static_cast<int32_t>(rate), static_cast<int32_t>(channels), "loading audio");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (audio.samples == nullptr) {
    std::fprintf(stderr, "zk audio: loading the audio of %s failed\n", path.c_str());
    return 1;
  }
  const int64_t frames = audio.frames();
  if (!zk::tool::WriteWavFloat(file.path(), audio.samples, frames, static_cast<int>(channels),
                               static_cast<int>(rate)) ||
      !file.Commit("audio"))
    return 1;
  std::printf("%s: %lld frames, %.3f s at %ld Hz, %ld channel(s), loaded in %.3f s\n", out.c_str(),
              static_cast<long long>(frames), static_cast<double>(frames) / rate, rate, channels,
              seconds);
  return 0;
}
