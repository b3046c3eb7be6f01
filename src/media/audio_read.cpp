// Sound read by range through a demuxer and decoder of the reader's own.
//
// Positions. Input samples (at the decoder's rate) and output frames (at the
// host's) are counted from the track's first sample, which is the first
// sample the decoder gives when the file is read from its start. A reading
// from the start counts the samples as they come; after a seek, the first
// frame decoded is placed by its time stamp and the rest are counted from
// there.
//
// Exactness after a seek. The decoder is given warm_up_ samples before the
// first one kept, so that its state (overlap, bit reservoir, filters) is the
// one a reading from the start has there. The resampler is a polyphase filter
// of finite length: started on an input sample whose output position is
// whole (a multiple of in_rate / gcd), a margin of its filter's length before
// the first output frame asked for, it gives the same frames from there on.
#include "media/audio_read.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "frame/guard.h"
#include "media/decode_loop.h"
#include "media/frame_index.h"

namespace zk::media {
namespace {

// A read this many output seconds beyond the frames at hand decodes on
// rather than seeking.
constexpr int64_t kDecodeOnSeconds = 4;
// Seeks that landed too late before the reader decodes from the start.
constexpr int kSeekAttempts = 4;
// The place of a frame without a time stamp.
constexpr int64_t kUnplaced = INT64_MIN;
// Frames before the first one that the grid of coarse time stamps reaches
// back to (the priming a seek to the start gives again).
constexpr int64_t kGridReach = 64;

}  // namespace

void AudioReaderRelease::operator()(AudioReader *reader) const { delete reader; }

AudioReader::AudioReader(zk_decoder *decoder) : decoder_(decoder) {}

AudioReader::~AudioReader() {
  ReleaseInput();
  swr_free(&resampler_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  av_channel_layout_uninit(&in_layout_);
}

void AudioReader::ReleaseInput() {
  avcodec_free_context(&codec_);
  if (own_input_) avformat_close_input(&input_);
  input_ = nullptr;
  // The reading of the closed demuxer (its covers of damage) goes after it.
  reading_.reset();
}

bool AudioReader::PreparedFor(int32_t rate, int32_t channels) const {
  return input_ != nullptr && stream_ == decoder_->audio_stream && out_rate_ == rate &&
         out_channels_ == (channels == 1 ? 1 : 2);
}

InputRef AudioReader::Input() {
  return own_input_ ? InputRef{&input_, reading_.get(), stream_, &decoder_->cancel}
                    : InputOf(decoder_);
}

// A demuxer of the reader's own on the record's file, its streams those of
// the record's opening; null after logging why.
AVFormatContext *AudioReader::OpenDemuxer() const {
  const AVFormatContext *shared = decoder_->format;
  const AVStream *original = shared->streams[stream_];
  AVFormatContext *input = nullptr;
  const int ret = avformat_open_input(&input, shared->url, shared->iformat, nullptr);
  ZK_FAIL_IF_CAUSE(ret < 0, nullptr, AV_LOG_ERROR, Cause::FromAvError(ret).c_str(),
                   "cannot open %s again to read its sound\n", shared->url);
  // The streams are those of the record's opening when the header names
  // them all (most containers); the others are found by probing as there.
  if (input->nb_streams != shared->nb_streams) avformat_find_stream_info(input, nullptr);
  const bool same = static_cast<int>(input->nb_streams) > stream_ &&
                    input->streams[stream_]->codecpar->codec_id == original->codecpar->codec_id &&
                    av_cmp_q(input->streams[stream_]->time_base, original->time_base) == 0;
  if (!same) avformat_close_input(&input);
  ZK_FAIL_IF(!same, nullptr, AV_LOG_ERROR,
             "%s: the audio stream %d reads differently a second time\n", shared->url, stream_);
  return input;
}

// Opens the demuxer and the decoder from the start of the file.
bool AudioReader::OpenInput() {
  ReleaseInput();
  if (own_input_) {
    input_ = OpenDemuxer();
    if (input_ == nullptr) return false;
    // Every stream but the sound is passed over by the demuxer itself.
    for (unsigned i = 0; i < input_->nb_streams; ++i)
      if (static_cast<int>(i) != stream_) input_->streams[i]->discard = AVDISCARD_ALL;
    reading_.reset(new (std::nothrow) InputReading);
    ZK_FAIL_IF(reading_ == nullptr, false, AV_LOG_ERROR, "%s: no memory\n", call_);
    reading_->call = call_;
  } else {
    input_ = decoder_->format;
    // The record's demuxer goes back to the start (as far as it can).
    SeekInput(decoder_, stream_, 0, AVSEEK_FLAG_BACKWARD);
  }
  // The decoder as the record's opening makes it, from the same parameters.
  if (OpenStreamDecoder(decoder_->format, stream_, decoder_->threads, &codec_) < 0) return false;
  fresh_ = own_input_;
  return true;
}

bool AudioReader::Prepare(int32_t rate, int32_t channels, Source source, const char *call) {
  ReleaseInput();
  swr_free(&resampler_);
  configured_ = false;
  have_origin_ = false;
  positioned_ = false;
  failed_ = false;
  picture_time_ = std::numeric_limits<double>::quiet_NaN();
  call_ = call;
  stream_ = decoder_->audio_stream;
  out_rate_ = rate;
  out_channels_ = channels == 1 ? 1 : 2;
  if (packet_ == nullptr) packet_ = av_packet_alloc();
  if (frame_ == nullptr) frame_ = av_frame_alloc();
  resampler_ = swr_alloc();
  ZK_FAIL_IF(packet_ == nullptr || frame_ == nullptr || resampler_ == nullptr, false, AV_LOG_ERROR,
             "Could not allocate audio frame|packet|context\n");
  own_input_ = true;
  if (!OpenInput()) {
    if (source != Source::kOwnOrShared) return false;
    own_input_ = false;
    if (!OpenInput()) return false;
  }
  // The parameters of the record's opening, which probed the stream.
  frame_size_ = decoder_->format->streams[stream_]->codecpar->frame_size;
  return true;
}

double AudioReader::PictureTime() {
  if (!std::isnan(picture_time_)) return picture_time_;
  if (!own_input_) return picture_time_ = FirstPictureTime(decoder_);
  // Looked for through a demuxer of its own, closed again.
  AVFormatContext *input = OpenDemuxer();
  if (input == nullptr) return picture_time_;
  InputReading reading;
  reading.call = call_;
  AVPacket *packet = av_packet_alloc();
  picture_time_ = FirstPictureTime(
      decoder_, InputRef{&input, &reading, decoder_->video_stream, &decoder_->cancel}, packet);
  av_packet_free(&packet);
  avformat_close_input(&input);
  return picture_time_;
}

double AudioReader::StartOffset() {
  const double first = FirstSampleTime();
  return StartOffsetOf(std::isnan(first) ? 0.0 : first);
}

double AudioReader::KnownStartOffset() {
  const double first = KnownFirstSampleTime();
  return std::isnan(first) ? first : StartOffsetOf(first);
}

double AudioReader::StartOffsetOf(double first) {
  return decoder_->video_stream >= 0 ? first - PictureTime() : 0.0;
}

bool AudioReader::ConfigureResampler(const AVFrame *frame) {
  AVChannelLayout layout{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
  else
    av_channel_layout_copy(&layout, &frame->ch_layout);
  if (configured_ && in_rate_ == frame->sample_rate && in_format_ == frame->format &&
      av_channel_layout_compare(&layout, &in_layout_) == 0) {
    av_channel_layout_uninit(&layout);
    return true;
  }
  if (configured_)
    av_log(nullptr, AV_LOG_WARNING,
           "The audio changes from %d Hz to %d Hz or its sample format or channels mid-way\n",
           in_rate_, frame->sample_rate);
  av_channel_layout_uninit(&in_layout_);
  in_layout_ = layout;
  in_rate_ = frame->sample_rate;
  in_format_ = frame->format;
  AVChannelLayout out_layout{};
  av_channel_layout_from_mask(&out_layout,
                              out_channels_ == 1 ? AV_CH_LAYOUT_MONO : AV_CH_LAYOUT_STEREO);
  SwrContext *r = resampler_;
  av_opt_set_chlayout(r, "in_chlayout", &in_layout_, 0);
  av_opt_set_int(r, "in_sample_rate", in_rate_, 0);
  av_opt_set_sample_fmt(r, "in_sample_fmt", static_cast<AVSampleFormat>(in_format_), 0);
  av_opt_set_chlayout(r, "out_chlayout", &out_layout, 0);
  av_opt_set_int(r, "out_sample_rate", out_rate_, 0);
  av_opt_set_sample_fmt(r, "out_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
  av_channel_layout_uninit(&out_layout);
  const int ret = swr_init(r);
  ZK_FAIL_IF_CAUSE(ret < 0, false, AV_LOG_ERROR, Cause::FromAvError(ret).c_str(),
                   "Failed to initialize the resampling context\n");
  configured_ = true;
  // Decoder samples a seek gives before the first one kept: the stream's
  // own pre-roll (Opus states one) many times over, and at least sixteen of
  // its frames and a tenth of a second (the overlap of transform codecs; the
  // bit reservoir of MP3, which takes eight frames of a quiet VBR stream).
  const AVCodecParameters *parameters = decoder_->format->streams[stream_]->codecpar;
  warm_up_ = std::max<int64_t>({int64_t{8} * parameters->seek_preroll,
                                16 * std::max<int64_t>(frame_size_, 1024), in_rate_ / 10});
  const AVRational tb = input_->streams[stream_]->time_base;
  coarse_ = int64_t{1} * tb.num * in_rate_ > tb.den;
  return true;
}

// The input sample a frame starts at by its time stamp (negative before the
// track's first sample: priming a reading from the start drops), kUnplaced
// when it has none.
int64_t AudioReader::SampleOf(const AVFrame *frame) const {
  const int64_t ts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE || !timed_) return kUnplaced;
  const AVRational tb = input_->streams[stream_]->time_base;
  int64_t sample = av_rescale_q_rnd(ts - origin_ticks_, tb, AVRational{1, in_rate_},
                                    static_cast<AVRounding>(AV_ROUND_NEAR_INF));
  if (coarse_) {
    // Ticks longer than a sample (Matroska's milliseconds) place a frame
    // within a frame's length: every frame after the first lasts
    // frame_size_ samples, so it starts on that grid.
    const int64_t after_first = sample - first_frame_samples_;
    const int64_t frames =
        (after_first + frame_size_ / 2 + frame_size_ * kGridReach) / frame_size_ - kGridReach;
    sample = first_frame_samples_ + frames * frame_size_;
  }
  return sample;
}

// Starts a pass at the first sample of the track: a fresh demuxer and
// decoder, a resampler emptied.
bool AudioReader::Restart() {
  if ((!fresh_ || codec_ == nullptr) && !OpenInput()) {
    failed_ = true;
    return false;
  }
  if (configured_) swr_init(resampler_);
  next_input_ = 0;
  feed_from_ = 0;
  check_landing_ = false;
  landed_late_ = false;
  have_from_ = 0;
  buffered_ = 0;
  taken_ = 0;
  ended_ = false;
  positioned_ = true;
  return true;
}

// Positions the demuxer `preroll` input samples before `input_sample`, from
// which the resampler is fed; its first frame is output frame `out_frame`.
// Near the start of the track (or where the demuxer cannot seek) the pass
// starts at the track's first sample instead.
bool AudioReader::SeekBefore(int64_t input_sample, int64_t out_frame, int64_t preroll) {
  const AVRational tb = input_->streams[stream_]->time_base;
  const int64_t target =
      origin_ticks_ + av_rescale_q_rnd(input_sample - preroll, AVRational{1, in_rate_}, tb,
                                       static_cast<AVRounding>(AV_ROUND_DOWN));
  if (input_sample - preroll <= 0 || !own_input_ ||
      SeekInput(Input(), stream_, target, AVSEEK_FLAG_BACKWARD) < 0)
    return Restart();
  fresh_ = false;
  avcodec_flush_buffers(codec_);
  swr_init(resampler_);
  next_input_ = -1;
  feed_from_ = input_sample;
  check_landing_ = true;
  landing_limit_ = input_sample - preroll;
  landed_late_ = false;
  have_from_ = out_frame;
  buffered_ = 0;
  taken_ = 0;
  ended_ = false;
  positioned_ = true;
  return true;
}

bool AudioReader::Reposition(int64_t first) {
  attempts_ = 0;
  FirstSampleTime();
  if (failed_ || !have_origin_) return false;
  // The pass at hand reaches `first` by decoding on: always exact.
  const bool reachable = positioned_ && first >= have_from_;
  const bool seekable = configured_ && timed_ && own_input_ && !(coarse_ && frame_size_ <= 0);
  // The resampler starts on an input sample whose output frame is whole,
  // its filter's length (at the input rate) and more before `first`.
  const int64_t divisor = std::gcd(in_rate_, out_rate_);
  const int64_t in_period = divisor > 0 ? in_rate_ / divisor : 1;
  const int64_t out_period = divisor > 0 ? out_rate_ / divisor : 1;
  const int64_t margin =
      in_rate_ == out_rate_ ? 0 : 64 * std::max<int64_t>(1, (in_rate_ + out_rate_ - 1) / out_rate_);
  const int64_t needed =
      av_rescale_rnd(first, in_rate_, out_rate_, static_cast<AVRounding>(AV_ROUND_DOWN)) - margin;
  if (!seekable || needed - warm_up_ <= 0) return reachable || Restart();
  const int64_t start = needed / in_period * in_period;
  return SeekBefore(start, start / in_period * out_period, warm_up_);
}

double AudioReader::FirstSampleTime() {
  if (!have_origin_) {
    if (!positioned_ && !Restart()) return std::numeric_limits<double>::quiet_NaN();
    while (!have_origin_ && !ended_)
      if (!Produce()) break;
    // A track of no frame at all has no first sample; it cannot be placed.
    if (!have_origin_ && ended_) {
      have_origin_ = true;
      timed_ = false;
    }
  }
  return KnownFirstSampleTime();
}

double AudioReader::KnownFirstSampleTime() const {
  if (!have_origin_ || !timed_) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(origin_ticks_) * av_q2d(input_->streams[stream_]->time_base);
}

bool AudioReader::Resample(const uint8_t *const *planes, int count) {
  const int room = swr_get_out_samples(resampler_, count);
  if (room <= 0) return true;
  const size_t needed = static_cast<size_t>(buffered_ + room) * out_channels_;
  if (buffer_.size() < needed) buffer_.resize(needed);
  uint8_t *out = reinterpret_cast<uint8_t *>(buffer_.data() + buffered_ * out_channels_);
  const int got = swr_convert(resampler_, &out, room, const_cast<const uint8_t **>(planes), count);
  if (got < 0) {
    av_log(nullptr, AV_LOG_WARNING, "Error while converting the sound: frame skipped\n");
    return true;
  }
  buffered_ += got;
  return true;
}

// One decoded frame: the track's first sample placed, a seek's landing
// checked, the samples before the first one kept cut off, the rest
// resampled. False to stop decoding (a seek landed too late).
bool AudioReader::TakeFrame(AVFrame *frame) {
  if (!have_origin_) {
    have_origin_ = true;
    const int64_t ts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    timed_ = ts != AV_NOPTS_VALUE;
    origin_ticks_ = timed_ ? ts : 0;
    first_frame_samples_ = frame->nb_samples;
  } else if (frame_size_ <= 0 && next_input_ == first_frame_samples_ && feed_from_ == 0) {
    // A codec that states no frame size: the second frame's.
    frame_size_ = frame->nb_samples;
  }
  if (!ConfigureResampler(frame)) {
    failed_ = true;
    return false;
  }
  if (next_input_ < 0) {
    const int64_t at = SampleOf(frame);
    if (at == kUnplaced || (check_landing_ && at > landing_limit_)) {
      landed_late_ = true;
      return false;
    }
    check_landing_ = false;
    next_input_ = at;
  }
  const int64_t begin = next_input_;
  next_input_ += frame->nb_samples;
  if (next_input_ <= feed_from_) return true;
  const int skip = static_cast<int>(std::max<int64_t>(0, feed_from_ - begin));
  const int channels = frame->ch_layout.nb_channels;
  const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
  if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format))) {
    planes_.resize(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) planes_[c] = frame->extended_data[c] + skip * bytes;
  } else {
    planes_.resize(1);
    planes_[0] = frame->extended_data[0] + static_cast<size_t>(skip) * bytes * channels;
  }
  return Resample(planes_.data(), frame->nb_samples - skip);
}

