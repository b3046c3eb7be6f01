// zk audio FILE -o OUT.wav [--rate R] [--channels 1|2] [--start T] [--duration
// D]: the audio track (or a span of it) read by range through the library, a
// second at a time, with a progress bar, and written as 32-bit float WAV
// (RF64 beyond 4 GB).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/audio_track.h"
#include "common/call_outcome.h"
#include "common/cli.h"
#include "common/media_facts.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "common/progress.h"
#include "common/wav_io.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunAudio, "audio",
                "FILE -o OUT.wav [--rate R] [--channels 1|2] [--start T] [--duration D]",
                "Read a file's audio track (default 48000 Hz stereo), whole or a span of it, into "
                "a float WAV.") {
  std::string path, out;
  long rate = 48000, channels = 2;
  double start = 0, duration = -1;
  cli.Positional("FILE", "media file to read", &path);
  cli.Text("-o", "OUT.wav", "WAV file to write (32-bit float)", &out).Required();
  cli.Integer("--rate", "R", zk::tool::Range::Between(1000, 384000), "sample rate in Hz", &rate);
  cli.Integer("--channels", "1|2", zk::tool::Range::Between(1, 2), "channel count", &channels);
  cli.Real("--start", "T", zk::tool::Range::AtLeast(0),
           "seconds from the start of the file where the span begins", &start);
  cli.Real("--duration", "D", zk::tool::Range::Above(0), "seconds of sound to write", &duration)
      .DefaultText("to the end");
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  zk::tool::OutputFile file(out);
  if (int status = zk::tool::CheckOutput("audio", file, {path})) return status;
  zk::tool::DecoderInfo info;
  zk::DecoderHandle decoder =
      zk::tool::OpenForCommand("audio", path, 1.0f, zk::tool::NeededStream::kAudio, &info);
  if (!decoder) return 1;
  // Ctrl-C stops the reading between seconds; nothing is written then.
  zk::tool::InterruptScope interrupt;
  interrupt.Watch(decoder.get());
  zk::tool::WavWriter wav;
  if (!wav.Open(file.path(), static_cast<int>(channels), static_cast<int>(rate))) return 1;
  const auto began = std::chrono::steady_clock::now();
  zk::tool::SoundReader sound(decoder.get(), static_cast<int32_t>(rate),
                              static_cast<int32_t>(channels));
  // The span in frames of the track, whose first sample lies where the file's
  // description and the library place it; silence for a span (the whole
  // file's too) that starts before the sound does. A file of sound alone
  // starts with its first sample.
  double track_start = 0;
  if (info.video != ZK_STREAM_NONE) {
    zk::tool::MediaClock clock;
    zk::tool::ProbeMediaClock(path, &clock);
    track_start = zk::tool::TrackStart(&sound, clock);
  }
  const int64_t first =
      std::llround((start - (std::isnan(track_start) ? 0.0 : track_start)) * rate);
  const int64_t end = duration > 0 ? first + std::llround(duration * rate) : INT64_MAX;
  // A second at a time: the memory of one second whatever the file's length.
  std::vector<float> second(static_cast<size_t>(rate * channels));
  const double expected = duration > 0        ? duration * rate
                          : info.duration > 0 ? (info.duration - start) * rate
                                              : 0;
  int64_t frames = 0;
  {
    zk::tool::ProgressBar bar("reading audio");
    for (int64_t at = first; at < end;) {
      // (No span end: a second, without the overflow of INT64_MAX - at
      // for a start before the sound's.)
      const int64_t want = end == INT64_MAX ? rate : std::min<int64_t>(rate, end - at);
      // Before the track: silence; in it: what it holds (fewer at its end).
      const bool before = at < 0;
      int64_t n = 0;
      if (before) {
        n = std::min(want, -at);
        std::fill(second.begin(), second.begin() + n * channels, 0.0f);
      } else {
        n = sound.Read(at, second.data(), want);
      }
      if (zk::tool::Interrupted()) return zk::tool::InterruptedStatus("audio");
      if (n < 0) {
        std::fprintf(stderr, "zk audio: reading the audio of %s failed after %.3f s: %s\n",
                     path.c_str(), static_cast<double>(frames) / rate, zk_last_error());
        return 1;
      }
      if (n > 0 && !wav.Write(second.data(), n)) return 1;
      frames += n;
      at += n;
      if (!before && n < want) break;
      if (expected > 0) bar.Update(std::min(1.0, frames / expected));
    }
  }
  // A span that begins past the sound's end holds nothing: said, not
  // written as an empty file.
  if (frames == 0 && start > 0) {
    std::fprintf(stderr,
                 "zk audio: the sound of %s ends before --start %.3f s (the file states %.3f s)\n",
                 path.c_str(), start, static_cast<double>(info.duration));
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (!wav.Finish() || !file.Commit("audio")) return 1;
  std::printf("%s: %lld frames, %.3f s at %ld Hz, %ld channel(s), read in %.3f s\n", out.c_str(),
              static_cast<long long>(frames), static_cast<double>(frames) / rate, rate, channels,
              seconds);
  return 0;
}
