// zk audio FILE -o OUT.wav [--rate R] [--channels 1|2]: the whole audio track
// loaded by the library, with a progress bar drawn from another thread, and
// written as 32-bit float WAV.
#include <chrono>
#include <cstdio>

#include "common/audio_track.h"
#include "common/cli.h"
#include "common/decoder_open.h"
#include "common/wav_io.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunAudio, "audio", "FILE -o OUT.wav [--rate R] [--channels 1|2]",
                "Load a file's whole audio track (default 48000 Hz stereo) into a float WAV.");

static int RunAudio(int argc, char **argv) {
  zktool::Args args(argc, argv, {"-o", "--rate", "--channels"}, {});
  long rate = args.Integer("--rate", 48000);
  long channels = args.Integer("--channels", 2);
  std::string out = args.Get("-o");
  if (!args.ok() || args.positional().size() != 1 || out.empty() || rate <= 0 ||
      (channels != 1 && channels != 2))
    return zktool::UsageError("audio", "", args.error() + "\n");
  const std::string &path = args.positional()[0];
  zk_set_log_callback(nullptr, 16);
  zktool::DecoderInfo info;
  zktool::DecoderHandle decoder =
      zktool::OpenForCommand("audio", path, 1.0f, zktool::NeededStream::kAudio, &info);
  if (!decoder) return 1;
  auto start = std::chrono::steady_clock::now();
  const zktool::LoadedAudio audio = zktool::LoadAudio(
      decoder.get(), static_cast<int32_t>(rate), static_cast<int32_t>(channels), "loading audio");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (audio.samples == nullptr) {
    std::fprintf(stderr, "zk audio: loading failed\n");
    return 1;
  }
  const int64_t frames = audio.frames();
  bool written = zktool::WriteWavFloat(out, audio.samples, frames, static_cast<int>(channels),
                                       static_cast<int>(rate));
  if (written)
    std::printf("%s: %lld frames, %.3f s at %ld Hz, %ld channel(s), loaded in %.3f s\n",
                out.c_str(), static_cast<long long>(frames), static_cast<double>(frames) / rate,
                rate, channels, seconds);
  return written ? 0 : 1;
}
