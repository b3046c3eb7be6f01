// Mask tracing: threshold one byte channel into a potrace bitmap, trace it
// with the host's parameters and hand back the serialised path list.
#pragma once

#include <cstdint>

namespace zk::trace {

// The arguments of zk_bpath_generate. Returns the path buffer (malloc'ed,
// *outSize bytes), or null: silently for bad arguments, with the "bpath
// failed!" line when tracing or serialising fails.
uint8_t *TraceMask(const uint8_t *image, int32_t width, int32_t height, int32_t bytesPerPixel,
                   int32_t channel, float threshold, int32_t *outSize, int32_t turdsize,
                   int32_t turnpolicy, double alphamax, int32_t opticurve, double opttolerance);

}  // namespace zk::trace
