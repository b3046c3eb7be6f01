#include "common/flow_compute.h"

#include <chrono>
#include <cmath>

#include "common/handles.h"
#include "zk.h"

namespace zktool {

bool ComputeFlow(const Image &first, const Image &second, const FlowSettings &settings,
                 FlowResult *result) {
  const auto start = std::chrono::steady_clock::now();
  FlowBuffer buffer(zk_compute_of(
      first.width, first.height, settings.width, settings.height, first.pixels.data(),
      second.pixels.data(), settings.colour ? 1 : 0, static_cast<float>(settings.alpha),
      static_cast<float>(settings.ratio), static_cast<int32_t>(settings.min_width),
      static_cast<int32_t>(settings.outer), static_cast<int32_t>(settings.inner),
      static_cast<int32_t>(settings.sor), static_cast<float>(settings.epsilon)));
  result->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!buffer) return false;
  result->field = FlowFromColumnMajor(buffer.get(), settings.width, settings.height);
  result->picture = FlowToColourWheel(result->field, 1.0, &result->largest);
  double sum = 0;
  const std::vector<float> &uv = result->field.uv;
  for (size_t p = 0; p < uv.size(); p += 2) sum += std::hypot(uv[p], uv[p + 1]);
  result->mean = sum / (static_cast<double>(settings.width) * settings.height);
  return true;
}

}  // namespace zktool
