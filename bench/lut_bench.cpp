// Cube parsing: a 65^3 table (274,625 table lines) read by zk_parse_cube.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/files.h"
#include "zk.h"

namespace {

// A 3-D table of `size` entries per axis, red varying fastest.
std::string MakeCube(int size) {
  std::string path = zktest::WorkPath("bench-" + std::to_string(size) + ".cube");
  FILE *file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return path;
  std::fprintf(file, "TITLE \"bench\"\nLUT_3D_SIZE %d\n", size);
  for (int b = 0; b < size; ++b)
    for (int g = 0; g < size; ++g)
      for (int r = 0; r < size; ++r)
        std::fprintf(file, "%.6f %.6f %.6f\n", r / (size - 1.0), g / (size - 1.0),
                     b / (size - 1.0));
  std::fclose(file);
  return path;
}

// The parser's report goes to /dev/null while it is timed.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

void BM_ParseCube(benchmark::State &state) {
  const int size = static_cast<int>(state.range(0));
  std::string path = MakeCube(size);
  int32_t count = 0, out_size = 0;
  {
    QuietStdout quiet;
    for (auto _ : state) {
      float *table = zk_parse_cube(path.c_str(), &count, &out_size);
      benchmark::DoNotOptimize(table);
      zk_free_cube(table);
    }
  }
  if (count != 3 * size * size * size) state.SkipWithError("table not read whole");
  state.SetItemsProcessed(state.iterations() * size * size * size);
}
BENCHMARK(BM_ParseCube)->Arg(33)->Arg(65)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
