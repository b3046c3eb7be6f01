#include "common/audio_track.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/media_facts.h"
#include "common/open_media.h"
#include "common/progress.h"
#include "zk.h"

namespace zk::tool {
namespace {

// The sample rate of the file's audio stream read (see MediaFacts::Read); 0
// with the reason in `error` when the file cannot be read or has no audio
// stream.
int ProbeAudioRate(const std::string &path, std::string *error) {
  const std::string problem = MediaProblem(path);
  if (!problem.empty()) {
    *error = path + ": " + problem;
    return 0;
  }
  MediaFacts facts;
  if (!DescribeFile(path, &facts)) return 0;
  const StreamFacts *audio = facts.Read("audio");
  if (audio == nullptr) {
    *error = path + " has no audio stream";
    return 0;
  }
  return audio->sample_rate;
}

}  // namespace

LoadedAudio LoadAudio(zk_decoder *decoder, int32_t rate, int32_t channels,
                      const char *progress_label) {
  LoadedAudio audio;
  audio.channels = channels;
  auto load = [&] { audio.samples = zk_load_audio(decoder, &audio.bytes, rate, channels); };
  if (progress_label == nullptr) {
    load();
  } else {
    // zk_audio_loaded_percentage is the one call the library takes while
    // zk_load_audio runs on another thread.
    std::atomic<bool> done{false};
    std::thread loader([&] {
      load();
      done.store(true);
    });
    ProgressBar bar(progress_label);
    while (!done.load()) {
      bar.Update(zk_audio_loaded_percentage(decoder));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bar.Update(zk_audio_loaded_percentage(decoder));
    bar.Finish();
    loader.join();
  }
  audio.owner.reset(decoder);
  return audio;
}

bool LoadStereoAudio(const std::string &path, std::vector<float> *samples, int *sample_rate,
                     std::string *error) {
  int rate = ProbeAudioRate(path, error);
  if (rate <= 0) {
    if (error->empty()) *error = "cannot read the audio stream of " + path;
    return false;
  }
  DecoderInfo info;
  OpenFailure failure;
  // Audio-only files make the decoder warn that there is no video stream;
  // only errors matter here.
  DecoderHandle decoder = OpenQuietly(path, 1.0f, NeededStream::kAudio, &info, &failure);
  if (!decoder) {
    *error = "cannot open the audio of " + path;
    return false;
  }
  const LoadedAudio audio = LoadAudio(decoder.get(), rate, 2);
  if (audio.samples == nullptr || audio.bytes <= 0) {
    *error = "cannot load the audio of " + path;
    return false;
  }
  const size_t floats = static_cast<size_t>(audio.frames()) * 2;
  samples->resize(floats);
  std::memcpy(samples->data(), audio.samples, floats * sizeof(float));
  *sample_rate = rate;
  return true;
}

bool LoadFirstChannel(const std::string &path, int sample_rate, std::vector<float> *samples) {
  DecoderInfo info;
  OpenFailure failure;
  DecoderHandle decoder = OpenWithStream(path, 1.0f, NeededStream::kAudio, &info, &failure);
  if (!decoder) {
    const std::string problem = MediaProblem(path);
    if (failure == OpenFailure::kCannotOpen)
      std::fprintf(stderr, "cannot open %s%s%s\n", path.c_str(), problem.empty() ? "" : ": ",
                   problem.c_str());
    else
      std::fprintf(stderr, "%s has no audio stream\n", path.c_str());
    return false;
  }
  // Stereo keeps the first channel apart (a mono track is loaded onto both).
  const LoadedAudio audio = LoadAudio(decoder.get(), sample_rate, 2);
  if (audio.samples == nullptr) {
    std::fprintf(stderr, "cannot load the sound of %s\n", path.c_str());
    return false;
  }
  const size_t frames = static_cast<size_t>(audio.frames());
  samples->resize(frames);
  for (size_t i = 0; i < frames; ++i) (*samples)[i] = audio.samples[2 * i];
  return true;
}

double Rms(const std::vector<float> &samples) {
  double sum = 0.0;
  for (float v : samples) sum += static_cast<double>(v) * v;
  return samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
}

}  // namespace zk::tool
