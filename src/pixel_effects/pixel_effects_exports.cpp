// The CPU pixel effects' exports. Neither logs; both report nothing but what
// they return.
#include <cstdint>

#include "frame/guard.h"
#include "pixel_effects/pixel_mask.h"
#include "pixel_effects/pixel_sort.h"
#include "zk.h"

extern "C" {

ZK_API void zk_cpu_eft_pixelsort(uint8_t *pixels, int32_t width, int32_t height, int32_t mode,
                                 float threshold, float probability, uint8_t randomSpans,
                                 uint8_t reverse) {
  zk::GuardedVoid(nullptr, [&] {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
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
  return zk::Guarded<int32_t>(nullptr, 0, [&] {
    return zk::pixel_effects::PixelMask(pixels, width, height, useBrightness != 0, threshold);
  });
}

}  // extern "C"