// The frames the resampler still holds once the decoder has given its last.
bool AudioReader::Flush() {
  if (!configured_) return true;
  for (;;) {
    const int room = swr_get_out_samples(resampler_, 0);
    if (room <= 0) return true;
    const int64_t before = buffered_;
    if (!Resample(nullptr, 0)) return false;
    if (buffered_ == before) return true;
  }
}

// Decodes until the resampler gives frames or the sound ends.
bool AudioReader::Produce() {
  buffered_ = 0;
  taken_ = 0;
  auto on_frame = [this](AVFrame *frame) { return TakeFrame(frame); };
  while (buffered_ == 0 && !ended_) {
    if (failed_) return false;
    if (landed_late_) {
      // Another seek further back, the last attempts from the start.
      const bool again = ++attempts_ < kSeekAttempts;
      if (!(again ? SeekBefore(feed_from_, have_from_, warm_up_ << (2 * attempts_)) : Restart()))
        return false;
      continue;
    }
    // Reading goes on after damaged parts of the file.
    const int ret = ReadInput(Input(), packet_);
    fresh_ = false;
    if (ret < 0) {
      av_packet_unref(packet_);
      bool sent = false;
      SendPacket(codec_, frame_, "audio", nullptr, &sent, on_frame, AV_LOG_WARNING);
      if (landed_late_) continue;
      if (!Flush()) return false;
      ended_ = true;
      break;
    }
    if (packet_->stream_index == stream_) {
      bool sent = false;
      const int code =
          SendPacket(codec_, frame_, "audio", packet_, &sent, on_frame, AV_LOG_WARNING);
      if (!sent && !landed_late_) {
        char reason[64];
        av_strerror(code, reason, sizeof reason);
        av_log(nullptr, AV_LOG_WARNING,
               "Error while sending a packet to the audio decoder (%s): packet skipped\n", reason);
      }
    }
    av_packet_unref(packet_);
  }
  return true;
}

