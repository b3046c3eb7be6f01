// Seeking, the only way back in time: the input is positioned at the key
// frame at or before the target and decoded forward to it.
#include <algorithm>
#include <cstring>

#include "media/decoder.h"
#include "media/frame_index.h"
#include "media/packet_reader.h"

namespace zk::media {
namespace {

// The image demuxer reads a single image file through the input's own byte
// stream, and its seek (to the one image) leaves that stream where the image
// ended, so the next read finds nothing. Such an input is rewound too.
void RewindSingleImage(AVFormatContext *format) {
  if (format->pb != nullptr && std::strcmp(format->iformat->name, "image2") == 0)
    avio_seek(format->pb, 0, SEEK_SET);
}

// Reads to the first video packet that decodes on its own and holds it for
// the decoder. True when it starts at or before `target`, with its time in
// *key (AV_NOPTS_VALUE when it has none); false when a video packet starting
// later comes first, or none comes.
bool HoldKeyAtOrBefore(zk_decoder *d, int64_t target, int64_t *key) {
  bool held = false;
  ReadInputPackets(d, d->packet, [&](const AVPacket *packet) {
    if (packet->stream_index != d->video_stream) return true;
    const int64_t start = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (start != AV_NOPTS_VALUE && start > target) return false;
    // A packet between key frames needs the ones before it: skipped.
    if (!(packet->flags & AV_PKT_FLAG_KEY)) return true;
    held = d->held_packets.Push(packet);
    *key = start;
    return false;
  });
  return held;
}

// Positions the input at the key frame at or before the target. Demuxers
// that find a time by searching the file (MPEG transport and program
// streams) can land between key frames, on a key frame after the one the
// target needs, or at the end: the packets after the seek tell, and the seek
// is tried again from further back (1, 2, 4, ... seconds before the target),
// at last from the start of the stream. The key packet that settles it is
// held for the decoder, so nothing is read twice. Where the demuxer refuses
// the seek (MP4 asked for a time before the first key frame it lists), or no
// key frame starts at or before the target even from the start on (a stream
// cut in the middle of a group of pictures, whose first key frame comes
// after its first packets), every packet from the first one on goes to the
// decoder, as sequential decoding gives them; an input that cannot be
// positioned at all reads on from where it is. Returns the time of the key
// frame held, or AV_NOPTS_VALUE when it holds none.
int64_t SeekAtOrBefore(zk_decoder *d, int64_t target) {
  const AVStream *stream = d->format->streams[d->video_stream];
  const int64_t first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  const double tb = d->time_base > 0 ? d->time_base : 1.0;
  int64_t ts = target;
  for (int attempt = 0;; ++attempt) {
    const bool from_start = ts <= first || attempt >= 8;
    if (from_start) ts = first;
    if (SeekInput(d, d->video_stream, ts, AVSEEK_FLAG_BACKWARD) < 0) break;
    RewindSingleImage(d->format);
    // A target before the stream's first frame asks for that frame.
    int64_t key = AV_NOPTS_VALUE;
    if (HoldKeyAtOrBefore(d, std::max(target, first), &key)) return key;
    d->held_packets.Clear();
    if (from_start) break;
    const double back = static_cast<double>(int64_t{1} << attempt) / tb;
    ts = back >= static_cast<double>(target - first) ? first : target - static_cast<int64_t>(back);
  }
  // A seek by byte to the start leaves the Matroska and MP4 demuxers past
  // their first packets; the rewind every container takes does not.
  RewindInput(d);
  RewindSingleImage(d->format);
  return AV_NOPTS_VALUE;
}

}  // namespace

uint8_t *SeekTo(zk_decoder *d, double time, double *out_time) {
  ReadingFor reading(d, "zk_seek_to");
  d->last_pts = -1;
  d->have_picture = false;
  d->drained = false;
  // Packets held back belong to the old position.
  d->held_packets.Clear();
  d->handed_out_pts = INT64_MIN;
  const int64_t target = RequestedPts(d, time);
  d->last_time = time;
  // Frames without time stamps are timed by counting from the start of the
  // stream: such a stream is decoded from there; so is an attached picture
  // (a cover), which the demuxer gives again once the input is positioned.
  if (d->untimed ||
      (d->format->streams[d->video_stream]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
    RewindInput(d);
    return DecodeUpTo(d, target, out_time);
  }
  avcodec_flush_buffers(d->video_codec);
  // Positions the input at the key frame at or before the target; when the
  // seek itself fails, reading goes on from the current position.
  const int64_t key = SeekAtOrBefore(d, target);
  // The target may also lie among the frames the decoder still holds at the
  // end of input.
  uint8_t *picture = DecodeUpTo(d, target, out_time);
  // Decoded from a key frame that is not a fresh start (an open group of
  // pictures, whose leading frames refer to the group before), the H.264
  // decoder gives out only the key frame at the end of input, not the
  // frames after it: the group before is decoded as well.
  if (picture == nullptr && key != AV_NOPTS_VALUE && !d->cancel.Stopping()) {
    d->drained = false;
    d->held_packets.Clear();
    avcodec_flush_buffers(d->video_codec);
    SeekAtOrBefore(d, key - 1);
    picture = DecodeUpTo(d, target, out_time);
  }
  // The stream turned out to have no time stamps: from the start.
  if (picture == nullptr && d->untimed) {
    RewindInput(d);
    picture = DecodeUpTo(d, target, out_time);
  }
  return picture;
}

}  // namespace zk::media
