// The log route: every av_log in the process, the library's own and FFmpeg's,
// passes through one hook once the host has registered its callback.
#pragma once

#include <cstdint>

#include "zk.h"

namespace zk {

// Installs the hook with the host's callback (null: standard error only) and
// the level above which messages are dropped.
void SetLogRoute(zk_log_callback callback, int32_t level);

}  // namespace zk
