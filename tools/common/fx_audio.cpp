#include "common/fx_audio.h"

#include <algorithm>
#include <cstring>

#include "common/handles.h"
#include "zk.h"

namespace zktool {

bool RunFxEffect(const FxEffect &effect, std::vector<float> block, const std::vector<float> &in,
                 int block_frames, std::vector<float> *out, std::string *error) {
  // Some blocks are shorter than the effect reads; pad with zeros.
  block.resize(std::max<size_t>(block.size(), 32), 0.0f);
  EffectHandle handle(zk_af_init(effect.number, block.data()));
  if (!handle) {
    *error = std::string("effect ") + effect.name + " is not available";
    return false;
  }
  // Effects 0 to 3 are designed by their first update; for the others an
  // update with the init block changes nothing.
  zk_af_update(handle.get(), block.data());
  out->assign(in.size(), 0.0f);
  const size_t step = 2 * static_cast<size_t>(std::max(block_frames, 1));
  std::vector<float> scratch(step);
  for (size_t start = 0; start < in.size(); start += step) {
    size_t n = std::min(step, in.size() - start);
    // Effects 0 and 1 write into their input: give them a copy.
    std::memcpy(scratch.data(), in.data() + start, n * sizeof(float));
    zk_af_process(handle.get(), scratch.data(), out->data() + start, static_cast<int32_t>(n));
  }
  return true;
}

}  // namespace zktool
