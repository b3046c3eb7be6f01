// The optical-flow exports over small frames, every parameter (sizes,
// colour, alpha, ratio, minimum width, iteration counts, epsilon, the wide
// buffer) and worker counts 1 to 4, with the relaxation export on a small
// system of arbitrary coefficients.
#include <vector>

#include "fuzz_input.h"
#include "zk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zkfuzz::Input in(data, size);
  zk_set_worker_threads(in.Range(1, 4));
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
  const int32_t sor_width = in.Range(0, 12), sor_height = in.Range(0, 12);
  const size_t sor_pixels = static_cast<size_t>(sor_width) * sor_height;
  std::vector<float> coefficients(6 * sor_pixels + 1), increments(2 * sor_pixels + 1);
  for (float &c : coefficients) c = in.Float(-2.0f, 2.0f);
  for (float &f : increments) f = in.Float(-1.0f, 1.0f);
  zk_compute_sor(sor_width, sor_height, in.Range(-1, 5), alpha, coefficients.data(),
                 increments.data());
  zk_set_worker_threads(0);
  return 0;
}
