// zk_parse_cube: the parser's table handed to the host as one malloc'd array
// of exactly its length (released with zk_free_cube).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/guard.h"
#include "lut/cube_parser.h"
#include "zk.h"

extern "C" {

ZK_API float *zk_parse_cube(const char *path, int32_t *out_count, int32_t *out_size) {
  return zk::Guarded<float *>(nullptr, nullptr, [&]() -> float * {
    zk::lut::CubeResult parsed = zk::lut::ParseCube(path);
    std::fflush(stdout);
    if (!parsed.opened) return nullptr;
    size_t count = parsed.table.size();
    if (count > static_cast<size_t>(INT32_MAX)) return nullptr;  // a count the host cannot hold
    size_t bytes = count * sizeof(float);
    // A table cut short before its first line is still a (non-null) array.
    auto *array = static_cast<float *>(std::malloc(bytes != 0 ? bytes : 1));
    if (array == nullptr) return nullptr;
    if (bytes != 0) std::memcpy(array, parsed.table.data(), bytes);
    if (out_count != nullptr) *out_count = static_cast<int32_t>(count);
    if (out_size != nullptr) *out_size = parsed.size;
    return array;
  });
}

}  // extern "C"
