// Audio in and out of the effects for `zk fx` and the demo: stereo audio of a
// media file through the library's loader, and an effect run over it block by
// block through the exports.
#pragma once

#include <string>
#include <vector>

#include "common/fx_catalog.h"

namespace zktool {

// Loads the whole audio track of `path` as interleaved stereo floats at the
// track's own sample rate. Returns false and sets `error` on failure.
bool LoadStereoAudio(const std::string &path, std::vector<float> *samples, int *sample_rate,
                     std::string *error);

// Runs `effect` with parameter block `block` over `in` in blocks of
// `block_frames` frames into `out` (resized to match). Returns false and sets
// `error` when the effect cannot be created.
bool RunFxEffect(const FxEffect &effect, std::vector<float> block, const std::vector<float> &in,
                 int block_frames, std::vector<float> *out, std::string *error);

}  // namespace zktool
