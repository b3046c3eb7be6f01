// zk_bpath_generate: threshold one byte channel into a potrace bitmap, trace
// it with the host's parameters and hand back the serialised path list.
#include <potracelib.h>

#include <memory>

#include "frame/guard.h"
#include "trace/mask_bitmap.h"
#include "trace/path_buffer.h"
#include "zk.h"

namespace {

// These deleters hand potrace's objects back to its own release functions on every return path,
// including the early failure returns.
struct ParamFree {
  void operator()(potrace_param_t *param) const { potrace_param_free(param); }
};
struct StateFree {
  void operator()(potrace_state_t *state) const { potrace_state_free(state); }
};

const char kTraceFailed[] = "bpath failed! \n";

}  // namespace

extern "C" {

ZK_API uint8_t *zk_bpath_generate(const uint8_t *image, int32_t width, int32_t height,
                                  int32_t bytesPerPixel, int32_t channel, float threshold,
                                  int32_t *outSize, int32_t turdsize, int32_t turnpolicy,
                                  double alphamax, int32_t opticurve, double opttolerance) {
  return zk::Guarded<uint8_t *>("zk_bpath_generate", nullptr, [&]() -> uint8_t * {
    // Bad arguments return null before anything is allocated, without the log line and with
    // *outSize untouched.
    if (image == nullptr || outSize == nullptr || width <= 0 || height <= 0) return nullptr;
    // With 4 bytes per pixel, channels 0 to 3 pass. Threshold does not check the channel itself,
    // and a larger one would read past the last pixel.
    if (bytesPerPixel <= 0 || channel < 0 || channel >= bytesPerPixel) return nullptr;

    zk::MaskBitmap bitmap;
    ZK_FAIL_IF(!bitmap.Create(width, height), nullptr, AV_LOG_ERROR, kTraceFailed);
    bitmap.Threshold(image, bytesPerPixel, channel, threshold);

    // Starting from potrace's defaults keeps valid values in the fields not overwritten below,
    // such as the progress callback.
    std::unique_ptr<potrace_param_t, ParamFree> param(potrace_param_default());
    ZK_FAIL_IF(param == nullptr, nullptr, AV_LOG_ERROR, kTraceFailed);
    param->turdsize = turdsize;
    param->turnpolicy = turnpolicy;
    param->alphamax = alphamax;
    param->opticurve = opticurve;
    param->opttolerance = opttolerance;

    std::unique_ptr<potrace_state_t, StateFree> state(potrace_trace(param.get(), bitmap.get()));
    // A non-null state can still hold an unfinished trace, so the status is tested as well as the
    // pointer.
    ZK_FAIL_IF(state == nullptr || state->status != POTRACE_STATUS_OK, nullptr, AV_LOG_ERROR,
               kTraceFailed);

    int32_t size = 0;
    uint8_t *block = zk::SerialisePaths(state->plist, &size);
    // The path list belongs to the state, which is freed on return. The block is a separate malloc
    // copy, so it outlives both state and bitmap.
    ZK_FAIL_IF(block == nullptr, nullptr, AV_LOG_ERROR, kTraceFailed);
    *outSize = size;
    return block;
  });
}

}  // extern "C"
