// Mask tracing over arbitrary small images and parameters.
#include <vector>

#include "fuzz_input.h"
#include "zk.h"

// Traces one channel of a small fuzzed image, with parameters that also stray outside their valid
// ranges, then reads the result up to its reported size, so a memory checker can catch a size
// larger than the buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zk_set_log_callback(nullptr, -8);
  zk::fuzz::Input in(data, size);
  int32_t width = in.Range(-2, 64);
  int32_t height = in.Range(-2, 64);
  int32_t bpp = in.Range(-1, 4);
  int32_t channel = in.Range(-1, 4);
  float threshold = in.Float(-0.5f, 1.5f);
  int32_t turdsize = in.Range(-1, 20);
  int32_t turnpolicy = in.Range(-1, 7);
  double alphamax = in.Float(-0.5f, 2.0f);
  int32_t opticurve = in.Range(0, 1);
  double opttolerance = in.Float(-0.5f, 1.5f);
  // Zero when a dimension is not positive; width 3, height 2 and bpp 4 give 24 bytes.
  size_t pixels = width > 0 && height > 0 && bpp > 0 ? size_t(width) * height * bpp : 0;
  // At least one byte keeps data() non-null, so an empty image is refused for its sizes, not its
  // pointer.
  std::vector<uint8_t> image(pixels > 0 ? pixels : 1);
  for (size_t i = 0; i < pixels; ++i) image[i] = in.Take<uint8_t>();
  int32_t out_size = -1;
  uint8_t *paths =
      zk_bpath_generate(image.data(), width, height, bpp, channel, threshold, &out_size, turdsize,
                        turnpolicy, alphamax, opticurve, opttolerance);
  if (paths != nullptr) {
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < out_size; ++i) sum = sum + paths[i];
  }
  // Also runs with null after a refused trace, which the call accepts.
  zk_bpath_free(paths);
  return 0;
}
