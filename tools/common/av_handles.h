// Owners for the FFmpeg objects the tool's helpers make, in the manner of
// handles.h. (The tool reads media files through the library alone, so it
// has no demuxer of its own.)
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "zk.hpp"

namespace zk::tool {
namespace av_release {

inline void CloseOutput(AVFormatContext *format) {
  if (format->pb != nullptr) avio_closep(&format->pb);
  avformat_free_context(format);
}
inline void FreeCodec(AVCodecContext *codec) { avcodec_free_context(&codec); }
inline void FreeFrame(AVFrame *frame) { av_frame_free(&frame); }
inline void FreePacket(AVPacket *packet) { av_packet_free(&packet); }

}  // namespace av_release

// A muxer from avformat_alloc_output_context2, its file closed with it.
using OutputFormat = std::unique_ptr<AVFormatContext, ReleaseWith<av_release::CloseOutput>>;
using CodecContext = std::unique_ptr<AVCodecContext, ReleaseWith<av_release::FreeCodec>>;
using FrameHandle = std::unique_ptr<AVFrame, ReleaseWith<av_release::FreeFrame>>;
using PacketHandle = std::unique_ptr<AVPacket, ReleaseWith<av_release::FreePacket>>;
using ScalerHandle = std::unique_ptr<SwsContext, ReleaseWith<sws_freeContext>>;

}  // namespace zk::tool
