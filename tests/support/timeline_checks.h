// What the timeline tests (key-frame seeks, the frame index, frames by
// number) share beyond their clips: a decoder opened with its index built,
// the clip without video they all refuse, and the check of a refusal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/decoding.h"
#include "support/log_capture.h"

namespace zk::test {

// Opens `path` at `scale` and builds its frame index, which must hold
// `frames` frames; otherwise the calling test fails and the handle is null.
Opened OpenIndexed(const std::string &path, float scale, int32_t frames);

// 1 s of a 440 Hz tone in AAC and nothing else.
std::string ToneClip();

// `call`, given a time preset to 5, refuses: it returns null and sets the
// time to -1; `message`, unless empty, is the line it logs at error level.
void ExpectRefusal(LogCapture &log, const std::string &message,
                   const std::function<const uint8_t *(double *time)> &call);

}  // namespace zk::test
