// The two loops every decoding path of the family runs: reading the input's
// packets, and taking the frames a decoder has ready after a packet (or the
// end of input) was sent to it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace zk_media {

// Reads the input's packets into `packet` one after another and hands each to
// `on_packet`, which returns false to stop reading; the packet is
// unreferenced after each. True when on_packet stopped the reading, false at
// the end of input (or a read error).
template <typename OnPacket>
bool ReadPackets(AVFormatContext *format, AVPacket *packet, OnPacket &&on_packet) {
  while (av_read_frame(format, packet) >= 0) {
    const bool more = on_packet(packet);
    av_packet_unref(packet);
    if (!more) return true;
  }
  av_packet_unref(packet);
  return false;
}

// What ReceiveFrames returns when its frame handler stopped it.
constexpr int kReceiveStopped = 1;

// The receive half of FFmpeg's send/receive exchange, run once after each
// send: takes the frames `codec` has ready into `frame` while there are any
// and hands each to `on_frame`, which returns false to stop; the frame is
// unreferenced after each. EAGAIN (the decoder wants more input) and EOF (it
// has given out everything it held, and is flushed here so that it accepts
// input again) mean no output now; any other code is logged as "Error
// decoding <kind> frame (<reason>)". Returns kReceiveStopped, or the code
// that ended the loop: AVERROR(EAGAIN), AVERROR_EOF or the error.
template <typename OnFrame>
int ReceiveFrames(AVCodecContext *codec, AVFrame *frame, const char *kind, OnFrame &&on_frame) {
  int ret = 0;
  while (ret >= 0) {
    ret = avcodec_receive_frame(codec, frame);
    if (ret >= 0) {
      const bool more = on_frame(frame);
      av_frame_unref(frame);
      if (!more) return kReceiveStopped;
    }
  }
  if (ret == AVERROR_EOF) {
    avcodec_flush_buffers(codec);
  } else if (ret != AVERROR(EAGAIN)) {
    char reason[64];
    av_strerror(ret, reason, sizeof reason);
    av_log(nullptr, AV_LOG_ERROR, "Error decoding %s frame (%s)\n", kind, reason);
  }
  av_frame_unref(frame);
  return ret;
}

}  // namespace zk_media
