// FFmpeg's wording of an error code, for a log line.
#pragma once

extern "C" {
#include <libavutil/error.h>
}

namespace zk::media {

struct AvError {
  explicit AvError(int code) { av_strerror(code, text, sizeof text); }
  char text[AV_ERROR_MAX_STRING_SIZE];
};

}  // namespace zk::media
