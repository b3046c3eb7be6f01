/*
 * Gathers pushed sound into frames of a fixed size, runs them through an FFmpeg graph and hands
 * the stretched sound out at whatever pace the caller asks. Create checks the arguments and builds
 * the graph as a source, the atempo stages and a sink. Push fills a staging buffer that Feed
 * empties into the source, and Pull copies from the sink's current frame, fetching another when
 * that one is used up. A null push sends the remainder and closes the input, after which only Pull
 * still has work. An error from the filter marks the object failed for good, while a refused
 * argument leaves it usable.
 */
#include "media/audio_tempo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include "frame/failure.h"
#include "media/filter_library.h"

namespace zk::media {
namespace {

// The frames of one frame sent to the filter: the pieces a caller pushes are
// gathered to this size, so the output does not depend on how the sound was
// cut.
constexpr int64_t kChunkFrames = 4096;

}  // namespace

// Splits the tempo 1 / factor into stages: a factor of 0.2 is a tempo of 5, which gives 2, 2 and
// 1.25. The factor must be finite and above 0, which Create checks first; at 0 the tempo would be
// infinite and the halving loop would never end.
std::string TempoChain(double factor) {
  double tempo = 1 / factor;
  std::string chain;
  auto add = [&chain](double stage) {
    char text[48];
    std::snprintf(text, sizeof text, "%satempo=%.9g", chain.empty() ? "" : ",", stage);
    chain += text;
  };
  while (tempo < 0.5) {
    add(0.5);
    tempo /= 0.5;
  }
  while (tempo > 2) {
    add(2);
    tempo /= 2;
  }
  add(tempo);
  return chain;
}

std::unique_ptr<Tempo> Tempo::Create(int32_t sample_rate, int32_t channels, double factor) {
  ZK_FAIL_IF(sample_rate < 1, nullptr, kNoLog, "sample_rate %d is below 1", sample_rate);
  ZK_FAIL_IF(channels < 1 || channels > 64, nullptr, kNoLog, "channels %d is not from 1 to 64",
             channels);
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  ZK_FAIL_IF(!(factor >= kMinTempoFactor && factor <= kMaxTempoFactor), nullptr, kNoLog,
             "factor %g is not a number from %g to %g", factor, kMinTempoFactor, kMaxTempoFactor);
  std::string why;
  const FilterLibrary *f = Filters(&why);
  ZK_FAIL_IF(f == nullptr, nullptr, kNoLog, "FFmpeg's filter library cannot be used: %s",
             why.c_str());
  // Owned from here on, so each early return below frees the partly built graph through the
  // destructor.
  std::unique_ptr<Tempo> tempo(new Tempo());
  tempo->sample_rate_ = sample_rate;
  tempo->channels_ = channels;
  tempo->staged_.resize(static_cast<size_t>(kChunkFrames * channels));
  tempo->graph_ = f->graph_alloc();
  ZK_FAIL_IF(tempo->graph_ == nullptr, nullptr, kNoLog, "out of memory");

  AVChannelLayout layout;
  av_channel_layout_default(&layout, channels);
  char layout_name[64] = {};
  av_channel_layout_describe(&layout, layout_name, sizeof layout_name);
  av_channel_layout_uninit(&layout);
  // With a time base of one sample, Feed can use its running frame count as the time stamp.
  char source_args[160];
  std::snprintf(source_args, sizeof source_args,
                "time_base=1/%d:sample_rate=%d:sample_fmt=flt:channel_layout=%s", sample_rate,
                sample_rate, layout_name);
  int code = f->graph_create_filter(&tempo->source_, f->get_by_name("abuffer"), "in", source_args,
                                    nullptr, tempo->graph_);
  if (code >= 0)
    code = f->graph_create_filter(&tempo->sink_, f->get_by_name("abuffersink"), "out", nullptr,
                                  nullptr, tempo->graph_);
  ZK_FAIL_IF_CAUSE(code < 0, nullptr, kNoLog, Cause::FromAvError(code).c_str(),
                   "no buffer filters for %d channels at %d Hz", channels, sample_rate);
  // The closing aformat keeps the sink on interleaved float, which Pull copies straight from
  // data[0].
  const std::string chain = TempoChain(factor) + ",aformat=sample_fmts=flt";
  AVFilterInOut *inputs = f->inout_alloc(), *outputs = f->inout_alloc();
  // Stands as the error if either list could not be allocated.
  code = AVERROR(ENOMEM);
  if (inputs != nullptr && outputs != nullptr) {
    // The lists are named from the outside: the source's open output feeds the chain's input, and
    // the chain's output goes to the sink. The names are av_strdup copies because freeing the
    // lists frees them.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = tempo->source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = tempo->sink_;
    code = f->graph_parse_ptr(tempo->graph_, chain.c_str(), &inputs, &outputs, nullptr);
  }
  f->inout_free(&inputs);
  f->inout_free(&outputs);
  if (code >= 0) code = f->graph_config(tempo->graph_, nullptr);
  ZK_FAIL_IF_CAUSE(code < 0, nullptr, kNoLog, Cause::FromAvError(code).c_str(),
                   "the filter \"%s\" cannot be set up", chain.c_str());
  tempo->ready_ = av_frame_alloc();
  ZK_FAIL_IF(tempo->ready_ == nullptr, nullptr, kNoLog, "out of memory");
  return tempo;
}

Tempo::~Tempo() {
  av_frame_free(&ready_);
  // A graph exists only once the filter library was loaded.
  if (graph_ != nullptr) Filters()->graph_free(&graph_);
}

// Returns false so that Feed can pass it on as its own result.
bool Tempo::Broken() {
  failed_ = true;
  return false;
}

// An empty stage counts as success, so an end that falls right on a chunk border sends no empty
// frame.
bool Tempo::Feed() {
  if (staged_frames_ == 0) return true;
  AVFrame *frame = av_frame_alloc();
  ZK_FAIL_IF(frame == nullptr, Broken(), kNoLog, "out of memory");
  frame->format = AV_SAMPLE_FMT_FLT;
  frame->sample_rate = sample_rate_;
  frame->nb_samples = static_cast<int>(staged_frames_);
  av_channel_layout_default(&frame->ch_layout, channels_);
  int code = av_frame_get_buffer(frame, 0);
  if (code >= 0) {
    std::memcpy(frame->data[0], staged_.data(),
                sizeof(float) * static_cast<size_t>(staged_frames_ * channels_));
    frame->pts = fed_frames_;
    // Without flags the source takes over the frame's data on success; freeing the frame
    // afterwards is right in either case.
    code = Filters()->buffersrc_add_frame_flags(source_, frame, 0);
  }
  av_frame_free(&frame);
  ZK_FAIL_IF_CAUSE(code < 0, Broken(), kNoLog, Cause::FromAvError(code).c_str(),
                   "the filter refused %lld frames", static_cast<long long>(staged_frames_));
  fed_frames_ += staged_frames_;
  staged_frames_ = 0;
  return true;
}

int32_t Tempo::Push(const float *in, int64_t frames) {
  ZK_FAIL_IF(failed_, -1, kNoLog, "the stretcher failed before");
  ZK_FAIL_IF(ended_, -1, kNoLog, "the end was pushed already");
  ZK_FAIL_IF(frames < 0, -1, kNoLog, "frames %lld is negative", static_cast<long long>(frames));
  if (in == nullptr) {
    ZK_FAIL_IF(frames != 0, -1, kNoLog, "in is null with frames %lld (the end takes 0)",
               static_cast<long long>(frames));
    // The partial chunk has to go in before the end mark, since the source takes nothing after it.
    if (!Feed()) return -1;
    const int code = Filters()->buffersrc_add_frame_flags(source_, nullptr, 0);
    ZK_FAIL_IF_CAUSE(code < 0, (Broken(), -1), kNoLog, Cause::FromAvError(code).c_str(),
                     "the filter cannot be flushed");
    ended_ = true;
    return 1;
  }
  int64_t done = 0;
  while (done < frames) {
    // Pushing 10000 frames onto an empty stage sends two chunks of 4096 and keeps 1808. A full
    // stage is sent at once, so there is room here and n is at least 1.
    const int64_t n = std::min(kChunkFrames - staged_frames_, frames - done);
    std::memcpy(staged_.data() + staged_frames_ * channels_, in + done * channels_,
                sizeof(float) * static_cast<size_t>(n * channels_));
    staged_frames_ += n;
    done += n;
    if (staged_frames_ == kChunkFrames && !Feed()) return -1;
  }
  return 1;
}

int64_t Tempo::Pull(float *out, int64_t capacity) {
  ZK_FAIL_IF(failed_, -1, kNoLog, "the stretcher failed before");
  ZK_FAIL_IF(capacity < 0, -1, kNoLog, "capacity %lld is negative",
             static_cast<long long>(capacity));
  ZK_FAIL_IF(out == nullptr && capacity > 0, -1, kNoLog, "out is null");
  int64_t written = 0;
  while (written < capacity) {
    // A frame larger than the room left stays in ready_ for the next call: of 1000 frames, a
    // capacity of 600 takes 600 and leaves 400.
    if (ready_taken_ < ready_->nb_samples) {
      const int64_t n = std::min<int64_t>(ready_->nb_samples - ready_taken_, capacity - written);
      const float *data = reinterpret_cast<const float *>(ready_->data[0]);
      std::memcpy(out + written * channels_, data + ready_taken_ * channels_,
                  sizeof(float) * static_cast<size_t>(n * channels_));
      ready_taken_ += n;
      written += n;
      continue;
    }
    if (drained_) break;
    // Unref also sets nb_samples to 0, so if the sink has nothing, the next call finds no old
    // samples to copy.
    av_frame_unref(ready_);
    ready_taken_ = 0;
    const int code = Filters()->buffersink_get_frame(sink_, ready_);
    // The filter needs more input first; a short count or 0 here is not the end of the sound.
    if (code == AVERROR(EAGAIN)) break;
    if (code == AVERROR_EOF) {
      drained_ = true;
      break;
    }
    ZK_FAIL_IF_CAUSE(code < 0, (Broken(), -1), kNoLog, Cause::FromAvError(code).c_str(),
                     "the filter failed");
  }
  return written;
}

}  // namespace zk::media
