// The CPU pixel effects' exports. Neither logs; a refusal's reason is kept
// for zk_last_error.
#include <cstdint>

#include "frame/guard.h"
#include "pixel_effects/pixel_mask.h"
#include "pixel_effects/pixel_sort.h"
#include "zk.h"

extern "C" {

// Both entry points are thin C shells over the C++ effects: integer flags become bools, true for a
// nonzero value, and the work runs inside a quiet guard. The sort tests pointer and size here
// because PixelSortPooled returns silently on the same conditions and would leave no reason
// behind.
ZK_API void zk_cpu_eft_pixelsort(uint8_t *pixels, int32_t width, int32_t height, int32_t mode,
                                 float threshold, float probability, uint8_t randomSpans,
                                 uint8_t reverse) {
  zk::QuietGuardedVoid("zk_cpu_eft_pixelsort", [&] {
    ZK_FAIL_IF(pixels == nullptr, , zk::kNoLog, "null pixels");
    ZK_FAIL_IF(width <= 0 || height <= 0, , zk::kNoLog, "size %dx%d is not positive", width,
               height);
    zk::pixel_effects::PixelSortParams params;
    params.width = width;
    params.height = height;
    params.mode = mode;
    params.threshold = threshold;
    params.probability = probability;
    params.random_spans = randomSpans != 0;
    params.reverse = reverse != 0;
    zk::pixel_effects::PixelSortPooled(pixels, params);
  });
}

ZK_API int32_t zk_cpu_eft_pixelmask(float *pixels, int32_t width, int32_t height,
                                    uint32_t useBrightness, float threshold) {
  // PixelMask makes its own checks and returns 0 on a refusal, the same number as for an image
  // where no pixel reaches the threshold.
  return zk::QuietGuarded<int32_t>("zk_cpu_eft_pixelmask", 0, [&] {
    return zk::pixel_effects::PixelMask(pixels, width, height, useBrightness != 0, threshold);
  });
}

}  // extern "C"
