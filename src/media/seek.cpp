// zk_seek_to (the only way back in time) and the release of a decoder.
#include "frame/guard.h"
#include "media/decoder.h"
#include "zk.h"

namespace zk_media {

void ReleaseDecoder(zk_decoder *d) {
  if (d == nullptr) return;
  if (d->video_stream >= 0) avcodec_flush_buffers(d->video_codec);
  if (d->audio_stream >= 0) avcodec_flush_buffers(d->audio_codec);
  avcodec_free_context(&d->video_codec);
  avcodec_free_context(&d->audio_codec);
  avformat_close_input(&d->format);
  sws_freeContext(d->converter);
  d->converter = nullptr;
  av_frame_free(&d->frame);
  av_frame_free(&d->rgb_frame);
  av_packet_free(&d->packet);
  av_freep(&d->audio_data);
  // Left over only if a load was cut short.
  av_packet_free(&d->audio_packet);
  av_frame_free(&d->audio_frame);
  swr_free(&d->resampler);
  if (d->converted != nullptr) {
    av_freep(&d->converted[0]);
    av_freep(&d->converted);
  }
  avfilter_graph_free(&d->graph);
  av_frame_free(&d->filtered_frame);
  delete d;
}

namespace {

uint8_t *SeekTo(zk_decoder *d, double time, double *out_time) {
  d->last_pts = -1;
  d->have_picture = false;
  d->drained = false;
  int64_t target = TargetPts(d, time);
  avcodec_flush_buffers(d->video_codec);
  // Positions the input at the key frame at or before the target; when the
  // seek itself fails, reading goes on from the current position.
  av_seek_frame(d->format, d->video_stream, target, AVSEEK_FLAG_BACKWARD);
  d->last_time = time;
  int64_t pts = -1;
  while (av_read_frame(d->format, d->packet) >= 0) {
    if (d->packet->stream_index == d->video_stream) {
      uint8_t *picture = decode_packet(d, target, d->packet, &pts);
      av_packet_unref(d->packet);
      if (picture != nullptr) {
        *out_time = static_cast<double>(pts) * d->time_base;
        return picture;
      }
    } else {
      av_packet_unref(d->packet);
    }
  }
  av_packet_unref(d->packet);
  // The target may lie among the frames the decoder still holds.
  uint8_t *picture = decode_packet(d, target, nullptr, &pts);
  *out_time = static_cast<double>(pts) * d->time_base;
  return picture;
}

}  // namespace
}  // namespace zk_media

extern "C" ZK_API uint8_t *zk_seek_to(void *handle, double time, double *out_time) {
  double ignored = 0.0;
  double *time_out = out_time != nullptr ? out_time : &ignored;
  *time_out = -1.0;
  return zk::Guarded<uint8_t *>("zk_seek_to", nullptr, [&]() -> uint8_t * {
    auto *d = static_cast<zk_decoder *>(handle);
    ZK_FAIL_IF(d == nullptr, nullptr, AV_LOG_ERROR, "zk_seek_to: null handle\n");
    ZK_FAIL_IF(d->video_stream < 0, nullptr, AV_LOG_ERROR,
               "zk_seek_to: the input has no video stream\n");
    return zk_media::SeekTo(d, time, time_out);
  });
}

extern "C" ZK_API void zk_free_decoder(void *handle) {
  zk::GuardedVoid("zk_free_decoder",
                  [&] { zk_media::ReleaseDecoder(static_cast<zk_decoder *>(handle)); });
}
