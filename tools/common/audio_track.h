// A media file's audio track through the library's decoder: read by range as
// the commands that stream it need it, or loaded whole (as the loader hands
// it over, as interleaved stereo at the track's own rate).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/media_facts.h"
#include "common/stderr_level.h"
#include "zk.hpp"

namespace zk::tool {

// Shows the library's warning-level lines while it lives (the tool shows
// errors alone otherwise): a load or a read of sound reports there what it
// drops or skips. The level in force before comes back afterwards.
class SoundWarnings {
 public:
  SoundWarnings() : level_(ZK_LOG_WARNING, StderrLevel::Bound::kAtLeast) {}

 private:
  StderrLevel level_;
};

// The sound of a decoder's audio stream read by range (zk_read_audio) at
// `rate` Hz in `channels` channels, by frames of the track (frame 0 is its
// first sample): silence before the track and after its end. Memory stays
// that of one request, whatever the length of the file.
class SoundReader {
 public:
  SoundReader(zk_decoder *decoder, int32_t rate, int32_t channels);

  // Fills `out` with `count` frames from track frame `first` on (negative:
  // before the track). False once a read failed (the library's line says
  // why): the track ends there, the frames not read are silence.
  bool Fill(int64_t first, float *out, int64_t count);
  // The frames read, at most `count` from `first` (0 and on), into `out`:
  // fewer at the end of the track, -1 after a failed read.
  int64_t Read(int64_t first, float *out, int64_t count);
  // Whether the track is known to end at or before frame `frame`.
  bool EndsBy(int64_t frame) const { return end_ >= 0 && frame >= end_; }
  // The frame after the track's last, -1 while no read has met it.
  int64_t end() const { return end_; }
  // Where the track starts relative to the first picture, in seconds
  // (zk_audio_start_offset once a read placed it; 0 without pictures); NaN
  // when it cannot be read.
  double StartOffset();
  bool failed() const { return failed_; }

 private:
  zk_decoder *decoder_;
  int32_t rate_, channels_;
  int64_t end_ = -1;
  bool read_ = false, failed_ = false;
};

// Where frame 0 of the track lies from the start of the file, in seconds:
// the first picture's time plus the track's offset from it
// (zk_audio_start_offset), or, without pictures, the sound's stated start.
// NaN when the sound cannot be read.
double TrackStart(SoundReader *sound, const MediaClock &clock);

// The first channel of `count` frames of the track of the file `decoder`
// reads, from `at` seconds after the start of the file, resampled to `rate`
// Hz: fewer at the end of the sound. False with a reason on standard error
// ("zk COMMAND: ...") when the sound cannot be read there.
bool ReadFirstChannel(const char *command, const std::string &path, zk_decoder *decoder,
                      const MediaClock &clock, double at, int32_t rate, int64_t count,
                      std::vector<float> *samples);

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

// Root mean square of the samples (0 for none).
double Rms(const std::vector<float> &samples);

}  // namespace zk::tool
