// zk audio FILE -o OUT.wav [--rate R] [--channels 1|2]: the whole audio track
// read by range through the library, a second at a time, with a progress
// bar, and written as 32-bit float WAV (RF64 beyond 4 GB).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/audio_track.h"
#include "common/cli.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "common/progress.h"
#include "common/wav_io.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunAudio, "audio", "FILE -o OUT.wav [--rate R] [--channels 1|2]",
                "Read a file's whole audio track (default 48000 Hz stereo) into a float WAV.") {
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
  zk::tool::DecoderInfo info;
  zk::DecoderHandle decoder =
      zk::tool::OpenForCommand("audio", path, 1.0f, zk::tool::NeededStream::kAudio, &info);
  if (!decoder) return 1;
  zk::tool::WavWriter wav;
  if (!wav.Open(file.path(), static_cast<int>(channels), static_cast<int>(rate))) return 1;
  const auto start = std::chrono::steady_clock::now();
  zk::tool::SoundReader sound(decoder.get(), static_cast<int32_t>(rate),
                              static_cast<int32_t>(channels));
  // A second at a time: the memory of one second whatever the file's length.
  std::vector<float> second(static_cast<size_t>(rate * channels));
  const double expected = info.duration > 0 ? info.duration * rate : 0;
  int64_t frames = 0;
  {
    zk::tool::ProgressBar bar("reading audio");
    for (;;) {
      const int64_t n = sound.Read(frames, second.data(), rate);
      if (n < 0) {
        std::fprintf(stderr, "zk audio: reading the audio of %s failed after %.3f s\n",
                     path.c_str(), static_cast<double>(frames) / rate);
        return 1;
      }
      if (n > 0 && !wav.Write(second.data(), n)) return 1;
      frames += n;
      if (n < rate) break;
      if (expected > 0) bar.Update(std::min(1.0, frames / expected));
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!wav.Finish() || !file.Commit("audio")) return 1;
  std::printf("%s: %lld frames, %.3f s at %ld Hz, %ld channel(s), read in %.3f s\n", out.c_str(),
              static_cast<long long>(frames), static_cast<double>(frames) / rate, rate, channels,
              seconds);
  return 0;
}
