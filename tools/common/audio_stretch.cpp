#include "common/audio_stretch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "common/av_handles.h"
#include "media/filter_library.h"

namespace zk::tool {
namespace {

void FreeGraph(AVFilterGraph *graph) { zk::media::Filters()->graph_free(&graph); }
using FilterGraph = std::unique_ptr<AVFilterGraph, ReleaseWith<FreeGraph>>;

// "atempo=0.5,atempo=0.8" for a factor of 2.5: each stage within [0.5, 2].
std::string TempoChain(double factor) {
  double tempo = 1 / factor;
  std::string chain;
  auto add = [&chain](double stage) {
    char text[48];
    std::snprintf(text, sizeof text, "%satempo=%.9g", chain.empty() ? "" : ",", stage);
    chain += text;
  };
  while (tempo < 0.5) {
    add(0.5);
    tempo /= 0.5;
  }
  while (tempo > 2) {
    add(2);
    tempo /= 2;
  }
  add(tempo);
  return chain;
}

bool Fail(const char *what) {
  std::fprintf(stderr, "zk: stretching the sound: %s\n", what);
  return false;
}

// Moves every frame the sink has into `out`.
bool Drain(const zk::media::FilterLibrary &f, AVFilterContext *sink, AVFrame *frame,
           std::vector<float> *out) {
  for (;;) {
    int code = f.buffersink_get_frame(sink, frame);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) return Fail("the filter failed");
    const float *data = reinterpret_cast<const float *>(frame->data[0]);
    out->insert(out->end(), data, data + 2 * static_cast<size_t>(frame->nb_samples));
    av_frame_unref(frame);
  }
}

}  // namespace

bool StretchSound(const float *samples, int64_t frames, int sample_rate, double factor,
                  std::vector<float> *out) {
  out->clear();
  std::string why;
  const zk::media::FilterLibrary *f = zk::media::Filters(&why);
  if (f == nullptr) return Fail(why.c_str());
  FilterGraph graph(f->graph_alloc());
  if (!graph) return Fail("out of memory");
  char source_args[128];
  std::snprintf(source_args, sizeof source_args,
                "time_base=1/%d:sample_rate=%d:sample_fmt=flt:channel_layout=stereo", sample_rate,
                sample_rate);
  AVFilterContext *source = nullptr, *sink = nullptr;
  if (f->graph_create_filter(&source, f->get_by_name("abuffer"), "in", source_args, nullptr,
                             graph.get()) < 0 ||
      f->graph_create_filter(&sink, f->get_by_name("abuffersink"), "out", nullptr, nullptr,
                             graph.get()) < 0)
    return Fail("no buffer filters");
  const std::string chain = TempoChain(factor) + ",aformat=sample_fmts=flt:channel_layouts=stereo";
  AVFilterInOut *inputs = f->inout_alloc(), *outputs = f->inout_alloc();
  if (inputs == nullptr || outputs == nullptr) {
    f->inout_free(&inputs);
    f->inout_free(&outputs);
    return Fail("out of memory");
  }
  outputs->name = av_strdup("in");
  outputs->filter_ctx = source;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink;
  int code = f->graph_parse_ptr(graph.get(), chain.c_str(), &inputs, &outputs, nullptr);
  f->inout_free(&inputs);
  f->inout_free(&outputs);
  if (code < 0 || f->graph_config(graph.get(), nullptr) < 0)
    return Fail("the atempo filter cannot be set up");

  FrameHandle frame(av_frame_alloc()), result(av_frame_alloc());
  if (!frame || !result) return Fail("out of memory");
  out->reserve(static_cast<size_t>(2 * frames * std::max(1.0, factor) + 8192));
  const int64_t chunk = 4096;
  for (int64_t done = 0; done < frames; done += chunk) {
    const int n = static_cast<int>(std::min(chunk, frames - done));
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = sample_rate;
    frame->nb_samples = n;
    av_channel_layout_default(&frame->ch_layout, 2);
    if (av_frame_get_buffer(frame.get(), 0) < 0) return Fail("out of memory");
    std::memcpy(frame->data[0], samples + 2 * done, sizeof(float) * 2 * n);
    frame->pts = done;
    if (f->buffersrc_add_frame_flags(source, frame.get(), 0) < 0)
      return Fail("the filter refused sound");
    av_frame_unref(frame.get());
    if (!Drain(*f, sink, result.get(), out)) return false;
  }
  if (f->buffersrc_add_frame_flags(source, nullptr, 0) < 0)
    return Fail("the filter cannot be flushed");
  return Drain(*f, sink, result.get(), out);
}

}  // namespace zk::tool
