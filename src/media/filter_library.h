// FFmpeg's filter library, loaded when a filter graph is first needed rather
// than when the process starts.
//
// libavfilter brings some thirty shared objects of its own (speech synthesis,
// Vulkan, LAPACK, LV2 hosts...), all bound at load time: linked directly, they
// cost every process that loads this library about 20 ms before its first
// call, although only BT.2020 video (tone mapping) and the tool's sound
// stretching use a filter graph. The functions used are looked up once from
// the library of the major version the code was compiled against, so the
// structures in the headers match the library that runs.
//
// Header-only so that the library and the tool share one definition; each
// binary keeps its own table, the dynamic loader one copy of libavfilter.
#ifndef ZK_MEDIA_FILTER_LIBRARY_H
#define ZK_MEDIA_FILTER_LIBRARY_H

#include <dlfcn.h>

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/macros.h>
}

namespace zk::media {

struct FilterLibrary {
  decltype(&avfilter_get_by_name) get_by_name = nullptr;
  decltype(&avfilter_graph_alloc) graph_alloc = nullptr;
  decltype(&avfilter_graph_free) graph_free = nullptr;
  decltype(&avfilter_graph_create_filter) graph_create_filter = nullptr;
  decltype(&avfilter_graph_parse_ptr) graph_parse_ptr = nullptr;
  decltype(&avfilter_graph_config) graph_config = nullptr;
  decltype(&avfilter_inout_alloc) inout_alloc = nullptr;
  decltype(&avfilter_inout_free) inout_free = nullptr;
  decltype(&av_buffersrc_add_frame_flags) buffersrc_add_frame_flags = nullptr;
  decltype(&av_buffersink_get_frame) buffersink_get_frame = nullptr;
  // Why the library could not be used; empty when every function was found.
  std::string error;
};

// The file name of the filter library this code was compiled against.
inline const char *FilterLibraryName() {
  return "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);
}

namespace detail {

template <typename Function>
void Resolve(void *library, const char *name, Function *function, std::string *error) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  if (*function == nullptr && error->empty())
    *error = std::string(FilterLibraryName()) + " has no " + name;
}

inline FilterLibrary LoadFilterLibrary() {
  FilterLibrary api;
  // Loaded for good: graphs made with it may live as long as the process.
  void *library = dlopen(FilterLibraryName(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *reason = dlerror();
    api.error = reason != nullptr ? reason : std::string("cannot load ") + FilterLibraryName();
    return api;
  }
  // A missing function leaves its reason in `error`, which makes the table
  // unusable as a whole.
  std::string *e = &api.error;
  Resolve(library, "avfilter_get_by_name", &api.get_by_name, e);
  Resolve(library, "avfilter_graph_alloc", &api.graph_alloc, e);
  Resolve(library, "avfilter_graph_free", &api.graph_free, e);
  Resolve(library, "avfilter_graph_create_filter", &api.graph_create_filter, e);
  Resolve(library, "avfilter_graph_parse_ptr", &api.graph_parse_ptr, e);
  Resolve(library, "avfilter_graph_config", &api.graph_config, e);
  Resolve(library, "avfilter_inout_alloc", &api.inout_alloc, e);
  Resolve(library, "avfilter_inout_free", &api.inout_free, e);
  Resolve(library, "av_buffersrc_add_frame_flags", &api.buffersrc_add_frame_flags, e);
  Resolve(library, "av_buffersink_get_frame", &api.buffersink_get_frame, e);
  return api;
}

}  // namespace detail

// The filter library's functions, loaded on the first call (thread-safe);
// null, with the reason in *error when given, if it cannot be loaded.
inline const FilterLibrary *Filters(std::string *error = nullptr) {
  static const FilterLibrary api = detail::LoadFilterLibrary();
  if (api.error.empty()) return &api;
  if (error != nullptr) *error = api.error;
  return nullptr;
}

}  // namespace zk::media

#endif  // ZK_MEDIA_FILTER_LIBRARY_H
