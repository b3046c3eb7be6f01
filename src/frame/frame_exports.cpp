// The frame's exported calls: failure reasons, the log route, scratch files,
// worker threads, and the release routines that two families share (each one
// function exported under two names).
#include <cstdlib>

#include "frame/build_info.h"
#include "frame/cancel.h"
#include "frame/failure.h"
#include "frame/guard.h"
#include "frame/log_route.h"
#include "frame/object.h"
#include "frame/scratch_file.h"
#include "frame/worker_pool.h"
#include "zk.h"

extern "C" {

ZK_API const char *zk_last_error(void) { return zk::LastFailure(); }

ZK_API int32_t zk_version(void) {
  return ZK_VERSION_MAJOR * 10000 + ZK_VERSION_MINOR * 100 + ZK_VERSION_PATCH;
}

ZK_API const char *zk_build_info(void) {
  return zk::QuietGuarded<const char *>("zk_build_info", "{}", [] { return zk::BuildInfoText(); });
}

ZK_API void zk_cancel(void *handle) { zk::RequestCancel(handle); }

ZK_API void zk_set_log_callback(zk_log_callback callback, int32_t level) {
  zk::SetLogRoute(callback, level);
}

ZK_API void zk_set_log_stderr(int32_t on) { zk::SetLogStderr(on != 0); }

ZK_API int32_t zk_set_log_stderr_level(int32_t level) { return zk::SetLogStderrLevel(level); }

ZK_API void *zk_file_init(const char *path) {
  return zk::QuietGuarded<void *>("zk_file_init", nullptr,
                                  [&]() -> void * { return zk::OpenScratchFile(path); });
}

ZK_API int32_t zk_file_write(void *handle, int64_t offset, const void *buffer, int32_t count) {
  return zk::QuietGuarded<int32_t>("zk_file_write", -1, [&] {
    return zk::WriteScratch(static_cast<zk::ScratchFile *>(handle), offset, buffer, count);
  });
}

ZK_API int32_t zk_file_read(void *handle, int64_t offset, void *buffer, int32_t count) {
  return zk::QuietGuarded<int32_t>("zk_file_read", -1, [&] {
    return zk::ReadScratch(static_cast<zk::ScratchFile *>(handle), offset, buffer, count);
  });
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
