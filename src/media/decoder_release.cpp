// The release of a decoder record, whatever part of it was acquired.
#include "media/audio_load.h"
#include "media/decoder.h"
#include "media/frame_index.h"
#include "media/picture_output.h"

namespace zk::media {

void ReleaseDecoder(zk_decoder *d) {
  if (d == nullptr) return;
  if (d->video_stream >= 0) avcodec_flush_buffers(d->video_codec);
  if (d->audio_stream >= 0) avcodec_flush_buffers(d->audio_codec);
  // The frame held for the picture goes back to its decoder first.
  av_frame_free(&d->last_frame);
  avcodec_free_context(&d->video_codec);
  avcodec_free_context(&d->audio_codec);
  avformat_close_input(&d->format);
  ReleaseConversion(d);
  DropKeptOutput(d);
  av_frame_free(&d->frame);
  av_frame_free(&d->rgb_frame);
  av_frame_free(&d->retired_frame);
  av_packet_free(&d->packet);
  av_freep(&d->audio_data);
  FreeFrameIndex(d);
  delete d;
}

}  // namespace zk::media
