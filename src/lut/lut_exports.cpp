// The colour-table exports: zk_parse_cube hands the parser's numbers to the
// host as one malloc'd array (released with zk_free_cube); zk_load_cube makes
// a table handle that zk_apply_cube and zk_apply_cube_float apply to
// pictures.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/guard.h"
#include "lut/colour_table.h"
#include "lut/cube_loader.h"
#include "lut/cube_parser.h"
#include "lut/table_apply.h"
#include "zk.h"

namespace {

using zk::lut::ColourTable;

// The checks every apply call makes before touching the picture; logs and
// returns false on the first one that fails.
bool CheckPicture(const char *where, const void *handle, const void *pixels, int32_t width,
                  int32_t height, int32_t stride, int32_t pixel_format, int32_t interpolation,
                  int64_t channel_bytes, int32_t *channels) {
  ZK_FAIL_IF(handle == nullptr, false, AV_LOG_ERROR, "%s: null table handle\n", where);
  ZK_FAIL_IF(pixels == nullptr, false, AV_LOG_ERROR, "%s: null pixels\n", where);
  ZK_FAIL_IF(pixel_format != 0 && pixel_format != 1, false, AV_LOG_ERROR,
             "%s: unknown pixel format %d (0 RGB, 1 RGBA)\n", where, pixel_format);
  // Tested before the apply calls cast the number to the Interpolation enum, so the cast yields
  // one of its two named values.
  ZK_FAIL_IF(interpolation != zk::lut::kTrilinear && interpolation != zk::lut::kTetrahedral, false,
             AV_LOG_ERROR, "%s: unknown interpolation %d (0 trilinear, 1 tetrahedral)\n", where,
             interpolation);
  ZK_FAIL_IF(width <= 0 || height <= 0, false, AV_LOG_ERROR,
             "%s: picture size %dx%d is not positive\n", where, width, height);
  *channels = pixel_format == 0 ? 3 : 4;
  // Computed in 64 bits because a large width times channels and sample bytes can exceed 32. A
  // float RGBA row 1920 pixels wide takes 1920 * 4 * 4 = 30720 bytes.
  const int64_t row = static_cast<int64_t>(width) * *channels * channel_bytes;
  // The row is positive after the size check above, so this also refuses a zero or negative
  // stride.
  ZK_FAIL_IF(stride < row, false, AV_LOG_ERROR, "%s: stride %d is less than a row of %lld bytes\n",
             where, stride, static_cast<long long>(row));
  return true;
}

}  // namespace

