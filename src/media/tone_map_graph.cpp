// The filter graph of BT.2020 and HDR video: a "buffer" source fed with
// decoded frames, the description's filters (tone mapping, or the change of
// primaries), and a "buffersink" that only accepts the delivered layout.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "frame/guard.h"
#include "media/decoder.h"
#include "media/filter_library.h"

namespace zk::media {
namespace {

struct InOutFree {
  void operator()(AVFilterInOut *inout) const { zk::media::Filters()->inout_free(&inout); }
};
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutFree>;

}  // namespace

int init_filters(zk_decoder *d, const char *description, AVPixelFormat format) {
  std::string why;
  const zk::media::FilterLibrary *f = zk::media::Filters(&why);
  if (f == nullptr) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Cannot load the filter library: %s\n", why.c_str());
    return AVERROR(ENOSYS);
  }
  const AVFilter *buffer = f->get_by_name("buffer");
  const AVFilter *buffersink = f->get_by_name("buffersink");
  InOutPtr outputs(f->inout_alloc());
  InOutPtr inputs(f->inout_alloc());
  // The graph and the filters made in it are the record's from here on.
  d->graph = f->graph_alloc();
  if (buffer == nullptr || buffersink == nullptr || outputs == nullptr || inputs == nullptr ||
      d->graph == nullptr)
    return AVERROR(ENOMEM);

  const AVCodecContext *c = d->video_codec;
  const AVRational tb = d->format->streams[d->video_stream]->time_base;
  char args[512];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                c->width, c->height, c->pix_fmt, tb.num, tb.den, c->sample_aspect_ratio.num,
                c->sample_aspect_ratio.den);
  int ret = f->graph_create_filter(&d->source, buffer, "in", args, nullptr, d->graph);
  ZK_FAIL_IF(ret < 0, ret, AV_LOG_ERROR, "Cannot create buffer source\n");
  ret = f->graph_create_filter(&d->sink, buffersink, "out", nullptr, nullptr, d->graph);
  ZK_FAIL_IF(ret < 0, ret, AV_LOG_ERROR, "Cannot create buffer sink\n");
  const AVPixelFormat formats[] = {format, AV_PIX_FMT_NONE};
  ret = av_opt_set_bin(d->sink, "pix_fmts", reinterpret_cast<const uint8_t *>(formats),
                       sizeof(formats[0]), AV_OPT_SEARCH_CHILDREN);
  ZK_FAIL_IF(ret < 0, ret, AV_LOG_ERROR, "Cannot set output pixel format\n");

  // The description's first input is fed by the source, its last output
  // feeds the sink.
  outputs->name = av_strdup("in");
  outputs->filter_ctx = d->source;
  outputs->pad_idx = 0;
  outputs->next = nullptr;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = d->sink;
  inputs->pad_idx = 0;
  inputs->next = nullptr;
  if (outputs->name == nullptr || inputs->name == nullptr) return AVERROR(ENOMEM);

  // The parser takes both lists for the call and hands back, to be freed
  // here, whatever it did not link.
  AVFilterInOut *open_inputs = inputs.release();
  AVFilterInOut *open_outputs = outputs.release();
  ret = f->graph_parse_ptr(d->graph, description, &open_inputs, &open_outputs, nullptr);
  inputs.reset(open_inputs);
  outputs.reset(open_outputs);
  if (ret < 0) return ret;
  return f->graph_config(d->graph, nullptr);
}

}  // namespace zk::media
