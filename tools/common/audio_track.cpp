#include "common/audio_track.h"

#include <algorithm>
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

SoundReader::SoundReader(zk_decoder *decoder, int32_t rate, int32_t channels)
    : decoder_(decoder), rate_(rate), channels_(channels) {}

int64_t SoundReader::Read(int64_t first, float *out, int64_t count) {
  if (EndsBy(first)) return failed_ ? -1 : 0;
  read_ = true;
  SoundWarnings warnings;
  // Frame `first` at first / rate seconds: the call rounds back to it.
  const int64_t got =
      zk_read_audio(decoder_, static_cast<double>(first) / rate_, out, count, rate_, channels_);
  if (got < 0) {
    // The track ends where it could not be read.
    failed_ = true;
    end_ = first;
    return -1;
  }
  if (got < count) end_ = first + got;
  return got;
}

bool SoundReader::Fill(int64_t first, float *out, int64_t count) {
  const int64_t before = std::min(count, std::max<int64_t>(0, -first));
  std::fill(out, out + before * channels_, 0.0f);
  int64_t got = 0;
  if (before < count)
    got = std::max<int64_t>(0, Read(first + before, out + before * channels_, count - before));
  std::fill(out + (before + got) * channels_, out + count * channels_, 0.0f);
  return !failed_;
}

double SoundReader::StartOffset() {
  if (!read_) {
    std::vector<float> frame(static_cast<size_t>(channels_));
    if (Read(0, frame.data(), 1) < 0) return std::nan("");
  }
  return zk_audio_start_offset(decoder_);
}

double TrackStart(SoundReader *sound, const MediaClock &clock) {
  if (!clock.has_video) return clock.audio_start;
  return clock.video_start - clock.start + sound->StartOffset();
}

bool ReadFirstChannel(const char *command, const std::string &path, zk_decoder *decoder,
                      const MediaClock &clock, double at, int32_t rate, int64_t count,
                      std::vector<float> *samples) {
  // Stereo keeps the first channel apart (a mono track is read onto both).
  SoundReader sound(decoder, rate, 2);
  const double start = TrackStart(&sound, clock);
  if (std::isnan(start)) {
    std::fprintf(stderr, "zk %s: the sound of %s cannot be read\n", command, path.c_str());
    return false;
  }
  if (at < start - 0.5 / rate) {
    std::fprintf(
        stderr,
        "zk %s: the sound of %s starts at %.3f s from the start of the file, after %.3f s\n",
        command, path.c_str(), start, at);
    return false;
  }
  std::vector<float> frames(static_cast<size_t>(2 * count));
  const int64_t got = sound.Read(std::llround((at - start) * rate), frames.data(), count);
  if (got < 0) {
    std::fprintf(stderr, "zk %s: reading the sound of %s at %.3f s failed\n", command, path.c_str(),
                 at);
    return false;
  }
  samples->resize(static_cast<size_t>(got));
  for (int64_t i = 0; i < got; ++i) (*samples)[i] = frames[2 * i];
  return true;
}

LoadedAudio LoadAudio(zk_decoder *decoder, int32_t rate, int32_t channels,
                      const char *progress_label) {
  LoadedAudio audio;
  audio.channels = channels;
  SoundWarnings warnings;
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

double Rms(const std::vector<float> &samples) {
  double sum = 0.0;
  for (float v : samples) sum += static_cast<double>(v) * v;
  return samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
}

}  // namespace zk::tool
