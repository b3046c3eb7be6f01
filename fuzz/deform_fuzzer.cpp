// The deformer over arbitrary small meshes, handle lists and call orders.
#include <vector>

#include "fuzz_input.h"
#include "zk.h"

// Builds one mesh and one handle list from the input, then makes up to five registration,
// compilation or solve calls on one solver in whatever order the bytes give, so a solve may come
// first. Vertex moves build up across steps. No result is checked; only a crash or sanitizer
// report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zk::fuzz::Input in(data, size);
  void *arap = zk_arap_init(in.Float(-10.0f, 10000.0f));
  if (arap == nullptr) return 0;
  int32_t n = in.Range(0, 24);
  int32_t t = in.Range(0, 32);
  std::vector<float> vertices(3 * n + 1);
  for (int32_t i = 0; i < 3 * n; ++i) vertices[i] = in.Float(-100.0f, 100.0f);
  std::vector<int32_t> triangles(3 * t + 1);
  // Both -1 and n lie outside the valid indices 0 to n - 1.
  for (int32_t i = 0; i < 3 * t; ++i) triangles[i] = in.Range(-1, n);
  int32_t h = in.Range(0, 8);
  std::vector<int32_t> handles(h + 1);
  for (int32_t i = 0; i < h; ++i) handles[i] = in.Range(-1, n);
  for (int step = 0; step < 5 && in.size() > 0; ++step) {
    switch (in.Take<uint8_t>() % 3) {
      case 0:
        zk_arap_registration(arap, vertices.data(), triangles.data(), 3 * n, 3 * t);
        break;
      case 1:
        zk_arap_compilation(arap, handles.data(), h);
        break;
      default:
        for (int32_t i = 0; i < h; ++i) {
          int32_t v = handles[i];
          // Without this test a handle of -1 would write to vertices[-3].
          if (v >= 0 && v < n) vertices[3 * v] += in.Float(-5.0f, 5.0f);
        }
        zk_arap_solve(arap, vertices.data(), triangles.data(), 3 * n, 3 * t, handles.data(), h,
                      in.Float(-0.5f, 1.5f));
    }
  }
  zk_arap_free(arap);
  return 0;
}
