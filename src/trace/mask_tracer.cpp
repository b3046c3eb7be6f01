#include "trace/mask_tracer.h"

#include <potracelib.h>

#include <memory>

#include "frame/guard.h"
#include "trace/mask_bitmap.h"
#include "trace/path_buffer.h"

namespace zk::trace {
namespace {

struct ParamFree {
  void operator()(potrace_param_t *param) const { potrace_param_free(param); }
};
struct StateFree {
  void operator()(potrace_state_t *state) const { potrace_state_free(state); }
};

const char kTraceFailed[] = "bpath failed! \n";

}  // namespace

uint8_t *TraceMask(const uint8_t *image, int32_t width, int32_t height, int32_t bytesPerPixel,
                   int32_t channel, float threshold, int32_t *outSize, int32_t turdsize,
                   int32_t turnpolicy, double alphamax, int32_t opticurve, double opttolerance) {
  if (image == nullptr || outSize == nullptr || width <= 0 || height <= 0) return nullptr;
  if (bytesPerPixel <= 0 || channel < 0 || channel >= bytesPerPixel) return nullptr;

  MaskBitmap bitmap;
  ZK_FAIL_IF(!bitmap.Create(width, height), nullptr, AV_LOG_ERROR, kTraceFailed);
  bitmap.Threshold(image, bytesPerPixel, channel, threshold);

  std::unique_ptr<potrace_param_t, ParamFree> param(potrace_param_default());
  ZK_FAIL_IF(param == nullptr, nullptr, AV_LOG_ERROR, kTraceFailed);
  param->turdsize = turdsize;
  param->turnpolicy = turnpolicy;
  param->alphamax = alphamax;
  param->opticurve = opticurve;
  param->opttolerance = opttolerance;

  std::unique_ptr<potrace_state_t, StateFree> state(potrace_trace(param.get(), bitmap.get()));
  ZK_FAIL_IF(state == nullptr || state->status != POTRACE_STATUS_OK, nullptr, AV_LOG_ERROR,
             kTraceFailed);

  int32_t size = 0;
  uint8_t *block = SerialisePaths(state->plist, &size);
  ZK_FAIL_IF(block == nullptr, nullptr, AV_LOG_ERROR, kTraceFailed);
  *outSize = size;
  return block;
}

}  // namespace zk::trace
