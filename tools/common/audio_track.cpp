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

// The file opened for its sound, and the sample rate of the audio stream it
// reads (see MediaFacts::Read); null with the reason in `error` (the
// library's, or that there is no audio stream) when either fails.
DecoderHandle OpenForSound(const std::string &path, int *rate, std::string *error) {
  DecoderInfo info;
  OpenFailure failure;
  // Audio-only files make the decoder warn that there is no video stream;
  // only errors matter here.
  DecoderHandle decoder = OpenQuietly(path, 1.0f, NeededStream::kAudio, &info, &failure);
  if (!decoder) {
    *error = failure == OpenFailure::kNoStream ? path + " has no audio stream" : zk_last_error();
    return decoder;
  }
  MediaFacts facts;
  const StreamFacts *audio = DescribeFile(path, &facts) ? facts.Read("audio") : nullptr;
  if (audio == nullptr) {
    *error = zk_last_error();
    decoder.reset();
    return decoder;
  }
  *rate = audio->sample_rate;
  return decoder;
}

}  // namespace

LoadedAudio LoadAudio(zk_decoder *decoder, int32_t rate, int32_t channels,
                      const char *progress_label) {
  LoadedAudio audio;
  audio.channels = channels;
  // The reason is taken on the thread that loads.
  auto load = [&] {
    audio.samples = zk_load_audio(decoder, &audio.bytes, rate, channels);
    if (audio.samples == nullptr) audio.reason = zk_last_error();
  };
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
  int rate = 0;
  DecoderHandle decoder = OpenForSound(path, &rate, error);
  if (!decoder) return false;
  const LoadedAudio audio = LoadAudio(decoder.get(), rate, 2);
  if (audio.samples == nullptr) {
    *error = audio.reason;
    return false;
  }
  if (audio.bytes <= 0) {
    *error = path + " has no sound in its audio stream";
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
    std::fprintf(stderr, "%s\n",
                 failure == OpenFailure::kNoStream ? (path + " has no audio stream").c_str()
                                                   : zk_last_error());
    return false;
  }
  // Stereo keeps the first channel apart (a mono track is loaded onto both).
  const LoadedAudio audio = LoadAudio(decoder.get(), sample_rate, 2);
  if (audio.samples == nullptr) {
    std::fprintf(stderr, "%s\n", audio.reason.c_str());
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
