#include "common/audio_stretch.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/macros.h>
}

#include "common/av_handles.h"

namespace zk::tool {
namespace {

// FFmpeg's filter library is not linked into the tool: it brings some thirty
// shared objects of its own, which every run of every command would load and
// bind before main() for the one use below. It is opened when the first sound
// is stretched, in the major version the tool was compiled against (so the
// structures in the headers match the library that runs), and these functions
// are looked up in it.
#define ZK_FILTER_FUNCTIONS(X)    \
  X(avfilter_get_by_name)         \
  X(avfilter_graph_alloc)         \
  X(avfilter_graph_free)          \
  X(avfilter_graph_create_filter) \
  X(avfilter_graph_parse_ptr)     \
  X(avfilter_graph_config)        \
  X(avfilter_inout_alloc)         \
  X(avfilter_inout_free)          \
  X(av_buffersrc_add_frame_flags) \
  X(av_buffersink_get_frame)

struct FilterLibrary {
#define ZK_FILTER_POINTER(name) decltype(&::name) name = nullptr;
  ZK_FILTER_FUNCTIONS(ZK_FILTER_POINTER)
#undef ZK_FILTER_POINTER
  // Why the library cannot be used; empty when every function was found.
  std::string error;
};

const char kFilterLibraryName[] = "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);

FilterLibrary OpenFilterLibrary() {
  FilterLibrary f;
  // Never closed: the functions are called as long as the process runs.
  void *library = dlopen(kFilterLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *reason = dlerror();
    f.error = reason != nullptr ? reason : std::string("cannot load ") + kFilterLibraryName;
    return f;
  }
#define ZK_FILTER_LOOKUP(name)                                        \
  f.name = reinterpret_cast<decltype(f.name)>(dlsym(library, #name)); \
  if (f.name == nullptr && f.error.empty())                           \
    f.error = std::string(kFilterLibraryName) + " has no " #name;
  ZK_FILTER_FUNCTIONS(ZK_FILTER_LOOKUP)
#undef ZK_FILTER_LOOKUP
  return f;
}

// The filter functions, loaded on the first call (thread-safe); null, with
// the reason in *why when given, if they cannot be.
const FilterLibrary *Filters(std::string *why = nullptr) {
  static const FilterLibrary library = OpenFilterLibrary();
  if (library.error.empty()) return &library;
  if (why != nullptr) *why = library.error;
  return nullptr;
}

void FreeGraph(AVFilterGraph *graph) { Filters()->avfilter_graph_free(&graph); }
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
bool Drain(const FilterLibrary &f, AVFilterContext *sink, AVFrame *frame, std::vector<float> *out) {
  for (;;) {
    int code = f.av_buffersink_get_frame(sink, frame);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) return Fail("the filter failed");
    const float *data = reinterpret_cast<const float *>(frame->data[0]);
    out->insert(out->end(), data, data + 2 * static_cast<size_t>(frame->nb_samples));
    av_frame_unref(frame);
  }
}

}  // namespace

struct SoundStretcher::State {
  FilterGraph graph;
  AVFilterContext *source = nullptr, *sink = nullptr;
  FrameHandle frame, result;
  int sample_rate = 0;
  int64_t sent = 0;
};

SoundStretcher::SoundStretcher() : state_(new State) {}
SoundStretcher::~SoundStretcher() = default;

bool SoundStretcher::Open(int sample_rate, double factor) {
  State &s = *state_;
  std::string why;
  const FilterLibrary *f = Filters(&why);
  if (f == nullptr) return Fail(why.c_str());
  s.sample_rate = sample_rate;
  s.graph.reset(f->avfilter_graph_alloc());
  s.frame.reset(av_frame_alloc());
  s.result.reset(av_frame_alloc());
  if (!s.graph || !s.frame || !s.result) return Fail("out of memory");
  char source_args[128];
  std::snprintf(source_args, sizeof source_args,
                "time_base=1/%d:sample_rate=%d:sample_fmt=flt:channel_layout=stereo", sample_rate,
                sample_rate);
  if (f->avfilter_graph_create_filter(&s.source, f->avfilter_get_by_name("abuffer"), "in",
                                      source_args, nullptr, s.graph.get()) < 0 ||
      f->avfilter_graph_create_filter(&s.sink, f->avfilter_get_by_name("abuffersink"), "out",
                                      nullptr, nullptr, s.graph.get()) < 0)
    return Fail("no buffer filters");
  const std::string chain = TempoChain(factor) + ",aformat=sample_fmts=flt:channel_layouts=stereo";
  AVFilterInOut *inputs = f->avfilter_inout_alloc(), *outputs = f->avfilter_inout_alloc();
  if (inputs == nullptr || outputs == nullptr) {
    f->avfilter_inout_free(&inputs);
    f->avfilter_inout_free(&outputs);
    return Fail("out of memory");
  }
  outputs->name = av_strdup("in");
  outputs->filter_ctx = s.source;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = s.sink;
  int code = f->avfilter_graph_parse_ptr(s.graph.get(), chain.c_str(), &inputs, &outputs, nullptr);
  f->avfilter_inout_free(&inputs);
  f->avfilter_inout_free(&outputs);
  if (code < 0 || f->avfilter_graph_config(s.graph.get(), nullptr) < 0)
    return Fail("the atempo filter cannot be set up");
  return true;
}

bool SoundStretcher::Push(const float *samples, int64_t frames, std::vector<float> *out) {
  State &s = *state_;
  const FilterLibrary *f = Filters();
  if (f == nullptr || !s.graph) return false;
  const int64_t chunk = 4096;
  for (int64_t done = 0; done < frames; done += chunk) {
    const int n = static_cast<int>(std::min(chunk, frames - done));
    AVFrame *frame = s.frame.get();
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = s.sample_rate;
    frame->nb_samples = n;
    av_channel_layout_default(&frame->ch_layout, 2);
    if (av_frame_get_buffer(frame, 0) < 0) return Fail("out of memory");
    std::memcpy(frame->data[0], samples + 2 * done, sizeof(float) * 2 * n);
    frame->pts = s.sent;
    s.sent += n;
    if (f->av_buffersrc_add_frame_flags(s.source, frame, 0) < 0)
      return Fail("the filter refused sound");
    av_frame_unref(frame);
    if (!Drain(*f, s.sink, s.result.get(), out)) return false;
  }
  return true;
}

bool SoundStretcher::Finish(std::vector<float> *out) {
  State &s = *state_;
  const FilterLibrary *f = Filters();
  if (f == nullptr || !s.graph) return false;
  if (f->av_buffersrc_add_frame_flags(s.source, nullptr, 0) < 0)
    return Fail("the filter cannot be flushed");
  return Drain(*f, s.sink, s.result.get(), out);
}

}  // namespace zk::tool
