// Whole-track audio loading: decode every audio packet of the input, resample
// to the host's rate and channel count and collect interleaved floats in one
// buffer whose progress another thread may watch.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "frame/guard.h"
#include "media/audio_load.h"
#include "media/decode_loop.h"
#include "media/frame_index.h"
#include "media/packet_reader.h"

namespace zk::media {
namespace {

// out_bytes is a signed 32-bit count: samples beyond it cannot be handed over.
constexpr int64_t kMaxAudioBytes = INT32_MAX;
// Seconds assumed for a container that states no duration; the buffer grows
// from there.
constexpr int64_t kUnknownDurationSeconds = 10;
// The lowest output rate: the resampler's filter spans 32 output samples and
// gives nothing at all for a track shorter than that, so below this rate
// whole seconds of sound would vanish.
constexpr int32_t kMinOutputRate = 1000;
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

// Seconds of a time stamp of the audio stream, or NaN when it has none.
double AudioSeconds(const zk_decoder *d, int64_t ts) {
  if (ts == AV_NOPTS_VALUE) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(ts) * av_q2d(d->format->streams[d->audio_stream]->time_base);
}

void ReleaseConverted(zk_decoder *d) {
  if (d->converted == nullptr) return;
  av_freep(&d->converted[0]);
  av_freep(&d->converted);
}

// Releases the load's working state on every way out of a load.
struct LoadStateRelease {
  zk_decoder *d;
  ~LoadStateRelease() { ReleaseLoadState(d); }
};

// Appends `n` bytes of samples, growing the buffer when the audio outlasts the
// estimate. False when the load must stop (no memory for more).
bool Append(zk_decoder *d, const uint8_t *samples, int64_t n) {
  const int64_t written = d->audio_written.load(std::memory_order_relaxed);
  const int64_t capacity = d->audio_capacity.load(std::memory_order_relaxed);
  int64_t end = written + n;
  if (end > capacity)
    av_log(nullptr, AV_LOG_VERBOSE, "audio decode extended %d : %d\n",
           static_cast<int>(std::min(end, kMaxAudioBytes)), static_cast<int>(capacity));
  const int64_t limit = WholeFrames(d, kMaxAudioBytes);
  if (end > limit) {
    if (written < limit)
      av_log(nullptr, AV_LOG_WARNING, "Audio beyond %lld bytes is dropped\n",
             static_cast<long long>(limit));
    end = limit;
    n = end - written;
    if (n <= 0) return true;
  }
  if (end > d->audio_allocated) {
    int64_t grown = std::min(std::max(end, d->audio_allocated + d->audio_allocated / 2), limit);
    void *bigger = av_realloc(d->audio_data, static_cast<size_t>(grown));
    if (bigger == nullptr) {
      av_log(nullptr, AV_LOG_ERROR, "Could not grow the audio buffer to %lld bytes\n",
             static_cast<long long>(grown));
      return false;
    }
    d->audio_data = static_cast<uint8_t *>(bigger);
    d->audio_allocated = grown;
  }
  std::memcpy(d->audio_data + written, samples, static_cast<size_t>(n));
  // Past the estimate the capacity follows the bytes written (the buffer's
  // estimate is then the whole track).
  if (end > capacity) d->audio_capacity.store(static_cast<int32_t>(end), std::memory_order_relaxed);
  d->audio_written.store(static_cast<int32_t>(end), std::memory_order_relaxed);
  return true;
}

// Resamples one frame into `converted`; the byte count or a negative code.
int convert_audio_frame(zk_decoder *d, const AVFrame *frame, int in_rate) {
  const int channels = OutputChannels(d);
  int64_t max = av_rescale_rnd(frame->nb_samples, d->audio_rate, in_rate, AV_ROUND_UP);
  int line_size = 0;
  int ret = av_samples_alloc_array_and_samples(&d->converted, &line_size, channels,
                                               static_cast<int>(max), AV_SAMPLE_FMT_FLT, 0);
  if (ret < 0) {
    av_log(nullptr, AV_LOG_ERROR, "Could not allocate destination samples\n");
    return ret;
  }
  int64_t n = av_rescale_rnd(swr_get_delay(d->resampler, in_rate) + frame->nb_samples,
                             d->audio_rate, in_rate, AV_ROUND_UP);
  if (n > max) {
    av_freep(&d->converted[0]);
    ret = av_samples_alloc(d->converted, &line_size, channels, static_cast<int>(n),
                           AV_SAMPLE_FMT_FLT, 1);
    if (ret < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Could not alloc samples\n");
      return ret;
    }
  }
  int got = swr_convert(d->resampler, d->converted, static_cast<int>(n),
                        const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
  if (got < 0) {
    av_log(nullptr, AV_LOG_ERROR, "Error while converting\n");
    return got;
  }
  // At low output rates most frames give no sample yet: the resampler keeps
  // them until it has enough input.
  if (got == 0) return 0;
  int size = av_samples_get_buffer_size(&line_size, channels, got, AV_SAMPLE_FMT_FLT, 1);
  if (size < 0) {
    av_log(nullptr, AV_LOG_ERROR, "Could not get sample buffer size\n");
    return -1;
  }
  return size;
}

// Decodes the current packet (or drains the decoder at the end of stream)
// and appends the resampled frames. A damaged packet is skipped with one
// warning and reading goes on. Negative: stop reading (no memory).
int decode_audio_packet(zk_decoder *d, bool end_of_stream, double *first_time) {
  AVPacket *packet = d->audio_packet;
  if (!end_of_stream && packet->stream_index != d->audio_stream) return 0;
  AVCodecContext *c = d->audio_codec;
  int stopped = 0;
  auto on_frame = [&](AVFrame *frame) {
    // The loaded track starts where its first decoded frame lies (the
    // decoder has already dropped the encoder's priming samples).
    if (std::isnan(*first_time)) {
      *first_time =
          AudioSeconds(d, frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp);
      if (std::isnan(*first_time)) *first_time = 0.0;
    }
    int n = convert_audio_frame(d, frame, c->sample_rate);
    bool go_on = n <= 0 || Append(d, d->converted[0], n);
    ReleaseConverted(d);
    PublishProgress(d);
    // A frame that cannot be resampled is skipped; no memory for more samples
    // ends the load.
    if (!go_on) stopped = AVERROR(ENOMEM);
    return go_on;
  };
  bool sent = false;
  const int ret = SendPacket(c, d->audio_frame, "audio", end_of_stream ? nullptr : packet, &sent,
                             on_frame, AV_LOG_WARNING);
  if (stopped < 0) return stopped;
  if (!sent && !end_of_stream) {
    char reason[64];
    av_strerror(ret, reason, sizeof reason);
    av_log(nullptr, AV_LOG_WARNING,
           "Error while sending a packet to the audio decoder (%s): packet skipped\n", reason);
  }
  // A decoding error (logged as a warning) lost that packet's samples only.
  return 0;
}

// The samples the resampler still holds once the input has ended.
void FlushResampler(zk_decoder *d) {
  const int in_rate = d->audio_codec->sample_rate;
  if (swr_get_delay(d->resampler, in_rate) <= 0) return;
  int line_size = 0;
  int64_t n =
      av_rescale_rnd(swr_get_delay(d->resampler, in_rate), d->audio_rate, in_rate, AV_ROUND_UP) +
      16;
  if (av_samples_alloc_array_and_samples(&d->converted, &line_size, OutputChannels(d),
                                         static_cast<int>(n), AV_SAMPLE_FMT_FLT, 0) < 0)
    return;
  int got = swr_convert(d->resampler, d->converted, static_cast<int>(n), nullptr, 0);
  if (got > 0) Append(d, d->converted[0], static_cast<int64_t>(got) * 4 * OutputChannels(d));
  ReleaseConverted(d);
}

bool ConfigureResampler(zk_decoder *d, int channel_count) {
  const AVCodecContext *c = d->audio_codec;
  AVChannelLayout in_layout{};
  if (c->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in_layout, c->ch_layout.nb_channels);
  else
    av_channel_layout_copy(&in_layout, &c->ch_layout);
  AVChannelLayout out_layout{};
  av_channel_layout_from_mask(&out_layout, d->audio_layout);
  (void)channel_count;  // any count other than 1 gets the stereo layout
  SwrContext *r = d->resampler;
  av_opt_set_chlayout(r, "in_chlayout", &in_layout, 0);
  av_opt_set_int(r, "in_sample_rate", c->sample_rate, 0);
  av_opt_set_sample_fmt(r, "in_sample_fmt", c->sample_fmt, 0);
  av_opt_set_chlayout(r, "out_chlayout", &out_layout, 0);
  av_opt_set_int(r, "out_sample_rate", d->audio_rate, 0);
  av_opt_set_sample_fmt(r, "out_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
  av_channel_layout_uninit(&in_layout);
  av_channel_layout_uninit(&out_layout);
  return swr_init(r) >= 0;
}

}  // namespace

float *LoadAudio(zk_decoder *d, int32_t *out_bytes, int32_t sample_rate, int32_t channel_count) {
  *out_bytes = 0;
  ZK_FAIL_IF(d->audio_stream < 0, nullptr, AV_LOG_ERROR,
             "zk_load_audio: the input has no audio stream\n");
  ZK_FAIL_IF(sample_rate < kMinOutputRate, nullptr, AV_LOG_ERROR,
             "zk_load_audio: the output sample rate must be at least %d Hz, not %d\n",
             kMinOutputRate, sample_rate);
  // A second load replaces the first one's samples.
  av_freep(&d->audio_data);
  d->audio_allocated = 0;
  d->audio_offset = std::numeric_limits<double>::quiet_NaN();
  d->audio_written.store(0, std::memory_order_relaxed);
  d->audio_capacity.store(0, std::memory_order_relaxed);
  d->audio_progress.store(0.0f, std::memory_order_relaxed);
  ReleaseLoadState(d);

  // From here on every return releases the load's working state.
  LoadStateRelease release_state{d};
  d->audio_packet = av_packet_alloc();
  d->audio_frame = av_frame_alloc();
  d->resampler = swr_alloc();
  ZK_FAIL_IF(d->audio_packet == nullptr || d->audio_frame == nullptr || d->resampler == nullptr,
             nullptr, AV_LOG_ERROR, "Could not allocate audio frame|packet|context\n");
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

  ZK_FAIL_IF(!ConfigureResampler(d, channel_count), nullptr, AV_LOG_ERROR,
             "Failed to initialize the resampling context\n");
  // Rewind the audio stream; the read position ends at the end of the file.
  // Reading resumes after damaged parts of the file.
  ReadingFor reading(d, "zk_load_audio");
  SeekInput(d, d->audio_stream, 0, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(d->audio_codec);
  double first_time = std::numeric_limits<double>::quiet_NaN();
  ReadInputPackets(d, d->audio_packet, [&](const AVPacket *) {
    return decode_audio_packet(d, false, &first_time) >= 0;
  });
  decode_audio_packet(d, true, &first_time);
  FlushResampler(d);
  *out_bytes = d->audio_written.load(std::memory_order_relaxed);
  // A track of no frame at all starts with the pictures.
  const double start = std::isnan(first_time) ? 0.0 : first_time;
  // Measured from the first picture a decoder gives (a stream cut mid-GOP
  // shows none before its first key frame).
  d->audio_offset = d->video_stream >= 0 ? start - FirstPictureTime(d) : 0.0;
  d->audio_progress.store(1.0f, std::memory_order_relaxed);
  return reinterpret_cast<float *>(d->audio_data);
}

float LoadedFraction(const zk_decoder *d) {
  return d->audio_progress.load(std::memory_order_relaxed);
}

double AudioStartOffset(const zk_decoder *d) {
  return d->audio_data != nullptr ? d->audio_offset : std::numeric_limits<double>::quiet_NaN();
}

void FreeAudioData(zk_decoder *d) {
  av_freep(&d->audio_data);
  d->audio_allocated = 0;
  d->audio_offset = std::numeric_limits<double>::quiet_NaN();
}

void ReleaseLoadState(zk_decoder *d) {
  swr_free(&d->resampler);
  av_packet_free(&d->audio_packet);
  av_frame_free(&d->audio_frame);
  ReleaseConverted(d);
}

}  // namespace zk::media
