// The optical-flow exports over small frames, every parameter (sizes,
// colour, alpha, ratio, minimum width, iteration counts, epsilon, the wide
// buffer) and worker counts 1 to 4: the warm start, the consistency and the
// in-between picture on fields from the solver or arbitrary ones, every
// preset of zk_compute_flow, and the relaxation export on a small system of
// arbitrary coefficients.
#include <algorithm>
#include <vector>

#include "fuzz_input.h"
#include "support/worker_scope.h"
#include "zk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zk::fuzz::Input in(data, size);
  const zk::test::WorkerCountScope workers(in.Range(1, 4));
  const int32_t width = in.Range(0, 40), height = in.Range(0, 40);
  const int32_t flow_width = in.Range(-1, 40), flow_height = in.Range(-1, 40);
  const uint8_t colour = in.Take<uint8_t>() % 3;
  const float alpha = in.Float(0.0f, 0.2f), ratio = in.Float(0.2f, 0.95f);
  const int32_t min_width = in.Range(-2, 42);
  // Iteration counts stay small so that one input runs in milliseconds.
  const int32_t outer = in.Range(-1, 4), inner = in.Range(-1, 3), sor = in.Range(-1, 12);
  const float epsilon = in.Float(0.0f, 0.1f);
  const uint8_t wide = in.Take<uint8_t>() % 2;
  const size_t pixels = static_cast<size_t>(width) * height;
  std::vector<uint8_t> first(pixels * 3 + 1), second(pixels * 3 + 1);
  for (size_t i = 0; i < pixels * 3; ++i) first[i] = in.Take<uint8_t>();
  for (size_t i = 0; i < pixels * 3; ++i) second[i] = i < in.size() ? in.data()[i] : first[i];
  zk_free_of(zk_compute_of(width, height, flow_width, flow_height, first.data(), second.data(),
                           colour, alpha, ratio, min_width, outer, inner, sor, epsilon));
  zk_free_of(zk_compute_of2(width, height, first.data(), second.data(), colour, alpha, ratio,
                            min_width, outer, inner, sor, wide));
  // Every preset (and codes beside them), cold or from arbitrary values.
  const int32_t preset = in.Range(ZK_FLOW_EXACT - 1, ZK_FLOW_ULTRAFAST + 1);
  const size_t start_pixels =
      flow_width > 0 && flow_height > 0 ? static_cast<size_t>(flow_width) * flow_height : 0;
  std::vector<float> start(2 * start_pixels + 2);
  for (float &f : start) f = in.Float(-6.0f, 6.0f);
  zk_free_of(zk_compute_flow(width, height, flow_width, flow_height, first.data(), second.data(),
                             preset, in.Take<uint8_t>() % 2 ? start.data() : nullptr));
  const int32_t sor_width = in.Range(0, 12), sor_height = in.Range(0, 12);
  const size_t sor_pixels = static_cast<size_t>(sor_width) * sor_height;
  std::vector<float> coefficients(6 * sor_pixels + 1), increments(2 * sor_pixels + 1);
  for (float &c : coefficients) c = in.Float(-2.0f, 2.0f);
  for (float &f : increments) f = in.Float(-1.0f, 1.0f);
  zk_compute_sor(sor_width, sor_height, in.Range(-1, 5), alpha, coefficients.data(),
                 increments.data());
  // The warm start from arbitrary values, then the consistency and the
  // in-between picture on its result (or the arbitrary values), with flow
  // sizes that may not divide the frames and times that may lie outside
  // [0, 1] or not be numbers.
  const int32_t level = in.Range(-1, 6);
  const size_t flow_pixels =
      flow_width > 0 && flow_height > 0 ? static_cast<size_t>(flow_width) * flow_height : 0;
  std::vector<float> field(2 * flow_pixels + 2), back(2 * flow_pixels + 2);
  for (float &f : field) f = in.Float(-6.0f, 6.0f);
  for (float &f : back) f = in.Float(-6.0f, 6.0f);
  const zk::FlowBuffer warm(zk_compute_of_warm(width, height, flow_width, flow_height, first.data(),
                                               second.data(), colour, alpha, ratio, min_width,
                                               outer, inner, sor, epsilon, field.data(), level));
  if (warm != nullptr) std::copy(warm.get(), warm.get() + 2 * flow_pixels, field.begin());
  zk_free_of(zk_flow_consistency(flow_width, flow_height, field.data(), back.data()));
  std::vector<uint8_t> picture(pixels * 3 + 1);
  zk_interpolate_frame(width, height, flow_width, flow_height, first.data(), second.data(),
                       field.data(), back.data(), in.Float(0.0f, 1.0f), picture.data());
  return 0;
}
