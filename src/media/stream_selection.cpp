// Choosing other streams on an open decoder: the new stream's decoder is
// opened before anything of the old choice is let go, so that a refusal
// leaves the handle as it was; afterwards the handle starts again as after
// opening.
#include "media/stream_selection.h"

#include <memory>

#include "frame/guard.h"
#include "media/audio_load.h"
#include "media/frame_index.h"
#include "media/picture_output.h"
#include "zk.h"

namespace zk::media {
namespace {

struct CodecFree {
  void operator()(AVCodecContext *codec) const { avcodec_free_context(&codec); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

// Why stream `index` cannot be chosen as `type`; null when it can.
const char *Refusal(const AVFormatContext *format, int32_t index, AVMediaType type) {
  if (index < 0 || static_cast<unsigned>(index) >= format->nb_streams) return "is out of range";
  const AVStream *stream = format->streams[index];
  if (stream->codecpar->codec_type != type) return "is of another type";
  if (type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
    return "is an attached picture";
  return nullptr;
}

bool Check(const zk_decoder *d, int32_t index, AVMediaType type) {
  if (index == ZK_STREAM_NONE) return true;
  const char *why = Refusal(d->format, index, type);
  ZK_FAIL_IF(why != nullptr, false, AV_LOG_ERROR,
             "zk_select_streams: %s stream %d %s (the file has %u streams)\n",
             av_get_media_type_string(type), index, why, d->format->nb_streams);
  return true;
}

// The new stream's decoder, or null after logging why.
CodecPtr OpenChosen(const zk_decoder *d, int32_t index) {
  AVCodecContext *codec = nullptr;
  const int ret = OpenStreamDecoder(d->format, index, d->threads, &codec);
  CodecPtr owned(codec);
  return ret < 0 ? nullptr : std::move(owned);
}

// Puts the new video stream in place: its decoder, times, picture size (the
// opening's factor, snapped as there) and conversion, in the layout and
// filter in force. False (the old stream in place again) after logging why.
bool SwitchVideo(zk_decoder *d, int32_t index, CodecPtr *codec) {
  AVCodecContext *old_codec = d->video_codec;
  const int32_t old_stream = d->video_stream;
  const Conversion old_conversion = d->conversion;
  const bool old_have_picture = d->have_picture;
  d->video_codec = codec->get();
  d->video_stream = index;
  d->conversion = ConversionFor(d->video_codec);
  d->have_picture = false;
  int32_t width = 0;
  int32_t height = 0;
  const bool sized = PictureSize(d, &width, &height);
  if (!sized || !ChangeOutput(d, width, height, d->out_format, d->out_filter)) {
    d->video_codec = old_codec;
    d->video_stream = old_stream;
    d->conversion = old_conversion;
    d->have_picture = old_have_picture;
    return false;
  }
  codec->release();
  // The output kept from before was made for the old stream.
  DropKeptOutput(d);
  // The frame held for the old stream's picture goes back to its decoder.
  av_frame_unref(d->last_frame);
  avcodec_free_context(&old_codec);
  const AVStream *stream = d->format->streams[index];
  d->time_base = av_q2d(stream->time_base);
  d->frame_rate = FrameRateOf(stream);
  FreeFrameIndex(d);
  d->index_progress.store(0.0f, std::memory_order_relaxed);
  // Whether its frames have time stamps is learnt from the new stream's.
  d->untimed = false;
  return true;
}

}  // namespace

int32_t SelectStreams(zk_decoder *d, int32_t video_stream, int32_t audio_stream) {
  ZK_FAIL_IF(video_stream != ZK_STREAM_NONE && d->video_stream < 0, -1, AV_LOG_ERROR,
             "zk_select_streams: the input has no video to choose from\n");
  if (!Check(d, video_stream, AVMEDIA_TYPE_VIDEO) || !Check(d, audio_stream, AVMEDIA_TYPE_AUDIO))
    return -1;
  const bool video = video_stream != ZK_STREAM_NONE && video_stream != d->video_stream;
  const bool audio = audio_stream != ZK_STREAM_NONE && audio_stream != d->audio_stream;
  CodecPtr video_codec = video ? OpenChosen(d, video_stream) : nullptr;
  CodecPtr audio_codec = audio ? OpenChosen(d, audio_stream) : nullptr;
  ZK_FAIL_IF_CAUSE((video && video_codec == nullptr) || (audio && audio_codec == nullptr), -1,
                   AV_LOG_ERROR, StepReason(),
                   "zk_select_streams: the streams stay as they were\n");
  ZK_FAIL_IF_CAUSE(video && !SwitchVideo(d, video_stream, &video_codec), -1, AV_LOG_ERROR,
                   StepReason(), "zk_select_streams: the streams stay as they were\n");
  if (audio) {
    // Samples loaded from the old stream go; the next load reads the new one.
    FreeAudioData(d);
    d->audio_reader.reset();
    AVCodecContext *old = d->audio_codec;
    avcodec_free_context(&old);
    d->audio_codec = audio_codec.release();
    d->audio_stream = audio_stream;
  }
  // The handle starts again as after opening.
  if (d->video_stream >= 0) {
    RewindInput(d);
    d->last_time = -1.0;
    d->last_pts = -1;
    d->have_picture = false;
    d->handed_out_pts = INT64_MIN;
  }
  return 1;
}

}  // namespace zk::media
