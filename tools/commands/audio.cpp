// zk audio FILE -o OUT.wav [--rate R] [--channels 1|2]: the whole audio track
// loaded by the library, with a progress bar drawn from another thread, and
// written as 32-bit float WAV.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/cli.h"
#include "common/decoder_open.h"
#include "common/progress.h"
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
      (channels != 1 && channels != 2)) {
    std::fprintf(stderr, "usage: zk audio FILE -o OUT.wav [--rate R] [--channels 1|2]\n%s\n",
                 args.error().c_str());
    return 2;
  }
  const std::string &path = args.positional()[0];
  zk_set_log_callback(nullptr, 16);
  zktool::DecoderInfo info;
  void *decoder = zktool::OpenForCommand("audio", path, 1.0f, zktool::NeededStream::kAudio, &info);
  if (decoder == nullptr) return 1;
  std::atomic<bool> done{false};
  int32_t bytes = 0;
  float *samples = nullptr;
  auto start = std::chrono::steady_clock::now();
  std::thread loader([&] {
    samples =
        zk_load_audio(decoder, &bytes, static_cast<int32_t>(rate), static_cast<int32_t>(channels));
    done.store(true);
  });
  {
    zktool::ProgressBar bar("loading audio");
    while (!done.load()) {
      bar.Update(zk_audio_loaded_percentage(decoder));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bar.Update(zk_audio_loaded_percentage(decoder));
    bar.Finish();
  }
  loader.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (samples == nullptr) {
    std::fprintf(stderr, "zk audio: loading failed\n");
    zk_free_decoder(decoder);
    return 1;
  }
  int64_t frames = bytes / (4 * channels);
  bool written = zktool::WriteWavFloat(out, samples, frames, static_cast<int>(channels),
                                       static_cast<int>(rate));
  if (written)
    std::printf("%s: %lld frames, %.3f s at %ld Hz, %ld channel(s), loaded in %.3f s\n",
                out.c_str(), static_cast<long long>(frames), static_cast<double>(frames) / rate,
                rate, channels, seconds);
  zk_free_decoder(decoder);
  return written ? 0 : 1;
}
