// A media file's whole audio track loaded by the library's decoder: as the
// loader hands it over, as interleaved stereo at the track's own rate, or as
// its first channel alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zk.hpp"

namespace zk::tool {

// The samples zk_load_audio returns: interleaved floats, owned by the decoder
// until `owner` releases them (keep the decoder alive as long as this).
struct LoadedAudio {
  const float *samples = nullptr;  // null when loading failed
  std::string reason;              // then the library's reason (zk_last_error)
  int32_t bytes = 0;
  int32_t channels = 0;
  AudioSamplesOwner owner;

  int64_t frames() const { return channels > 0 ? bytes / (int64_t{4} * channels) : 0; }
};

// Loads the whole track of an opened decoder, resampled to `rate` Hz in
// `channels` channels. With a `progress_label`, the load runs on a second
// thread while this one draws a progress bar so labelled (see ProgressBar).
LoadedAudio LoadAudio(zk_decoder *decoder, int32_t rate, int32_t channels,
                      const char *progress_label = nullptr);

// Loads the track of `path` as interleaved stereo floats at the track's own
// sample rate. Returns false and sets `error` on failure (the library's
// reason, or that the file has no sound).
bool LoadStereoAudio(const std::string &path, std::vector<float> *samples, int *sample_rate,
                     std::string *error);

// Loads the track resampled to `sample_rate` Hz and keeps its first channel.
// Returns false with the library's reason (or that there is no audio stream)
// on standard error when the file cannot be opened or loaded.
bool LoadFirstChannel(const std::string &path, int sample_rate, std::vector<float> *samples);

// Root mean square of the samples (0 for none).
double Rms(const std::vector<float> &samples);

}  // namespace zk::tool
