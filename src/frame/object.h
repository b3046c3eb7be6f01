// Common root of the objects handed to the host as handles by the audio
// effects and the region tracker. Both families release their handles through
// one routine (zk_af_close, also exported as zk_free_tracker) that destroys
// the object through this virtual destructor.
#pragma once

namespace zk {

class Object {
 public:
  virtual ~Object() = default;
};

// A handle is always the address of the Object sub-object, so that the shared
// release routine can delete it without knowing the concrete class.
inline void *ToHandle(Object *object) { return static_cast<void *>(object); }

template <typename T>
T *FromHandle(void *handle) {
  return static_cast<T *>(static_cast<Object *>(handle));
}

}  // namespace zk
