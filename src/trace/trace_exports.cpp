// The tracing family's exported call (zk_bpath_free is the frame's shared
// release routine).
#include "frame/guard.h"
#include "trace/mask_tracer.h"
#include "zk.h"

extern "C" {

// Forwards the arguments unchanged to TraceMask, which does all the checking. On failure *outSize
// keeps its old value, so the host must test the returned pointer, not the size. A successful
// block is the host's to release, through zk_bpath_free.
ZK_API uint8_t *zk_bpath_generate(const uint8_t *image, int32_t width, int32_t height,
                                  int32_t bytesPerPixel, int32_t channel, float threshold,
                                  int32_t *outSize, int32_t turdsize, int32_t turnpolicy,
                                  double alphamax, int32_t opticurve, double opttolerance) {
  return zk::Guarded<uint8_t *>("zk_bpath_generate", nullptr, [&]() -> uint8_t * {
    return zk::trace::TraceMask(image, width, height, bytesPerPixel, channel, threshold, outSize,
                                turdsize, turnpolicy, alphamax, opticurve, opttolerance);
  });
}

}  // extern "C"
