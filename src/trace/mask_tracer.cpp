/*
 * Turns one byte channel of an image into a serialised list of traced outlines. The arguments are
 * checked first, then the data passes from MaskBitmap through potrace to SerialisePaths. Bitmap,
 * parameters and state are released automatically on return, while the resulting block passes to
 * the caller. *outSize is written only on success.
 */
#include "trace/mask_tracer.h"

#include <potracelib.h>

#include <cerrno>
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
  ZK_FAIL_IF(image == nullptr, nullptr, kNoLog, "null image");
  ZK_FAIL_IF(outSize == nullptr, nullptr, kNoLog, "null outSize");
  ZK_FAIL_IF(width <= 0 || height <= 0, nullptr, kNoLog, "size %dx%d is not positive", width,
             height);
  // This check comes before the channel check, whose upper bound and message both use
  // bytesPerPixel.
  ZK_FAIL_IF(bytesPerPixel <= 0, nullptr, kNoLog, "bytesPerPixel %d is not positive",
             bytesPerPixel);
  ZK_FAIL_IF(channel < 0 || channel >= bytesPerPixel, nullptr, kNoLog, "channel %d is not in 0..%d",
             channel, bytesPerPixel - 1);

  // Each failure logs the design's one line; the reason says what failed.
  MaskBitmap bitmap;
  ZK_FAIL_IF_CAUSE(!bitmap.Create(width, height), nullptr, AV_LOG_ERROR,
                   "out of memory for the bitmap", kTraceFailed);
  bitmap.Threshold(image, bytesPerPixel, channel, threshold);

  std::unique_ptr<potrace_param_t, ParamFree> param(potrace_param_default());
  ZK_FAIL_IF_CAUSE(param == nullptr, nullptr, AV_LOG_ERROR, "out of memory", kTraceFailed);
  param->turdsize = turdsize;
  param->turnpolicy = turnpolicy;
  param->alphamax = alphamax;
  param->opticurve = opticurve;
  param->opttolerance = opttolerance;

  // potrace reports a failure through errno, which a successful call need not reset. Clearing it
  // keeps an error left by earlier work from being named as the cause below.
  errno = 0;
  std::unique_ptr<potrace_state_t, StateFree> state(potrace_trace(param.get(), bitmap.get()));
  // Either a null state or an unfinished one is a failure. When errno is still 0, the fixed text
  // serves as the cause.
  ZK_FAIL_IF_CAUSE(state == nullptr || state->status != POTRACE_STATUS_OK, nullptr, AV_LOG_ERROR,
                   errno != 0 ? Cause::FromErrno(errno).c_str() : "potrace did not finish",
                   kTraceFailed);

  int32_t size = 0;
  // Must run while the state is alive, since plist points into it.
  uint8_t *block = SerialisePaths(state->plist, &size);
  // SerialisePaths returns null both for a list that is too long and for a failed malloc, so the
  // cause names both.
  ZK_FAIL_IF_CAUSE(block == nullptr, nullptr, AV_LOG_ERROR,
                   "the paths take more than 2^31 - 1 bytes or memory ran out", kTraceFailed);
  *outSize = size;
  return block;
}

}  // namespace zk::trace
