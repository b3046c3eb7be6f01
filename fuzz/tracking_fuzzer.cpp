// The region tracker over arbitrary small frames, masks, settings and
// starting matrices of the perspective mode, with the confidence of each call,
// on 1 to 4 workers.
#include <vector>

#include "fuzz_input.h"
#include "support/worker_scope.h"
#include "zk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zk_set_log_callback(nullptr, -8);
  // The worker count is taken from the last byte without consuming it, so
  // the saved inputs are read as they always were.
  const zk::test::WorkerCountScope workers(size > 0 ? 1 + data[size - 1] % 4 : 1);
  zk::fuzz::Input in(data, size);
  int32_t width = in.Range(0, 48);
  int32_t height = in.Range(0, 48);
  int32_t iterations = in.Range(-1, 30);
  double min_correlation = in.Float(-1.0f, 1.0f);
  const zk::TrackerHandle handle(zk_init_tracker(width, height, iterations, min_correlation));
  if (handle == nullptr) return 0;
  void *tracker = handle.get();
  size_t pixels = size_t(width) * height;
  std::vector<uint8_t> reference(pixels * 3 + 1), frame(pixels * 3 + 1), mask(pixels * 4 + 1);
  for (size_t i = 0; i < pixels * 3; ++i) reference[i] = in.Take<uint8_t>();
  for (size_t i = 0; i < pixels * 3; ++i) frame[i] = in.Take<uint8_t>();
  uint8_t mask_kind = in.Take<uint8_t>();
  for (size_t i = 0; i < pixels; ++i)
    mask[4 * i] = mask_kind % 3 == 0 ? in.Take<uint8_t>() : (mask_kind % 3 == 1 ? 255 : 0);
  // The perspective mode's starting matrix: the identity, the identity moved
  // a little (now and then by a raw, possibly non-finite, value) or nine raw
  // doubles.
  double homography[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const uint8_t start_kind = in.Take<uint8_t>() % 3;
  for (double &h : homography) {
    if (start_kind == 1)
      h += in.Float(-0.2f, 0.2f) * (&h == &homography[2] || &h == &homography[5]
                                        ? 20.0
                                        : (&h >= &homography[6] ? 0.01 : 1.0));
    if (start_kind == 2) h = in.Take<double>();
  }
  zk_track_confidence(tracker);
  zk_begin_track(tracker, reference.data());
  for (int32_t mode = 0; mode <= 4; ++mode) {
    float dx = 0, dy = 0, a = 0, b = 0;
    zk_track(tracker, frame.data(), mask.data(), mode, &dx, &dy, &a, &b);
    zk_track_confidence(tracker);
  }
  // Twice: the second call starts from whatever the first left.
  for (int i = 0; i < 2; ++i) {
    zk_track_perspective(tracker, frame.data(), mask.data(), homography);
    zk_track_confidence(tracker);
  }
  return 0;
}
