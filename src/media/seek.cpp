// Seeking, the only way back in time: the input is positioned at the key
// frame at or before the target and decoded forward to it.
#include <cstring>

#include "media/decoder.h"

namespace zk_media {
namespace {

// The image demuxer reads a single image file through the input's own byte
// stream, and its seek (to the one image) leaves that stream where the image
// ended, so the next read finds nothing. Such an input is rewound too.
void RewindSingleImage(AVFormatContext *format) {
  if (format->pb != nullptr && std::strcmp(format->iformat->name, "image2") == 0)
    avio_seek(format->pb, 0, SEEK_SET);
}

}  // namespace

uint8_t *SeekTo(zk_decoder *d, double time, double *out_time) {
  d->last_pts = -1;
  d->have_picture = false;
  d->drained = false;
  // Packets held back belong to the old position.
  d->held_packets.Clear();
  d->handed_out_pts = INT64_MIN;
  int64_t target = TargetPts(d, time);
  avcodec_flush_buffers(d->video_codec);
  // Positions the input at the key frame at or before the target; when the
  // seek itself fails, reading goes on from the current position.
  if (av_seek_frame(d->format, d->video_stream, target, AVSEEK_FLAG_BACKWARD) >= 0)
    RewindSingleImage(d->format);
  d->last_time = time;
  // The target may also lie among the frames the decoder still holds at the
  // end of input.
  return DecodeUpTo(d, target, out_time);
}

}  // namespace zk_media
