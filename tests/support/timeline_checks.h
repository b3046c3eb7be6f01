// What the timeline tests (key-frame seeks, the frame index, frames by
// number) share beyond their clips: a decoder opened with its index built,
// the clip without video they all refuse, and the check of a refusal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "support/decoding.h"
#include "support/log_capture.h"
#include "support/timeline_clips.h"

namespace zk::test {

// Opens `path` at `scale` and builds its frame index, which must hold
// `frames` frames; otherwise the calling test fails and the handle is null.
Opened OpenIndexed(const std::string &path, float scale, int32_t frames);

// The frames [first, second) of the group of pictures that holds a damaged
// packet of `clip` (opened as `handle` with an index of `count` frames):
// FFmpeg's frame-threaded decoder conceals the loss differently from run to
// run once decoding starts at that group's key frame (its error concealment
// reads reference pictures other threads are still writing), so their bytes
// are not compared; their times are. Empty for an intact clip.
std::pair<int32_t, int32_t> ConcealedFrames(zk_decoder *handle, int32_t count,
                                            const TimelineClip &clip);

// 1 s of a 440 Hz tone in AAC and nothing else.
std::string ToneClip();

// `call`, given a time preset to 5, refuses: it returns null and sets the
// time to -1; `message`, unless empty, is the line it logs at error level.
void ExpectRefusal(LogCapture &log, const std::string &message,
                   const std::function<const uint8_t *(double *time)> &call);

}  // namespace zk::test
