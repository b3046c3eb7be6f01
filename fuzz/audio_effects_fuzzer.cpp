// Every effect number (and some outside the range) over arbitrary parameter
// blocks, updates and block sizes, asking its description and latency on the
// way.
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "zk.h"

namespace {

constexpr int kParams = 32;  // longer than any effect's block

void FillParams(zk::fuzz::Input &in, float *params) {
  // Element 0 is the sample rate (kRate in param_blocks.h) of every effect
  // that sizes its rings or designs its bands from one, so it stays within
  // rates a host can send (a raw value of 1e12 would only measure the
  // allocator). The other elements may be any float, NaN and infinities
  // included.
  for (int i = 1; i < kParams; ++i) params[i] = in.Float(-200.0f, 200.0f);
  params[0] = (in.Take<uint8_t>() & 1) ? in.Bounded(-10.0f, 384000.0f) : in.Float(-200.0f, 200.0f);
  if (!(params[0] <= 384000.0f)) params[0] = 48000.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zk::fuzz::Input in(data, size);
  int32_t effect = in.Range(-2, 27);
  // The description is there exactly for the effect numbers.
  const char *description = zk_af_describe(effect);
  if ((description != nullptr) != (effect >= 0 && effect < zk_af_count())) __builtin_trap();
  if (description != nullptr && std::strlen(description) == 0) __builtin_trap();
  float params[kParams];
  FillParams(in, params);
  void *handle = zk_af_init(effect, params);
  if (handle == nullptr) return 0;
  if (zk_af_latency(handle) < 0) __builtin_trap();
  std::vector<float> input(4096 + 1), output(4096 + 1);
  for (int round = 0; round < 6 && in.size() > 0; ++round) {
    uint8_t action = in.Take<uint8_t>();
    if (action % 3 == 0) {
      FillParams(in, params);
      zk_af_update(handle, params);
    } else {
      int32_t count = in.Range(-2, 4096);
      for (int32_t i = 0; i < count && i < 4096; ++i) input[i] = in.Float(-1.5f, 1.5f);
      zk_af_process(handle, input.data(), output.data(), count);
    }
    // The pitch shifters lag by a frame of at most 4096 frames; the others not.
    const int32_t latency = zk_af_latency(handle);
    if (latency < 0 || latency > 4096 || (latency != 0 && effect != 4 && effect != 20))
      __builtin_trap();
  }
  zk_af_close(handle);
  return 0;
}