int64_t AudioReader::Read(int64_t first, float *out, int64_t frames) {
  const int64_t at_hand = buffered_ - taken_;
  const int64_t decode_on = kDecodeOnSeconds * out_rate_ + warm_up_;
  if (!positioned_ || first < have_from_ || first > have_from_ + at_hand + decode_on) {
    if (!Reposition(first)) return -1;
  }
  int64_t written = 0;
  while (written < frames) {
    const int64_t available = buffered_ - taken_;
    if (available == 0) {
      if (ended_) break;
      if (!Produce()) return -1;
      continue;
    }
    const int64_t wanted = first + written;
    if (wanted > have_from_) {
      const int64_t skip = std::min(available, wanted - have_from_);
      taken_ += skip;
      have_from_ += skip;
      continue;
    }
    const int64_t n = std::min(available, frames - written);
    std::memcpy(out + written * out_channels_, buffer_.data() + taken_ * out_channels_,
                static_cast<size_t>(n * out_channels_) * sizeof(float));
    taken_ += n;
    have_from_ += n;
    written += n;
  }
  return written;
}

int64_t ReadAudio(zk_decoder *d, double start, float *out, int64_t frames, int32_t sample_rate,
                  int32_t channel_count) {
  ZK_FAIL_IF(d->audio_stream < 0, -1, AV_LOG_ERROR,
             "zk_read_audio: the input has no audio stream\n");
  ZK_FAIL_IF(!(start >= 0.0), -1, AV_LOG_ERROR,
             "zk_read_audio: start must be 0 or more seconds, not %g\n", start);
  ZK_FAIL_IF(out == nullptr, -1, AV_LOG_ERROR, "zk_read_audio: the buffer is null\n");
  ZK_FAIL_IF(frames < 0, -1, AV_LOG_ERROR, "zk_read_audio: frames must be 0 or more, not %lld\n",
             static_cast<long long>(frames));
  ZK_FAIL_IF(sample_rate < kMinAudioRate, -1, AV_LOG_ERROR,
             "zk_read_audio: the output sample rate must be at least %d Hz, not %d\n",
             kMinAudioRate, sample_rate);
  ZK_FAIL_IF(channel_count != 1 && channel_count != 2, -1, AV_LOG_ERROR,
             "zk_read_audio: channel_count must be 1 or 2, not %d\n", channel_count);
  if (frames == 0) return 0;
  // Far beyond any sound (and beyond what the sample counts hold).
  const double position = std::floor(start * sample_rate + 0.5);
  if (!(position < 9.0e15)) return 0;
  if (d->audio_reader == nullptr || !d->audio_reader->PreparedFor(sample_rate, channel_count)) {
    d->audio_reader.reset(new (std::nothrow) AudioReader(d));
    ZK_FAIL_IF(d->audio_reader == nullptr, -1, AV_LOG_ERROR, "zk_read_audio: no memory\n");
    if (!d->audio_reader->Prepare(sample_rate, channel_count, AudioReader::Source::kOwn,
                                  "zk_read_audio")) {
      d->audio_reader.reset();
      return -1;
    }
  }
  const int64_t written = d->audio_reader->Read(static_cast<int64_t>(position), out, frames);
  // A reader that failed mid-way starts again at the next call.
  if (written < 0) d->audio_reader.reset();
  return written;
}

}  // namespace zk::media
