// The release of a decoder record, whatever part of it was acquired.
#include "media/audio_load.h"
#include "media/decoder.h"
#include "media/filter_library.h"
#include "media/frame_index.h"

namespace zk::media {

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
  av_frame_free(&d->scaled_frame);
  av_packet_free(&d->packet);
  av_freep(&d->audio_data);
  // Left over only if a load was cut short.
  ReleaseLoadState(d);
  // A graph was only made with the filter library loaded.
  if (d->graph != nullptr) zk::media::Filters()->graph_free(&d->graph);
  av_frame_free(&d->filtered_frame);
  FreeFrameIndex(d);
  delete d;
}

}  // namespace zk::media
