// The spectrum analyser's creation arguments, then one call per channel.
#include <vector>

#include "fuzz_input.h"
#include "zk.h"

// Builds an analyser from fuzzed arguments, passes the same block of fuzzed samples for each
// channel and reads every magnitude returned, so a memory checker can catch a short buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zk_set_log_callback(nullptr, -8);
  zk::fuzz::Input in(data, size);
  uint32_t bits = static_cast<uint32_t>(in.Range(0, 18));
  // One byte value in 256 replaces the small exponent with a raw 32-bit one, so sizes far above
  // 2^18 can reach the argument check.
  if (in.Take<uint8_t>() == 255) bits = in.Take<uint32_t>();
  int32_t channels = in.Range(-1, 4);
  uint32_t window = static_cast<uint32_t>(in.Range(0, 22));
  int32_t rate = in.Range(-10, 200000);
  int32_t start = in.Range(-1000, 100000);
  int32_t stop = in.Range(-1000, 100000);
  void *handle = zk_init_spectrum_context(bits, channels, window, rate, start, stop);
  if (handle == nullptr) return 0;
  size_t window_size = size_t(1) << bits;  // a handle exists only for sizes the FFT offers
  std::vector<float> samples(window_size);
  for (auto &s : samples) s = in.Float(-1.0f, 1.0f);
  // Goes one past the valid channels at both ends: with 2 channels c runs -1, 0, 1, 2, and the
  // outer two should give null.
  for (int32_t c = -1; c <= channels; ++c) {
    float *magnitudes = zk_get_spectrum_data(handle, samples.data(), c);
    if (magnitudes != nullptr) {
      // Volatile keeps the compiler from dropping the reads.
      volatile float sum = 0;
      for (size_t i = 0; i < window_size; ++i) sum = sum + magnitudes[i];
    }
  }
  zk_free_spectrum_context(handle);
  return 0;
}
