// The spectrum family's exported calls.
#include "frame/guard.h"
#include "spectrum/spectrum_analyser.h"
#include "zk.h"

extern "C" {

// Returns the zk_spectrum_context as an untyped handle, or null when CreateSpectrum fails. The
// handle goes back unchanged to the other two calls, which cast it to the record again.
ZK_API void *zk_init_spectrum_context(uint32_t window_bits, int32_t channel_count,
                                      uint32_t window_function, int32_t sample_rate,
                                      int32_t start_hz, int32_t stop_hz) {
  return zk::Guarded<void *>("zk_init_spectrum_context", nullptr, [&]() -> void * {
    return zk::spectrum::CreateSpectrum(window_bits, channel_count, window_function, sample_rate,
                                        start_hz, stop_hz);
  });
}

ZK_API float *zk_get_spectrum_data(void *handle, const float *samples, int32_t channel) {
  return zk::Guarded<float *>("zk_get_spectrum_data", nullptr, [&]() -> float * {
    // SpectrumOf answers null for missing samples or a bad channel but promises nothing for a null
    // record, so that case stops here.
    ZK_FAIL_IF(handle == nullptr, nullptr, zk::kNoLog, "null handle");
    return zk::spectrum::SpectrumOf(static_cast<zk::spectrum::zk_spectrum_context *>(handle),
                                    samples, channel);
  });
}

ZK_API void zk_free_spectrum_context(void *handle) {
  zk::GuardedVoid("zk_free_spectrum_context", [&] {
    // No null test is needed, because ReleaseSpectrum accepts null.
    zk::spectrum::ReleaseSpectrum(static_cast<zk::spectrum::zk_spectrum_context *>(handle));
  });
}

}  // extern "C"
