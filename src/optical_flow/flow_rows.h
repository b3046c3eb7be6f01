// Row-parallel passes of the flow solver on the library's worker pool. The
// rows of a pass are split into chunks of about kRowChunkElements values, a
// split that depends only on the image's shape; each chunk writes only its
// own rows, so a pass gives the same values for any number of workers.
// Images too small for two chunks run on the calling thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "frame/worker_pool.h"

namespace zk::optical_flow {

constexpr int64_t kRowChunkElements = 1 << 14;

// Runs body(firstRow, endRow) over [0, height) in chunks of whole rows, as
// many as hold about `chunkElements` of the rows' `rowElements` values each.
template <typename F>
void ForRowChunks(int32_t height, int64_t rowElements, int64_t chunkElements, F &&body) {
  const int64_t grain = std::max<int64_t>(1, chunkElements / std::max<int64_t>(1, rowElements));
  zk::ParallelFor(height, grain, [&](int64_t begin, int64_t end) {
    body(static_cast<int32_t>(begin), static_cast<int32_t>(end));
  });
}

// Runs body(firstRow, endRow) over [0, height) in chunks of whole rows of
// `rowElements` values each.
template <typename F>
void ForRows(int32_t height, int64_t rowElements, F &&body) {
  ForRowChunks(height, rowElements, kRowChunkElements, std::forward<F>(body));
}

// Runs body(begin, end) over the elements [0, count) in chunks of
// kRowChunkElements, for passes that treat each element alike.
template <typename F>
void ForSpans(int64_t count, F &&body) {
  zk::ParallelFor(count, kRowChunkElements, body);
}

}  // namespace zk::optical_flow
