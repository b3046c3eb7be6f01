// An audio effect of the catalogue run over interleaved stereo samples block
// by block through the library's exports, for `zk fx` and the demo.
#pragma once

#include <string>
#include <vector>

#include "common/fx_catalog.h"

namespace zktool {

// Runs `effect` with parameter block `block` over `in` in blocks of
// `block_frames` frames into `out` (resized to match). Returns false and sets
// `error` when the effect cannot be created.
bool RunFxEffect(const FxEffect &effect, std::vector<float> block, const std::vector<float> &in,
                 int block_frames, std::vector<float> *out, std::string *error);

}  // namespace zktool
