// Picture decoding: the decode step shared with seeking (decode up to the
// first frame at or after a target pts and convert it into the packed
// picture of the decoder record) and the requests of zk_next_frame.
#include <cmath>
#include <cstdint>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "frame/failure.h"
#include "media/decode_loop.h"
#include "media/decoder.h"
#include "media/packet_reader.h"
#include "media/picture_output.h"

namespace zk::media {
uint8_t *DeliverFrame(zk_decoder *d) {
  d->last_pts = d->frame->pts;
  d->last_pos = d->frame->pkt_pos;
  uint8_t *picture = ConvertFrame(d, d->frame);
  // The frame stays with the record, to be converted again should the
  // output settings change.
  av_frame_unref(d->last_frame);
  av_frame_move_ref(d->last_frame, d->frame);
  // When the conversion fails, last_pts names a frame that was never handed
  // out, so the picture still held must not answer a later request under
  // that time.
  d->have_picture = picture != nullptr;
  return picture;
}

int64_t RequestedPts(const zk_decoder *d, double time) {
  const AVRational tb = d->format->streams[d->video_stream]->time_base;
  // Times beyond the pts range (or a NaN) are clamped instead of overflowing
  // the conversion.
  const double ticks = time * tb.den / tb.num;
  if (!(ticks > -9.2e18)) return ticks != ticks ? 0 : INT64_MIN;
  if (ticks > 9.2e18) return INT64_MAX;
  // Ticks finer than a microsecond: the nearest one.
  if (static_cast<int64_t>(tb.num) * 1000000 < tb.den) return std::llround(ticks);
  // Otherwise as the ffmpeg CLI takes a start time: in whole microseconds,
  // then to the nearest tick, half a tick up; so a time given with six
  // decimals picks the frame the CLI picks for it.
  const double micro = time * 1e6;
  if (!(micro > -9.2e18 && micro < 9.2e18)) return micro > 0 ? INT64_MAX : INT64_MIN;
  return av_rescale_q_rnd(std::llround(micro), AVRational{1, 1000000}, tb, AV_ROUND_NEAR_INF);
}

int64_t NominalFrameDuration(const AVStream *stream) {
  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return 1;
  const int64_t units = av_rescale_q(1, av_inv_q(rate), stream->time_base);
  return units > 0 ? units : 1;
}

void TimeFrame(zk_decoder *d, AVFrame *frame) {
  const AVStream *stream = d->format->streams[d->video_stream];
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    frame->pts = frame->best_effort_timestamp;
  } else if (frame->pts == AV_NOPTS_VALUE) {
    d->untimed = true;
    if (d->untimed_next == zk_decoder::kFromStreamStart)
      d->untimed_next = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    frame->pts = d->untimed_next;
  }
  if (frame->pts == AV_NOPTS_VALUE) return;
  const int64_t duration =
      frame->pkt_duration > 0 ? frame->pkt_duration : NominalFrameDuration(stream);
  d->untimed_next = frame->pts + duration;
}

uint8_t *decode_packet(zk_decoder *d, int64_t target, const AVPacket *packet, int64_t *out_pts) {
  *out_pts = -1;
  AVCodecContext *c = d->video_codec;
  uint8_t *picture = nullptr;
  auto on_frame = [&](AVFrame *frame) {
    TimeFrame(d, frame);
    *out_pts = frame->pts;
    // A frame whose time is not known (a stream without time stamps
    // positioned elsewhere than at its start) is never delivered.
    if (frame->pts == AV_NOPTS_VALUE || frame->pts < target || frame->pts <= d->handed_out_pts)
      return true;
    d->handed_out_pts = INT64_MIN;
    picture = DeliverFrame(d);
    return false;
  };
  // Sends one packet (null: the end of input); true when it must wait for the
  // next step because a picture came out before the decoder could take it.
  auto feed = [&](const AVPacket *p) {
    bool sent = false;
    int ret = SendPacket(c, d->frame, "video", p, &sent, on_frame);
    if (!sent) {
      if (ret == kReceiveStopped) return true;
      // A packet the decoder refuses for good (damaged, or a decoder that
      // cannot go on) is logged and dropped; a null packet is refused
      // silently.
      if (p != nullptr)
        av_log(nullptr, AV_LOG_ERROR, "Error while sending a packet to the decoder\n");
    }
    // The decoder gave out everything it held after the end of input (and
    // was flushed, so that it takes input again).
    if (sent && ret == AVERROR_EOF) {
      d->drained = true;
      av_log(nullptr, AV_LOG_INFO, "reach EOF\n");
    }
    return false;
  };
  // The packets held back go first, in their order; this one waits behind
  // them while a picture comes out of those.
  while (!d->held_packets.empty() && picture == nullptr) {
    if (feed(d->held_packets.Front())) break;
    d->held_packets.Pop();
  }
  const bool wait = picture != nullptr || feed(packet);
  if (wait && !d->held_packets.Push(packet))
    av_log(nullptr, AV_LOG_ERROR, "Could not hold a packet back: out of memory\n");
  if (picture == nullptr) *out_pts = -1;
  return picture;
}

namespace {

// Reads packets until the decode step delivers a picture for `target`;
// false at the end of input (after any resume past damage).
bool ReadUntilPicture(zk_decoder *d, int64_t target, uint8_t **picture, int64_t *pts) {
  return ReadInputPackets(d, d->packet, [&](const AVPacket *packet) {
    if (packet->stream_index != d->video_stream) return true;
    *picture = decode_packet(d, target, packet, pts);
    return *picture == nullptr;
  });
}

}  // namespace

uint8_t *DecodeUpTo(zk_decoder *d, int64_t target, double *out_time) {
  uint8_t *picture = nullptr;
  int64_t pts = -1;
  // A cancelled call does not drain the decoder: nothing it holds is wanted.
  if (!ReadUntilPicture(d, target, &picture, &pts) && !d->cancel.Stopping())
    picture = decode_packet(d, target, nullptr, &pts);
  *out_time = static_cast<double>(pts) * d->time_base;
  return picture;
}

uint8_t *NextFrame(zk_decoder *d, double time, uint8_t no_reuse, double *out_time) {
  ReadingFor reading(d, "zk_next_frame");
  uint8_t *picture = nullptr;
  int64_t pts = -1;
  if (time < 0) {
    // Sequential: the next frame in file order; at the end of input the
    // frames the decoder still holds come out one per call.
    if (ReadUntilPicture(d, -1, &picture, &pts)) {
      *out_time = static_cast<double>(pts) * d->time_base;
      return picture;
    }
    if (!d->drained) picture = decode_packet(d, -1, nullptr, &pts);
    *out_time = picture != nullptr ? static_cast<double>(pts) * d->time_base : -1.0;
    return picture;
  }
  // Compared in the stream's ticks: a time within half a tick of the last
  // one is the same time.
  const int64_t target = RequestedPts(d, time);
  if (target < RequestedPts(d, d->last_time)) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "Can not play backward, please reseek. %f:%f\n",
                      d->last_time, time);
    *out_time = -1.0;
    return nullptr;
  }
  d->last_time = time;
  // The previous picture is the first frame at or after the previous (not
  // later) target; when it also lies at or after this one it is the answer.
  if (!no_reuse && d->have_picture && d->last_pts >= target) {
    *out_time = static_cast<double>(d->last_pts) * d->time_base;
    return d->rgb_frame->data[0];
  }
  return DecodeUpTo(d, target, out_time);
}

}  // namespace zk::media
