// The description of a media file as JSON: its container and every stream in
// file order, with the names and values ffprobe prints for them.
#pragma once

namespace zk::media {

// zk_describe_media: the description as a NUL-terminated JSON text the caller
// frees with std::free, or null after logging why.
char *DescribeMedia(const char *path);

}  // namespace zk::media
