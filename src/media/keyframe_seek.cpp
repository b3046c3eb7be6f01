// Key-frame seeking for scrubbing: the picture of the key frame at or before
// a time, decoded from its packet alone (the decoder is drained right after
// it), with the input left at that key frame so that playback goes on from
// there.
#include "media/keyframe_seek.h"

#include <algorithm>
#include <cmath>

#include "frame/guard.h"
#include "media/forward_decode.h"
#include "media/frame_at.h"
#include "media/frame_index.h"
#include "media/packet_reader.h"

namespace zk::media {
namespace {

// How often the search steps back when the demuxer lands after the time
// (the last try starts at the beginning of the file).
constexpr int kLandingAttempts = 6;

// Decodes the key frame in `key` (a packet read from the input) on its own:
// the packet, then the end of input, then every frame the decoder gives out;
// the decoder is reset afterwards. The picture, or null when the decoder put
// out no frame for it.
uint8_t *DecodeAlone(zk_decoder *d, AVPacket *key) {
  AVCodecContext *c = d->video_codec;
  const int64_t pts = key->pts;
  int ret = avcodec_send_packet(c, key);
  av_packet_unref(key);
  if (ret < 0) {
    av_log(nullptr, AV_LOG_ERROR, "Error while sending a packet to the decoder\n");
    avcodec_flush_buffers(c);
    return nullptr;
  }
  avcodec_send_packet(c, nullptr);
  uint8_t *picture = nullptr;
  ReceiveFrames(c, d->frame, "video", [&](AVFrame *frame) {
    TimeFrame(d, frame);
    if (picture == nullptr && frame->pts == pts) picture = DeliverFrame(d);
    return true;
  });
  avcodec_flush_buffers(c);
  return picture;
}

// Leaves the handle after a key-frame picture: the input back at the key
// frame (through `seek_ts`, or at `byte_pos` when that is given), the
// picture recorded as handed out, so that the decode step starts again there
// and passes over it.
void ContinueFromKey(zk_decoder *d, int64_t seek_ts, int64_t byte_pos = -1) {
  if (byte_pos >= 0)
    PositionAtByte(d, byte_pos);
  else
    PositionAt(d, seek_ts);
  d->handed_out_pts = d->last_pts;
  d->last_time = static_cast<double>(d->last_pts) * d->time_base;
}

// Without an index: the demuxer positions at a key frame near the time, and
// the packets from there are read (not decoded) up to the first one that
// decodes after the time, keeping the last key frame at or before it. A
// landing after the time, or at the end of the input, sends the search
// further back; a time before the first key frame gets the first key frame.
uint8_t *SeekKeyframeUnindexed(zk_decoder *d, double time, double *out_time) {
  const int64_t target = RequestedPts(d, time);
  PacketPtr key(av_packet_alloc()), first(av_packet_alloc());
  ZK_FAIL_IF(key == nullptr || first == nullptr, nullptr, AV_LOG_ERROR,
             "zk_seek_keyframe: out of memory\n");
  // One second of stream time, the first step back from an end of input.
  int64_t step = std::max<int64_t>(1, static_cast<int64_t>(1.0 / d->time_base));
  int64_t ts = target;
  bool found = false, untimed = false;
  for (int attempt = 0; attempt < kLandingAttempts && !found; ++attempt) {
    if (attempt == kLandingAttempts - 1) ts = INT64_MIN;
    PositionAt(d, ts);
    int64_t landed = AV_NOPTS_VALUE;  // a key frame after the time, where the reading stopped
    const bool stopped = ReadInputPackets(d, d->packet, [&](AVPacket *packet) {
      if (packet->stream_index != d->video_stream) return true;
      const bool is_key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      if (is_key && packet->pts == AV_NOPTS_VALUE) {
        untimed = true;
        return false;
      }
      if (is_key && packet->pts <= target) {
        av_packet_unref(key.get());
        av_packet_move_ref(key.get(), packet);
        found = true;
        return true;
      }
      if (is_key) {
        landed = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (first->data == nullptr || packet->pts < first->pts) {
          av_packet_unref(first.get());
          av_packet_ref(first.get(), packet);
        }
        return false;
      }
      // No later packet can hold a key frame at or before the time; while no
      // key frame was met at all (a stream that starts without one), the
      // first one is looked for.
      return packet->dts == AV_NOPTS_VALUE || packet->dts <= target || first->data == nullptr;
    });
    ZK_FAIL_IF(untimed, nullptr, AV_LOG_ERROR,
               "zk_seek_keyframe: the video has no time stamps; build a frame index first\n");
    if (found || ts == INT64_MIN) break;
    if (stopped && landed != AV_NOPTS_VALUE) {
      ts = std::min(ts, landed) - 1;
    } else {
      ts -= step;
      step *= 2;
    }
  }
  if (!found) {
    // Before the first key frame: the earliest one met.
    ZK_FAIL_IF(first->data == nullptr, nullptr, AV_LOG_ERROR,
               "zk_seek_keyframe: no key frame found\n");
    av_packet_move_ref(key.get(), first.get());
  }
  const int64_t key_ts = key->dts != AV_NOPTS_VALUE ? key->dts : key->pts;
  // A key frame an edit list hides is no picture of the timeline; the first
  // picture it leads to is delivered instead.
  if (key->flags & AV_PKT_FLAG_DISCARD) {
    av_packet_unref(key.get());
    PositionAt(d, key_ts);
    uint8_t *picture = DecodeForward(d, nullptr, [](const AVFrame *frame) {
      return frame->pts == AV_NOPTS_VALUE ? FrameVerdict::kSkip : FrameVerdict::kTake;
    });
    if (picture == nullptr) return nullptr;
    d->last_time = static_cast<double>(d->last_pts) * d->time_base;
    *out_time = d->last_time;
    return picture;
  }
  const int64_t key_pts = key->pts;
  avcodec_flush_buffers(d->video_codec);
  uint8_t *picture = DecodeAlone(d, key.get());
  // A key frame the decoder does not put out on its own is reached by
  // decoding forward to it.
  if (picture == nullptr) return SeekTo(d, static_cast<double>(key_pts) * d->time_base, out_time);
  ContinueFromKey(d, key_ts);
  *out_time = d->last_time;
  return picture;
}

uint8_t *SeekKeyframeIndexed(zk_decoder *d, const FrameIndex &index, double time,
                             double *out_time) {
  const int32_t count = static_cast<int32_t>(index.entries.size());
  ZK_FAIL_IF(count == 0, nullptr, AV_LOG_ERROR, "zk_seek_keyframe: the video has no frames\n");
  int32_t frame = LastFrameAtOrBefore(index, RequestedPts(d, time));
  if (frame < 0) frame = 0;
  int32_t key = index.key_before[static_cast<size_t>(frame)];
  // No key frame of the timeline at or before the time (the first frames
  // follow one an edit list hides, or the stream starts without one): the
  // first frame of the timeline, decoded exactly.
  if (key < 0) return FrameAt(d, 0, out_time);
  // The frames without time stamps of their own are found by counting.
  if (!index.timed) return FrameAt(d, key, out_time);
  AVPacket *held = index.held.get();
  int64_t seek_ts = 0;
  if (!PositionAtKey(d, index, key, held, &seek_ts)) return FrameAt(d, key, out_time);
  uint8_t *picture = DecodeAlone(d, held);
  if (picture == nullptr) return FrameAt(d, key, out_time);
  const IndexEntry &entry = index.entries[static_cast<size_t>(key)];
  ContinueFromKey(d, seek_ts, PositionsByByte(d, index, entry) ? entry.pos : -1);
  *out_time = d->last_time;
  return picture;
}

}  // namespace

uint8_t *SeekKeyframe(zk_decoder *d, double time, double *out_time) {
  ReadingFor reading(d, "zk_seek_keyframe");
  *out_time = -1.0;
  d->have_picture = false;
  d->handed_out_pts = INT64_MIN;
  if (d->frame_index != nullptr) return SeekKeyframeIndexed(d, *d->frame_index, time, out_time);
  return SeekKeyframeUnindexed(d, time, out_time);
}

}  // namespace zk::media
