// The deformer's exports. None of them logs; a refused or failed call does
// nothing but keep its reason for zk_last_error, and no exception (out of
// memory included) reaches the host.
#include <new>

#include "deform/arap_deformer.h"
#include "frame/guard.h"
#include "zk.h"

namespace {

zk::deform::ArapDeformer *Deformer(void *handle) {
  return static_cast<zk::deform::ArapDeformer *>(handle);
}

}  // namespace

extern "C" {

ZK_API void *zk_arap_init(float weight) {
  return zk::QuietGuarded<void *>("zk_arap_init", nullptr,
                                  [&]() -> void * { return new zk::deform::ArapDeformer(weight); });
}

ZK_API void zk_arap_registration(void *handle, const float *vertices, const int32_t *triangles,
                                 int32_t vertexFloatCount, int32_t triangleIndexCount) {
  zk::QuietGuardedVoid("zk_arap_registration", [&] {
    ZK_FAIL_IF(handle == nullptr, , zk::kNoLog, "null handle");
    Deformer(handle)->Register(vertices, triangles, vertexFloatCount, triangleIndexCount);
  });
}

ZK_API void zk_arap_compilation(void *handle, const int32_t *handles, int32_t handleCount) {
  zk::QuietGuardedVoid("zk_arap_compilation", [&] {
    ZK_FAIL_IF(handle == nullptr, , zk::kNoLog, "null handle");
    Deformer(handle)->Compile(handles, handleCount);
  });
}

ZK_API void zk_arap_solve(void *handle, float *vertices, const int32_t *triangles,
                          int32_t vertexFloatCount, int32_t triangleIndexCount,
                          const int32_t *handles, int32_t handleCount, float rotationBlend) {
  (void)triangles;  // the mesh of registration; its edges were recorded then
  zk::QuietGuardedVoid("zk_arap_solve", [&] {
    ZK_FAIL_IF(handle == nullptr, , zk::kNoLog, "null handle");
    Deformer(handle)->Solve(vertices, vertexFloatCount, triangleIndexCount, handles, handleCount,
                            rotationBlend);
  });
}

ZK_API void zk_arap_free(void *handle) { delete Deformer(handle); }

}  // extern "C"
