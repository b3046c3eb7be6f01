// Row-parallel passes of the flow solver on the library's worker pool. The
// rows of a pass are split into chunks of about kRowChunkElements values, a
// split that depends only on the image's shape; each chunk writes only its
// own rows, so a pass gives the same values for any number of workers.
// Images too small for two chunks run on the calling thread.
#pragma once

#include <algorithm>
#include <cstdint>

#include "frame/worker_pool.h"

namespace zk::optical_flow {

constexpr int64_t kRowChunkElements = 1 << 14;

// Runs body(firstRow, endRow) over [0, height) in chunks of whole rows of
// `rowElements` values each.
template <typename F>
void ForRows(int32_t height, int64_t rowElements, F &&body) {
  const int64_t grain = std::max<int64_t>(1, kRowChunkElements / std::max<int64_t>(1, rowElements));
  zk::ParallelFor(height, grain, [&](int64_t begin, int64_t end) {
    body(static_cast<int32_t>(begin), static_cast<int32_t>(end));
  });
}

// Runs body(begin, end) over the elements [0, count) in chunks of
// kRowChunkElements, for passes that treat each element alike.
template <typename F>
void ForSpans(int64_t count, F &&body) {
  zk::ParallelFor(count, kRowChunkElements, body);
}

}  // namespace zk::optical_flow
