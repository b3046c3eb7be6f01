#include "common/flow_compute.h"

#include <algorithm>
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
  result->column_major.assign(
      buffer.get(), buffer.get() + 2 * static_cast<size_t>(settings.width) * settings.height);
  result->picture = FlowToColourWheel(result->field, 1.0, &result->largest);
  double sum = 0;
  const std::vector<float> &uv = result->field.uv;
  for (size_t p = 0; p < uv.size(); p += 2) sum += std::hypot(uv[p], uv[p + 1]);
  result->mean = sum / (static_cast<double>(settings.width) * settings.height);
  return true;
}

bool ComputeConsistency(const Image &first, const Image &second, const FlowSettings &settings,
                        const FlowResult &forward, ConsistencyResult *result) {
  FlowResult backward;
  if (!ComputeFlow(second, first, settings, &backward)) return false;
  FlowBuffer errors(zk_flow_consistency(settings.width, settings.height,
                                        forward.column_major.data(), backward.column_major.data()));
  if (!errors) return false;
  const size_t pixels = static_cast<size_t>(settings.width) * settings.height;
  result->picture = ConsistencyPicture(errors.get(), settings.width, settings.height);
  std::vector<float> finite;
  for (size_t p = 0; p < pixels; ++p)
    if (std::isfinite(errors.get()[p])) finite.push_back(errors.get()[p]);
  result->leaving = 1 - static_cast<double>(finite.size()) / pixels;
  if (!finite.empty()) {
    std::nth_element(finite.begin(), finite.begin() + finite.size() / 2, finite.end());
    result->median = finite[finite.size() / 2];
    result->above_one = static_cast<double>(std::count_if(finite.begin(), finite.end(),
                                                          [](float e) { return e > 1; })) /
                        finite.size();
  }
  return true;
}

}  // namespace zktool
