// Release routines that two families share. Each is one function exported
// under two names.
#include <cstdlib>

#include "frame/object.h"
#include "zk.h"

extern "C" {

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
