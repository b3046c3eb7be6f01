// A library audio effect run over interleaved stereo samples block by block
// through the exports, for `zk fx`, its chains and the demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zk.hpp"

namespace zk::tool {

// Creates effect `number` with `block` (padded with zeros to at least the
// longest block any effect reads) and hands it the block once more with
// zk_af_update, as effects 0 to 3 need. Null when zk_af_init refuses.
EffectHandle CreateFxEffect(int32_t number, std::vector<float> block);

// Runs `handle` over `in` in blocks of `block_frames` frames into `out`
// (resized to match). Each block's input is a copy: effects 0 and 1 write
// into theirs.
void ProcessFxBlocks(zk_effect *handle, const std::vector<float> &in, int block_frames,
                     std::vector<float> *out);

// CreateFxEffect, then ProcessFxBlocks. Returns false and sets `error` when
// the effect cannot be created.
bool RunFxEffect(int32_t number, std::vector<float> block, const std::vector<float> &in,
                 int block_frames, std::vector<float> *out, std::string *error);

}  // namespace zk::tool
