// The tone-mapping filter graph of BT.2020 video: a "buffer" source fed with
// decoded frames, the description's filters, and a "buffersink" that only
// accepts packed RGB24.
#include <cstdio>

#include <cstdint>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "media/decoder.h"

namespace zk_media {

int init_filters(zk_decoder *d, const char *description) {
  const AVFilter *buffer = avfilter_get_by_name("buffer");
  const AVFilter *buffersink = avfilter_get_by_name("buffersink");
  AVFilterInOut *outputs = avfilter_inout_alloc();
  AVFilterInOut *inputs = avfilter_inout_alloc();
  d->graph = avfilter_graph_alloc();
  int ret = 0;
  if (buffer == nullptr || buffersink == nullptr || outputs == nullptr || inputs == nullptr ||
      d->graph == nullptr) {
    ret = AVERROR(ENOMEM);
  } else {
    const AVCodecContext *c = d->video_codec;
    const AVRational tb = d->format->streams[d->video_stream]->time_base;
    char args[512];
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", c->width,
                  c->height, c->pix_fmt, tb.num, tb.den, c->sample_aspect_ratio.num,
                  c->sample_aspect_ratio.den);
    ret = avfilter_graph_create_filter(&d->source, buffer, "in", args, nullptr, d->graph);
    if (ret < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Cannot create buffer source\n");
    } else if ((ret = avfilter_graph_create_filter(&d->sink, buffersink, "out", nullptr, nullptr,
                                                   d->graph)) < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Cannot create buffer sink\n");
    } else {
      const AVPixelFormat formats[] = {AV_PIX_FMT_RGB24, AV_PIX_FMT_NONE};
      ret = av_opt_set_bin(d->sink, "pix_fmts", reinterpret_cast<const uint8_t *>(formats),
                           sizeof(formats[0]), AV_OPT_SEARCH_CHILDREN);
      if (ret < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot set output pixel format\n");
      } else {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = d->source;
        outputs->pad_idx = 0;
        outputs->next = nullptr;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = d->sink;
        inputs->pad_idx = 0;
        inputs->next = nullptr;
        if (outputs->name == nullptr || inputs->name == nullptr) {
          ret = AVERROR(ENOMEM);
        } else {
          ret = avfilter_graph_parse_ptr(d->graph, description, &inputs, &outputs, nullptr);
          if (ret >= 0) ret = avfilter_graph_config(d->graph, nullptr);
        }
      }
    }
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  return ret;
}

}  // namespace zk_media
