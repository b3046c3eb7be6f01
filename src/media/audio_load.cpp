// Whole-track audio loading: the audio stream read from its first sample to
// its last (media/audio_read.h), resampled to the host's rate and channel
// count, collected as interleaved floats in one buffer whose progress another
// thread may watch.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "frame/guard.h"
#include "media/audio_load.h"
#include "media/audio_read.h"

namespace zk::media {
namespace {

// out_bytes is a signed 32-bit count: samples beyond it cannot be handed over.
constexpr int64_t kMaxAudioBytes = INT32_MAX;
// Seconds assumed for a container that states no duration; the buffer grows
// from there.
constexpr int64_t kUnknownDurationSeconds = 10;
// The progress while a load runs stays below this; 1 means finished.
constexpr float kRunningProgressLimit = 0.9999f;

int OutputChannels(const zk_decoder *d) { return d->audio_layout == AV_CH_LAYOUT_MONO ? 1 : 2; }

// Largest multiple of one output frame (all channels) not above `bytes`.
int64_t WholeFrames(const zk_decoder *d, int64_t bytes) {
  const int64_t frame = 4 * OutputChannels(d);
  return bytes / frame * frame;
}

// Room for the whole seconds of the stated duration plus one.
int64_t EstimateCapacity(const zk_decoder *d) {
  int64_t duration = d->format->duration;
  int64_t seconds =
      duration == AV_NOPTS_VALUE || duration < 0 ? kUnknownDurationSeconds - 1 : duration / 1000000;
  // The product is taken in single precision, as a float sample count.
  float samples = static_cast<float>(seconds + 1) * static_cast<float>(d->audio_rate) *
                  static_cast<float>(OutputChannels(d));
  if (!(samples < 1e12f)) return WholeFrames(d, kMaxAudioBytes);
  return std::min(4 * static_cast<int64_t>(samples), WholeFrames(d, kMaxAudioBytes));
}

// The bytes the stream's own duration promises (the container's when the
// stream states none), at least one output frame.
int64_t ExpectedBytes(const zk_decoder *d) {
  const AVStream *stream = d->format->streams[d->audio_stream];
  double seconds = -1.0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  else if (d->format->duration != AV_NOPTS_VALUE && d->format->duration > 0)
    seconds = static_cast<double>(d->format->duration) / AV_TIME_BASE;
  else
    seconds = static_cast<double>(kUnknownDurationSeconds);
  const double bytes = seconds * d->audio_rate * 4.0 * OutputChannels(d);
  if (!(bytes >= 1.0)) return 4 * OutputChannels(d);
  return bytes < 9e18 ? static_cast<int64_t>(bytes) : INT64_MAX;
}

// Publishes the progress of a running load; a watcher never sees it fall.
void PublishProgress(zk_decoder *d) {
  const double written = d->audio_written.load(std::memory_order_relaxed);
  const float fraction = static_cast<float>(
      std::min<double>(written / static_cast<double>(d->audio_expected), kRunningProgressLimit));
  if (fraction > d->audio_progress.load(std::memory_order_relaxed))
    d->audio_progress.store(fraction, std::memory_order_relaxed);
}

// Makes room for `n` more bytes after those written, growing the block when
// the audio outlasts the estimate (up to `limit`). The bytes there is room
// for: fewer than `n` at the limit, -1 when there is no memory for more.
int64_t MakeRoom(zk_decoder *d, int64_t n, int64_t limit) {
  const int64_t written = d->audio_written.load(std::memory_order_relaxed);
  const int64_t end = std::min(written + n, limit);
  if (end > d->audio_allocated) {
    const int64_t grown =
        std::min(std::max(end, d->audio_allocated + d->audio_allocated / 2), limit);
    void *bigger = av_realloc(d->audio_data, static_cast<size_t>(grown));
    if (bigger == nullptr) {
      av_log(nullptr, AV_LOG_ERROR, "Could not grow the audio buffer to %lld bytes\n",
             static_cast<long long>(grown));
      return -1;
    }
    d->audio_data = static_cast<uint8_t *>(bigger);
    d->audio_allocated = grown;
  }
  return end - written;
}

// Counts `n` more bytes written; past the estimate the capacity follows them
// (the buffer's estimate is then the whole track).
void Wrote(zk_decoder *d, int64_t n) {
  const int64_t end = d->audio_written.load(std::memory_order_relaxed) + n;
  const int64_t capacity = d->audio_capacity.load(std::memory_order_relaxed);
  if (end > capacity) {
    av_log(nullptr, AV_LOG_VERBOSE, "audio decode extended %d : %d\n", static_cast<int>(end),
           static_cast<int>(capacity));
    d->audio_capacity.store(static_cast<int32_t>(end), std::memory_order_relaxed);
  }
  d->audio_written.store(static_cast<int32_t>(end), std::memory_order_relaxed);
  PublishProgress(d);
}

// Output frames read at a time.
constexpr int64_t kChunkFrames = 8192;

// Reads the rest of the track after the bytes a load can hand over, only to
// say how much of it is lost.
void ReportDropped(zk_decoder *d, AudioReader *reader, int64_t kept_frames) {
  std::vector<float> scratch(static_cast<size_t>(kChunkFrames * OutputChannels(d)));
  int64_t dropped = 0;
  for (;;) {
    const int64_t n = reader->Read(kept_frames + dropped, scratch.data(), kChunkFrames);
    if (n <= 0) break;
    dropped += n;
  }
  if (dropped == 0) return;
  const double rate = d->audio_rate;
  av_log(nullptr, AV_LOG_WARNING,
         "zk_load_audio: %.3f s of sound after %.3f s dropped (%.3f s in all): a load holds at "
         "most %lld bytes; zk_read_audio reads sound of any length\n",
         static_cast<double>(dropped) / rate, static_cast<double>(kept_frames) / rate,
         static_cast<double>(kept_frames + dropped) / rate,
         static_cast<long long>(WholeFrames(d, kMaxAudioBytes)));
}

}  // namespace

float *LoadAudio(zk_decoder *d, int32_t *out_bytes, int32_t sample_rate, int32_t channel_count) {
  *out_bytes = 0;
  ZK_FAIL_IF(d->audio_stream < 0, nullptr, AV_LOG_ERROR,
             "zk_load_audio: the input has no audio stream\n");
  ZK_FAIL_IF(sample_rate < kMinAudioRate, nullptr, AV_LOG_ERROR,
             "zk_load_audio: the output sample rate must be at least %d Hz, not %d\n",
             kMinAudioRate, sample_rate);
  // A second load replaces the first one's samples.
  av_freep(&d->audio_data);
  d->audio_allocated = 0;
  d->audio_offset = std::numeric_limits<double>::quiet_NaN();
  d->audio_written.store(0, std::memory_order_relaxed);
  d->audio_capacity.store(0, std::memory_order_relaxed);
  d->audio_progress.store(0.0f, std::memory_order_relaxed);

  d->audio_rate = sample_rate;
  d->audio_layout = channel_count == 1 ? AV_CH_LAYOUT_MONO : AV_CH_LAYOUT_STEREO;
  const int64_t capacity = EstimateCapacity(d);
  d->audio_data =
      static_cast<uint8_t *>(av_malloc(static_cast<size_t>(std::max<int64_t>(capacity, 1))));
  ZK_FAIL_IF(d->audio_data == nullptr, nullptr, AV_LOG_ERROR,
             "Could not allocate %lld bytes for the audio\n", static_cast<long long>(capacity));
  d->audio_allocated = capacity;
  d->audio_capacity.store(static_cast<int32_t>(capacity), std::memory_order_relaxed);
  d->audio_expected = ExpectedBytes(d);

  // The track is read from its first sample as the CLI decodes it, through
  // a demuxer of the load's own: the pictures' position is left alone. (An
  // input that cannot be opened twice is read through the record's demuxer,
  // rewound.)
  AudioReader reader(d);
  if (!reader.Prepare(sample_rate, channel_count, AudioReader::Source::kOwnOrShared,
                      "zk_load_audio"))
    return nullptr;
  const int64_t frame_bytes = 4 * OutputChannels(d);
  const int64_t limit = WholeFrames(d, kMaxAudioBytes);
  int64_t frames = 0;
  for (;;) {
    const int64_t room = MakeRoom(d, kChunkFrames * frame_bytes, limit);
    if (room < 0) break;
    if (room == 0) {
      ReportDropped(d, &reader, frames);
      break;
    }
    float *at = reinterpret_cast<float *>(d->audio_data + frames * frame_bytes);
    const int64_t n = reader.Read(frames, at, room / frame_bytes);
    if (n <= 0) break;
    frames += n;
    Wrote(d, n * frame_bytes);
  }
  *out_bytes = d->audio_written.load(std::memory_order_relaxed);
  // A track of no frame at all starts with the pictures; the first picture
  // is the first a decoder gives (a stream cut mid-GOP shows none before its
  // first key frame).
  d->audio_offset = reader.StartOffset();
  d->audio_progress.store(1.0f, std::memory_order_relaxed);
  return reinterpret_cast<float *>(d->audio_data);
}

float LoadedFraction(const zk_decoder *d) {
  return d->audio_progress.load(std::memory_order_relaxed);
}

double AudioStartOffset(zk_decoder *d) {
  if (d->audio_data != nullptr) return d->audio_offset;
  // The track a read placed.
  return d->audio_reader != nullptr ? d->audio_reader->KnownStartOffset()
                                    : std::numeric_limits<double>::quiet_NaN();
}

void FreeAudioData(zk_decoder *d) {
  av_freep(&d->audio_data);
  d->audio_allocated = 0;
  d->audio_offset = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace zk::media
