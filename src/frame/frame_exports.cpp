// The frame's exported calls: failure reasons, the log route, scratch files,
// worker threads, and the release routines that two families share (each one
// function exported under two names).
#include <cstdlib>

#include "frame/failure.h"
#include "frame/log_route.h"
#include "frame/object.h"
#include "frame/scratch_file.h"
#include "frame/worker_pool.h"
#include "zk.h"

extern "C" {

ZK_API const char *zk_last_error(void) { return zk::LastFailure(); }

ZK_API void zk_set_log_callback(zk_log_callback callback, int32_t level) {
  zk::SetLogRoute(callback, level);
}

ZK_API void *zk_file_init(const char *path) { return zk::OpenScratchFile(path); }

ZK_API int32_t zk_file_write(void *handle, int64_t offset, const void *buffer, int32_t count) {
  return zk::WriteScratch(static_cast<zk::ScratchFile *>(handle), offset, buffer, count);
}

ZK_API int32_t zk_file_read(void *handle, int64_t offset, void *buffer, int32_t count) {
  return zk::ReadScratch(static_cast<zk::ScratchFile *>(handle), offset, buffer, count);
}

ZK_API void zk_file_free(void *handle) {
  zk::CloseScratchFile(static_cast<zk::ScratchFile *>(handle));
}

ZK_API int32_t zk_set_worker_threads(int32_t count) { return zk::SetWorkerLimit(count); }

// Destroys an audio effect or a region tracker through its virtual
// destructor. Accepts null.
ZK_API void zk_af_close(void *handle) {
  if (handle == nullptr) return;
  delete static_cast<zk::Object *>(handle);  // destructors do not throw
}

ZK_API void zk_free_tracker(void *handle) __attribute__((alias("zk_af_close")));

// Frees a block the library allocated with malloc and handed to the host (a
// parsed .cube table, a traced-path buffer). Accepts null.
ZK_API void zk_free_cube(void *block) { std::free(block); }

ZK_API void zk_bpath_free(void *block) __attribute__((alias("zk_free_cube")));

}  // extern "C"
