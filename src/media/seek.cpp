// Seeking, the only way back in time: the input is positioned at the key
// frame at or before the target and decoded forward to it.
#include "media/decoder.h"

namespace zk_media {

uint8_t *SeekTo(zk_decoder *d, double time, double *out_time) {
  d->last_pts = -1;
  d->have_picture = false;
  d->drained = false;
  d->handed_out_pts = INT64_MIN;
  int64_t target = TargetPts(d, time);
  avcodec_flush_buffers(d->video_codec);
  // Positions the input at the key frame at or before the target; when the
  // seek itself fails, reading goes on from the current position.
  av_seek_frame(d->format, d->video_stream, target, AVSEEK_FLAG_BACKWARD);
  d->last_time = time;
  // The target may also lie among the frames the decoder still holds at the
  // end of input.
  return DecodeUpTo(d, target, out_time);
}

}  // namespace zk_media
