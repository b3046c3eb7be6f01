// Tracing figures: a 1920x1080 mask with a few dozen blobs and holes. With
// "--write-pbm PATH" the binary writes the same bitmap as a PBM for the
// potrace tool (rows reversed, so the tool traces the very same bitmap).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/audio_signals.h"
#include "support/files.h"
#include "zk.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

std::vector<uint8_t> BlobMask() {
  std::vector<uint8_t> mask(kWidth * kHeight, 0);
  zk::test::Lcg lcg(12345);
  auto next = [&lcg](int range) {
    return static_cast<int>((lcg.Next() >> 8) % static_cast<uint32_t>(range));
  };
  for (int blob = 0; blob < 40; ++blob) {
    const int cx = next(kWidth), cy = next(kHeight), r = 30 + next(90);
    const int hole = blob % 3 == 0 ? r / 2 : 0;  // every third blob is a ring
    const double squash = 0.6 + next(80) / 100.0;
    for (int y = std::max(0, cy - r); y < std::min(kHeight, cy + r); ++y)
      for (int x = std::max(0, cx - 2 * r); x < std::min(kWidth, cx + 2 * r); ++x) {
        const double d = std::hypot((x - cx) * squash, y - cy);
        if (d < r && d >= hole) mask[y * kWidth + x] ^= 255;  // overlaps cut holes too
      }
  }
  return mask;
}

void BM_TraceMask(benchmark::State &state) {
  const std::vector<uint8_t> mask = BlobMask();
  int paths = 0;
  for (auto _ : state) {
    int32_t size = 0;
    uint8_t *buffer =
        zk_bpath_generate(mask.data(), kWidth, kHeight, 1, 0, 0.5f, &size, 2, 4, 1.0, 1, 0.2);
    if (buffer == nullptr) {
      state.SkipWithError("trace failed");
      break;
    }
    std::memcpy(&paths, buffer, 4);
    zk_bpath_free(buffer);
  }
  state.counters["fig_paths"] = paths;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceMask)->Unit(benchmark::kMillisecond);

bool WritePbm(const char *path) {
  const std::vector<uint8_t> mask = BlobMask();
  std::string pbm = "P4\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n";
  std::string row((kWidth + 7) / 8, '\0');
  for (int y = kHeight - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), '\0');
    for (int x = 0; x < kWidth; ++x)
      if (mask[y * kWidth + x] > 127) row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
    pbm += row;
  }
  return zk::test::WriteFile(path, pbm);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-pbm") == 0) return WritePbm(argv[2]) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
