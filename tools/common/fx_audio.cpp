#include "common/fx_audio.h"

#include <algorithm>
#include <cstring>

#include "zk.h"

namespace zk::tool {

EffectHandle CreateFxEffect(int32_t number, std::vector<float> block) {
  // The chorus reads 28 floats, the most of any effect.
  block.resize(std::max<size_t>(block.size(), 32), 0.0f);
  std::vector<float> init = block;
  EffectHandle handle(zk_af_init(number, init.data()));
  // Effects 0 to 3 are designed by their first update; for the others an
  // update with the init block changes nothing.
  if (handle) zk_af_update(handle.get(), block.data());
  return handle;
}

void ProcessFxBlocks(zk_effect *handle, const std::vector<float> &in, int block_frames,
                     std::vector<float> *out) {
  out->assign(in.size(), 0.0f);
  const size_t step = 2 * static_cast<size_t>(std::max(block_frames, 1));
  std::vector<float> scratch(step);
  for (size_t start = 0; start < in.size(); start += step) {
    size_t n = std::min(step, in.size() - start);
    std::memcpy(scratch.data(), in.data() + start, n * sizeof(float));
    zk_af_process(handle, scratch.data(), out->data() + start, static_cast<int32_t>(n));
  }
}

bool RunFxEffect(int32_t number, std::vector<float> block, const std::vector<float> &in,
                 int block_frames, std::vector<float> *out, std::string *error) {
  EffectHandle handle = CreateFxEffect(number, std::move(block));
  if (!handle) {
    *error = "effect " + std::to_string(number) + " is not available: " + zk_last_error();
    return false;
  }
  ProcessFxBlocks(handle.get(), in, block_frames, out);
  return true;
}

}  // namespace zk::tool
