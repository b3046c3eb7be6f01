// Decoding forward to a chosen frame, for the timeline calls: the frames the
// decoder already holds come first, then the packets held back by the decode
// step, then the input's packets, each sent in full (a packet refused while
// frames wait is sent again once they are taken), then at the end of input
// whatever the decoder still holds.
#pragma once

#include <cstdint>

#include "media/decode_loop.h"
#include "media/decoder.h"
#include "media/packet_reader.h"

namespace zk::media {

// What the search makes of one frame that came out of the decoder.
enum class FrameVerdict {
  kSkip,    // not the one: drop it and go on
  kTake,    // the one: convert and deliver it
  kPassed,  // the wanted frame will not come any more: stop, deliver nothing
};

// Decodes forward from the current position. `held`, when not null, is a
// packet of the video stream already read from the input: it is sent first
// (and unreferenced). Every frame that comes out is given its time
// (TimeFrame) and goes to `judge` (FrameVerdict(AVFrame *)); the first one it
// takes is delivered as the record's picture. Returns the picture, or null
// when the judge stopped the search, the input ended first or the conversion
// failed.
template <typename Judge>
uint8_t *DecodeForward(zk_decoder *d, AVPacket *held, Judge &&judge) {
  AVCodecContext *c = d->video_codec;
  uint8_t *picture = nullptr;
  bool done = false;
  auto on_frame = [&](AVFrame *frame) {
    TimeFrame(d, frame);
    const FrameVerdict verdict = judge(frame);
    if (verdict == FrameVerdict::kSkip) return true;
    if (verdict == FrameVerdict::kTake) picture = DeliverFrame(d);
    done = true;
    return false;
  };
  // Sends one packet; false once the search is done.
  auto feed = [&](const AVPacket *packet) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      int ret = avcodec_send_packet(c, packet);
      if (ret == AVERROR(EAGAIN)) {
        // Frames wait to be taken before the decoder accepts this packet.
        // Should the wanted one be among them, the rest are taken too, so
        // that the packet still goes in; the decoder is then ahead of the
        // picture, which later searches notice from the time stamps.
        ReceiveFrames(c, d->frame, "video", [&](AVFrame *frame) {
          if (!done) on_frame(frame);
          return true;
        });
        continue;
      }
      if (ret < 0) break;
      if (!done) ReceiveFrames(c, d->frame, "video", on_frame);
      return !done;
    }
    av_log(nullptr, AV_LOG_ERROR, "Error while sending a packet to the decoder\n");
    return !done;
  };
  d->drained = false;
  // Frames the decoder already holds from an earlier request.
  ReceiveFrames(c, d->frame, "video", on_frame);
  // Then the packets an earlier request read but could not send yet (the
  // decoder had frames to give out first), in their order; those left after
  // the search is done wait for the next one.
  while (!done && !d->held_packets.empty()) {
    feed(d->held_packets.Front());
    d->held_packets.Pop();
  }
  if (done) {
    if (held != nullptr) av_packet_unref(held);
    return picture;
  }
  if (held != nullptr) {
    const bool more = feed(held);
    av_packet_unref(held);
    if (!more) return picture;
  }
  const bool stopped = ReadInputPackets(d, d->packet, [&](const AVPacket *packet) {
    if (packet->stream_index != d->video_stream) return true;
    return feed(packet);
  });
  if (stopped || done || d->cancel.Stopping()) return picture;
  // End of input: what the decoder still holds. A decoder that was already
  // draining refuses the null packet and gives out the rest all the same.
  avcodec_send_packet(c, nullptr);
  if (ReceiveFrames(c, d->frame, "video", on_frame) == AVERROR_EOF) d->drained = true;
  return picture;
}

}  // namespace zk::media