extern "C" {

ZK_API float *zk_parse_cube(const char *path, int32_t *out_count, int32_t *out_size) {
  // The body runs inside the guard because ParseCube may throw std::bad_alloc, which must not
  // reach a C caller.
  return zk::QuietGuarded<float *>("zk_parse_cube", nullptr, [&]() -> float * {
    zk::lut::CubeResult parsed = zk::lut::ParseCube(path);
    // Flushed before the checks below, so the parser's printed lines are out even when this call
    // returns null.
    std::fflush(stdout);
    // Tested after parsing, which accepts a null path and still prints its open and close lines
    // for it.
    ZK_FAIL_IF(path == nullptr, nullptr, zk::kNoLog, "null path");
    // Only a failed open or read ends here. A file refused for its content goes on and yields the
    // rows read up to that point.
    ZK_FAIL_IF_CAUSE(!parsed.opened, nullptr, zk::kNoLog,
                     zk::Cause::FromErrno(parsed.error).c_str(), "cannot %s %s",
                     parsed.status == ZK_CUBE_STATUS_READ_ERROR ? "read" : "open", path);
    // Counts floats, not rows: a full 3-D table of size 33 gives 33 * 33 * 33 * 3 = 107811.
    size_t count = parsed.table.size();
    // A count the host cannot hold.
    ZK_FAIL_IF(count > static_cast<size_t>(INT32_MAX), nullptr, zk::kNoLog,
               "the table's %zu floats are more than 2^31 - 1", count);
    size_t bytes = count * sizeof(float);
    // A table cut short before its first line is still a (non-null) array.
    auto *array = static_cast<float *>(std::malloc(bytes != 0 ? bytes : 1));
    ZK_FAIL_IF(array == nullptr, nullptr, zk::kNoLog, "out of memory for %zu floats", count);
    // Skipped for an empty table, whose data() may be null.
    if (bytes != 0) std::memcpy(array, parsed.table.data(), bytes);
    // Both outputs are optional and are written only on success; after a failure they keep the
    // host's values.
    if (out_count != nullptr) *out_count = static_cast<int32_t>(count);
    if (out_size != nullptr) *out_size = parsed.size;
    return array;
  });
}

ZK_API void *zk_load_cube(const char *path) {
  return zk::Guarded<void *>("zk_load_cube", nullptr, [&]() -> void * {
    zk::lut::CubeLoad load = zk::lut::LoadCube(path);
    if (!load.table) {
      const char *name = path != nullptr ? path : "(null)";
      if (load.line > 0)
        zk::ReportFailure(AV_LOG_ERROR, nullptr, "zk_load_cube: %s line %d: %s\n", name, load.line,
                          load.reason.c_str());
      else
        zk::ReportFailure(AV_LOG_ERROR, nullptr, "zk_load_cube: %s: %s\n", name,
                          load.reason.c_str());
      return nullptr;
    }
    return load.table.release();  // the host owns the table now
  });
}

// Takes a handle from zk_load_cube, once, and not the array of zk_parse_cube, which comes from
// malloc. A null handle does nothing. The cast must name the type that zk_load_cube released.
ZK_API void zk_free_loaded_cube(void *handle) { delete static_cast<ColourTable *>(handle); }

ZK_API int32_t zk_cube_info(void *handle, int32_t *out_kind, int32_t *out_size_1d,
                            int32_t *out_size_3d) {
  ZK_FAIL_IF(handle == nullptr, -1, AV_LOG_ERROR, "zk_cube_info: null table handle\n");
  const auto *table = static_cast<const ColourTable *>(handle);
  // Each output may be null when the host does not want it. The results are 1 for success and -1
  // for a null handle.
  if (out_kind != nullptr) *out_kind = table->kind();
  if (out_size_1d != nullptr) *out_size_1d = table->size_1d();
  if (out_size_3d != nullptr) *out_size_3d = table->size_3d();
  return 1;
}

ZK_API int32_t zk_apply_cube(void *handle, uint8_t *pixels, int32_t width, int32_t height,
                             int32_t stride, int32_t pixel_format, int32_t interpolation) {
  return zk::Guarded<int32_t>("zk_apply_cube", -1, [&]() -> int32_t {
    int32_t channels = 0;
    // The sample size of 1 byte makes the stride check count in bytes per channel; this call also
    // fills channels, which ApplyToPicture needs below.
    if (!CheckPicture("zk_apply_cube", handle, pixels, width, height, stride, pixel_format,
                      interpolation, 1, &channels))
      return -1;
    zk::lut::ApplyToPicture(*static_cast<const ColourTable *>(handle), pixels, width, height,
                            stride, channels, static_cast<zk::lut::Interpolation>(interpolation));
    return 1;
  });
}

ZK_API int32_t zk_apply_cube_float(void *handle, float *pixels, int32_t width, int32_t height,
                                   int32_t stride, int32_t pixel_format, int32_t interpolation) {
  return zk::Guarded<int32_t>("zk_apply_cube_float", -1, [&]() -> int32_t {
    const char *where = "zk_apply_cube_float";
    int32_t channels = 0;
    if (!CheckPicture(where, handle, pixels, width, height, stride, pixel_format, interpolation,
                      sizeof(float), &channels))
      return -1;
    // The rows are read and written through float pointers, so the first one must be aligned.
    ZK_FAIL_IF(reinterpret_cast<uintptr_t>(pixels) % alignof(float) != 0, -1, AV_LOG_ERROR,
               "%s: pixels are not aligned to %d bytes\n", where, static_cast<int>(alignof(float)));
    // Row y starts y * stride bytes in, so with an aligned start this keeps the later rows aligned
    // too. A stride of 30722 would put row 1 two bytes off.
    ZK_FAIL_IF(stride % static_cast<int32_t>(sizeof(float)) != 0, -1, AV_LOG_ERROR,
               "%s: stride %d is not a multiple of %d bytes\n", where, stride,
               static_cast<int>(sizeof(float)));
    zk::lut::ApplyToPicture(*static_cast<const ColourTable *>(handle), pixels, width, height,
                            stride, channels, static_cast<zk::lut::Interpolation>(interpolation));
    return 1;
  });
}

}  // extern "C"
