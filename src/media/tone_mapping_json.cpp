// The media family's part of the build information: whether the tone mapping
// of BT.2020 video can load FFmpeg's filter library and the filters its graph
// uses.
#include <string>

#include "frame/build_info.h"
#include "media/filter_library.h"

namespace zk {

std::string ToneMappingJson() {
  std::string error;
  const media::FilterLibrary *filters = media::Filters(&error);
  if (filters != nullptr) {
    for (const char *name : {"zscale", "tonemap", "format"})
      if (filters->get_by_name(name) == nullptr) {
        error = std::string(media::FilterLibraryName()) + " has no " + name + " filter";
        break;
      }
  }
  std::string json = "{\"available\": " + std::string(error.empty() ? "true" : "false") +
                     ", \"library\": " + JsonString(media::FilterLibraryName());
  if (!error.empty()) json += ", \"error\": " + JsonString(error.c_str());
  return json + "}";
}

}  // namespace zk
