// The .cube parser and loader over arbitrary file contents, and every table
// the loader accepts applied to small pictures: 8-bit and float, RGB and RGBA,
// both interpolations, rows padded with guard bytes that must stay as they
// were, and the optimised rows checked against the plain loop.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "lut/cube_loader.h"
#include "lut/table_rows.h"
#include "support/files.h"
#include "zk.h"

namespace {

// Writes the input to a temporary file, parses it, then loads it twice: through the exported call,
// giving an opaque handle, and through the internal loader, giving a table this code can read
// directly. Both loads must agree on whether the file is accepted. An accepted table then runs on
// generated pictures through the handle, while a copy of each picture goes row by row through the
// plain loop with the internal table. Any difference traps.
constexpr int kWidth = 16, kHeight = 17;  // every byte value on each channel, and more
constexpr int kPad = 7;                   // guard values after each row
constexpr uint8_t kGuard = 0xC3;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void ApplyBytes(void *table, const zk::lut::ColourTable &internal, int channels,
                int interpolation) {
  // For three channels this is 16 * 3 + 7 = 55 bytes, of which the last 7 are guard.
  const int stride = kWidth * channels + kPad;
  std::vector<uint8_t> picture(static_cast<size_t>(stride) * kHeight, kGuard);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < channels; ++c)
        picture[y * stride + x * channels + c] =
            static_cast<uint8_t>((y * kWidth + x) * (c + 1) + 7 * c);
  // Copied before the table is applied, so both paths start from the same pixels and the same
  // guard bytes.
  std::vector<uint8_t> plain = picture;
  // The sixth argument is 0 for three channels and 1 for four.
  Check(zk_apply_cube(table, picture.data(), kWidth, kHeight, stride, channels - 3,
                      interpolation) == 1);
  for (int y = 0; y < kHeight; ++y) {
    zk::lut::ApplyRowPlain(internal, plain.data() + y * stride, kWidth, channels,
                           static_cast<zk::lut::Interpolation>(interpolation));
    for (int k = kWidth * channels; k < stride; ++k) Check(picture[y * stride + k] == kGuard);
  }
  Check(picture == plain);
}

void ApplyFloats(void *table, const zk::lut::ColourTable &internal, int channels,
                 int interpolation) {
  const int stride_floats = kWidth * channels + kPad;
  const float guard = -12345.0f;
  std::vector<float> picture(static_cast<size_t>(stride_floats) * kHeight, guard);
  const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           3e38f,
                           -3e38f,
                           -0.0f};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < channels; ++c) {
        const int p = y * kWidth + x;
        // Every ninth pixel takes special values, shifted by channel: pixel 9 gets infinity in
        // channel 0 and minus infinity in channel 1. The others run from -0.25 to 1.245, so they
        // fall on both sides of 0 to 1; pixel 10, channel 1 gives 20 / 200 - 0.25 = -0.15.
        picture[y * stride_floats + x * channels + c] =
            p % 9 == 0 ? special[(p / 9 + c) % 6] : (p * (c + 1) % 300) / 200.0f - 0.25f;
      }
  std::vector<float> plain = picture;
  // The export takes its stride in bytes, so 55 floats become 220, while the plain loop below
  // steps in floats.
  Check(zk_apply_cube_float(table, picture.data(), kWidth, kHeight,
                            stride_floats * static_cast<int>(sizeof(float)), channels - 3,
                            interpolation) == 1);
  for (int y = 0; y < kHeight; ++y) {
    zk::lut::ApplyRowPlain(internal, plain.data() + y * stride_floats, kWidth, channels,
                           static_cast<zk::lut::Interpolation>(interpolation));
    for (int k = kWidth * channels; k < stride_floats; ++k)
      Check(picture[y * stride_floats + k] == guard);
  }
  // Compares bits because NaN never equals itself, so == would fail on matching NaN results; it
  // also tells -0.0 from 0.0.
  Check(std::memcmp(picture.data(), plain.data(), picture.size() * sizeof(float)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A static initialiser runs once per process, so later inputs skip this setup.
  static bool quiet = [] {
    zk_set_log_callback(nullptr, -8);                          // the loader logs every refusal
    return std::freopen("/dev/null", "w", stdout) != nullptr;  // the parser prints
  }();
  (void)quiet;
  if (size > (1 << 20)) return 0;
  std::string path = zk::test::WriteTempFile(data, size, ".cube");
  if (path.empty()) return 0;
  int32_t count = -1, lut_size = -1;
  float *array = zk_parse_cube(path.c_str(), &count, &lut_size);
  if (array != nullptr) {
    // Touch every value the parser says it returned.
    volatile float sum = 0;
    // The volatile sum keeps the compiler from dropping these reads, which let a sanitizer notice
    // a count larger than the array.
    for (int32_t i = 0; i < count; ++i) sum = sum + array[i];
  }
  zk_free_cube(array);

  void *table = zk_load_cube(path.c_str());
  zk::lut::CubeLoad internal = zk::lut::LoadCube(path.c_str());
  Check((table != nullptr) == (internal.table != nullptr));
  if (table != nullptr) {
    int32_t kind = 0, size_1d = -1, size_3d = -1;
    Check(zk_cube_info(table, &kind, &size_1d, &size_3d) == 1);
    Check(kind == 1 || kind == 3 || kind == 4);
    // Together these two checks tie kind to the sizes: 1 has only size_1d in range, 3 only
    // size_3d, and 4 both.
    Check((size_1d >= 2 && size_1d <= 65536) == (kind != 3));
    Check((size_3d >= 2 && size_3d <= 256) == (kind != 1));
    for (int channels : {3, 4})
      for (int interpolation : {0, 1}) {
        ApplyBytes(table, *internal.table, channels, interpolation);
        ApplyFloats(table, *internal.table, channels, interpolation);
      }
  }
  zk_free_loaded_cube(table);
  std::remove(path.c_str());
  return 0;
}
