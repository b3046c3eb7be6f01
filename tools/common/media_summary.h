// zk info's account of a media file, from the library's description: a
// readable summary, or the description itself laid out for reading.
#pragma once

#include <string>

namespace zk::tool {

// The description (zk_describe_media's JSON) indented by two spaces; empty
// when it is no JSON.
std::string IndentedDescription(const std::string &description);

// The readable summary of the description of `path`: the container, then
// one line a stream, the streams the tool reads marked; empty when it is no
// JSON.
std::string MediaSummary(const std::string &path, const std::string &description);

}  // namespace zk::tool
