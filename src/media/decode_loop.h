// The loops every decoding path of the family runs around the packets read
// (media/packet_reader.h): sending each to a decoder, and taking the frames
// the decoder has ready after a packet (or the end of input) was sent to it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace zk::media {

// What ReceiveFrames returns when its frame handler stopped it.
constexpr int kReceiveStopped = 1;

// Decoding errors in a row after which a decoder counts as giving nothing
// more for now. Each error stands for one frame lost; a frame-threaded
// decoder that was sent many packets it could not decode (a stream cut
// mid-GOP) has that many to report before the frames after them.
constexpr int kMaxReceiveErrors = 1024;

// The receive half of FFmpeg's send/receive exchange, run once after each
// send: takes the frames `codec` has ready into `frame` while there are any
// and hands each to `on_frame`, which returns false to stop; the frame is
// unreferenced after each. EAGAIN (the decoder wants more input) and EOF (it
// has given out everything it held, and is flushed here so that it accepts
// input again) mean no output now; any other code is logged as "Error
// decoding <kind> frame (<reason>)" at `error_level`. Such an error loses
// that one frame: the frames the decoder still holds (other frame threads'
// work) are taken after it, unless the call itself was refused (invalid, no
// memory) or errors come kMaxReceiveErrors times in a row. Returns
// kReceiveStopped, or the code that ended the loop: AVERROR(EAGAIN),
// AVERROR_EOF or the error.
template <typename OnFrame>
int ReceiveFrames(AVCodecContext *codec, AVFrame *frame, const char *kind, OnFrame &&on_frame,
                  int error_level = AV_LOG_ERROR) {
  int ret = 0, errors = 0;
  for (;;) {
    ret = avcodec_receive_frame(codec, frame);
    if (ret >= 0) {
      errors = 0;
      const bool more = on_frame(frame);
      av_frame_unref(frame);
      if (!more) return kReceiveStopped;
      continue;
    }
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    char reason[64];
    av_strerror(ret, reason, sizeof reason);
    av_log(nullptr, error_level, "Error decoding %s frame (%s)\n", kind, reason);
    if (ret == AVERROR(EINVAL) || ret == AVERROR(ENOMEM) || ++errors >= kMaxReceiveErrors) break;
  }
  if (ret == AVERROR_EOF) avcodec_flush_buffers(codec);
  av_frame_unref(frame);
  return ret;
}

// Rounds of receiving in a row that gave no frame after which a decoder that
// still answers EAGAIN is taken to refuse the packet for good (FFmpeg's
// decoders take it after one).
constexpr int kMaxBarrenRounds = 8;

// The send half of the exchange, run for each packet (null: the end of input)
// and followed by ReceiveFrames. A decoder that answers EAGAIN will not take
// the packet before its pending frames are taken: they are received (and
// handed to `on_frame`) and the same packet is sent again. *sent tells
// whether the decoder took the packet; decoding errors are logged at
// `error_level`. Returns:
// - with *sent true, what ReceiveFrames returned after the send;
// - with *sent false, kReceiveStopped when `on_frame` stopped while the packet
//   was still waiting (the caller sends it again later, before any other), or
//   the code the decoder refused the packet with: AVERROR(EAGAIN) when it
//   still refused it after giving out everything it had, or another error.
// A null packet refused with AVERROR_EOF (the end of input was signalled
// before) counts as sent: the frames still held are received.
template <typename OnFrame>
int SendPacket(AVCodecContext *codec, AVFrame *frame, const char *kind, const AVPacket *packet,
               bool *sent, OnFrame &&on_frame, int error_level = AV_LOG_ERROR) {
  *sent = false;
  int ret = avcodec_send_packet(codec, packet);
  // Receiving may take the waiting input in even when no frame comes out, so
  // the packet is sent again after every round; a decoder that gives nothing
  // round after round and still has no room would refuse it for ever.
  int barren = 0;
  while (ret == AVERROR(EAGAIN)) {
    if (barren == kMaxBarrenRounds) return AVERROR(EAGAIN);
    int frames = 0;
    const int received = ReceiveFrames(
        codec, frame, kind,
        [&](AVFrame *f) {
          ++frames;
          return on_frame(f);
        },
        error_level);
    if (received == kReceiveStopped) return kReceiveStopped;
    barren = frames > 0 ? 0 : barren + 1;
    ret = avcodec_send_packet(codec, packet);
  }
  if (ret == AVERROR_EOF && packet == nullptr) ret = 0;
  if (ret < 0) return ret;
  *sent = true;
  return ReceiveFrames(codec, frame, kind, on_frame, error_level);
}

}  // namespace zk::media
