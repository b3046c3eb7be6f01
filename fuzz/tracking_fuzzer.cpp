// The region tracker over arbitrary small frames, masks, settings and worker
// counts (1 to 4).
#include <vector>

#include "fuzz_input.h"
#include "zk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zk_set_log_callback(nullptr, -8);
  zkfuzz::Input in(data, size);
  zk_set_worker_threads(in.Range(1, 4));
  int32_t width = in.Range(0, 48);
  int32_t height = in.Range(0, 48);
  int32_t iterations = in.Range(-1, 30);
  double min_correlation = in.Float(-1.0f, 1.0f);
  void *tracker = zk_init_tracker(width, height, iterations, min_correlation);
  if (tracker == nullptr) return 0;
  size_t pixels = size_t(width) * height;
  std::vector<uint8_t> reference(pixels * 3 + 1), frame(pixels * 3 + 1), mask(pixels * 4 + 1);
  for (size_t i = 0; i < pixels * 3; ++i) reference[i] = in.Take<uint8_t>();
  for (size_t i = 0; i < pixels * 3; ++i) frame[i] = in.Take<uint8_t>();
  uint8_t mask_kind = in.Take<uint8_t>();
  for (size_t i = 0; i < pixels; ++i)
    mask[4 * i] = mask_kind % 3 == 0 ? in.Take<uint8_t>() : (mask_kind % 3 == 1 ? 255 : 0);
  zk_begin_track(tracker, reference.data());
  for (int32_t mode = 0; mode <= 4; ++mode) {
    float dx = 0, dy = 0, a = 0, b = 0;
    zk_track(tracker, frame.data(), mask.data(), mode, &dx, &dy, &a, &b);
  }
  zk_free_tracker(tracker);
  return 0;
}
