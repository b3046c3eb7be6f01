/*
 * Hands out 64-byte-aligned float memory by advancing an offset through large blocks, and lays
 * plain and two-colour planes over it. A call holds an ArenaLease, which borrows an arena from a
 * mutex-guarded, process-wide cache, joins its blocks into one and gives it back on destruction.
 * Planes are bare pointers into the blocks, so they must not be used after Reset, Join or the end
 * of the lease.
 */
#include "optical_flow/flow_planes.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace zk::optical_flow {

namespace {

constexpr int64_t kAlignFloats = 16;  // 64 bytes
constexpr int64_t kSmallestBlock = int64_t{1} << 18;

int64_t RoundUp(int64_t floats) {
  return (floats + kAlignFloats - 1) / kAlignFloats * kAlignFloats;
}

}  // namespace

void FlowArena::Reset() {
  for (Block &block : blocks_) block.used = 0;
  taken_ = 0;
}

void FlowArena::Join() {
  Reset();
  if (blocks_.size() > 1) {
    int64_t total = 0;
    for (const Block &block : blocks_) total += block.floats;
    // The old blocks are freed before the joined one is allocated, which keeps the peak low;
    // should new throw, the arena is left empty but usable.
    blocks_.clear();
    Block block;
    block.memory.reset(new float[total + kAlignFloats]);
    const uintptr_t at = reinterpret_cast<uintptr_t>(block.memory.get());
    // Skips to the next 64-byte boundary: an address 16 bytes past one skips 48 bytes, or 12
    // floats. The skip is at most 15 floats, which the extra kAlignFloats cover.
    block.start = block.memory.get() + ((64 - at % 64) % 64) / sizeof(float);
    block.floats = total;
    block.used = 0;
    blocks_.push_back(std::move(block));
  }
}

size_t FlowArena::capacity() const {
  size_t total = 0;
  for (const Block &block : blocks_) total += static_cast<size_t>(block.floats) * sizeof(float);
  return total;
}

float *FlowArena::Take(int64_t floats) {
  // Multiples of 16 floats keep the used offset of a block on a 64-byte boundary, so the next
  // pointer taken from it is aligned too.
  floats = RoundUp(std::max<int64_t>(floats, 1));
  taken_ += floats;
  for (Block &block : blocks_) {
    if (block.floats - block.used >= floats) {
      float *at = block.start + block.used;
      block.used += floats;
      return at;
    }
  }
  Block block;
  // taken_ already counts this request, so a new block is at least as large as everything handed
  // out since Reset, which keeps the number of blocks low.
  block.floats = std::max(floats, std::max(kSmallestBlock, taken_));
  block.memory.reset(new float[block.floats + kAlignFloats]);
  const uintptr_t at = reinterpret_cast<uintptr_t>(block.memory.get());
  block.start = block.memory.get() + ((64 - at % 64) % 64) / sizeof(float);
  block.used = floats;
  float *start = block.start;
  blocks_.push_back(std::move(block));
  return start;
}

int64_t PlaneFloats(int32_t width, int32_t height) {
  return PlaneStride(std::max(width, 1)) * std::max(height, 1);
}

namespace {

// Half the width rounded up, one spare in front and 8 behind: width 16 gives 8 + 1 + 8 = 17,
// padded to 32.
int64_t CheckerStride(int32_t width) { return RoundUp((std::max(width, 1) + 1) / 2 + 1 + 8); }

}  // namespace

int64_t CheckerFloats(int32_t width, int32_t height) {
  return 2 * (std::max(height, 1) + 2) * CheckerStride(width);
}

Plane ViewPlane(float *memory, int32_t width, int32_t height) {
  Plane plane;
  plane.width = std::max(width, 1);
  plane.height = std::max(height, 1);
  plane.stride = PlaneStride(plane.width);
  plane.data = memory;
  return plane;
}

CheckerPlane ViewChecker(float *memory, int32_t width, int32_t height, bool spares) {
  CheckerPlane plane;
  plane.width = std::max(width, 1);
  plane.height = std::max(height, 1);
  plane.stride = CheckerStride(plane.width);
  plane.data = memory;
  if (!spares) return plane;
  for (int32_t c = 0; c < 2; ++c) {
    for (int32_t y : {-1, plane.height})
      std::memset(plane.Row(c, y) - 1, 0, sizeof(float) * plane.stride);
    for (int32_t y = 0; y < plane.height; ++y) {
      float *row = plane.Row(c, y);
      row[-1] = 0;
      const int32_t count = plane.Count(c, y);
      // Clears from past the last pixel to the end of the stride: at width 5 and stride 16, red
      // row 0 has 3 pixels and 12 floats are cleared.
      std::memset(row + count, 0, sizeof(float) * (plane.stride - 1 - count));
    }
  }
  return plane;
}

Plane FlowArena::TakePlane(int32_t width, int32_t height) {
  return ViewPlane(Take(PlaneFloats(width, height)), width, height);
}

CheckerPlane FlowArena::TakeChecker(int32_t width, int32_t height) {
  return ViewChecker(Take(CheckerFloats(width, height)), width, height);
}

namespace {

// The arenas of calls that ended, largest first.
class ArenaCache {
 public:
  static ArenaCache &Instance() {
    static ArenaCache *cache = new ArenaCache();  // lives to the end of the process
    return *cache;
  }
  std::unique_ptr<FlowArena> Borrow() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.empty()) return nullptr;
    std::unique_ptr<FlowArena> arena = std::move(kept_.front());
    kept_.erase(kept_.begin());
    return arena;
  }
  // Drops the arena when the cache cannot take it.
  void Return(std::unique_ptr<FlowArena> arena) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    // Growing the vector could throw, which would end the process in a noexcept function, so
    // push_back runs only within the reserved room.
    if (kept_.size() == kept_.capacity()) return;
    kept_.push_back(std::move(arena));
    std::sort(kept_.begin(), kept_.end(),
              [](const auto &a, const auto &b) { return a->capacity() > b->capacity(); });
    if (kept_.size() > kKept) kept_.resize(kKept);
  }

 private:
  static constexpr size_t kKept = 2;
  ArenaCache() { kept_.reserve(kKept + 1); }
  std::mutex mutex_;
  std::vector<std::unique_ptr<FlowArena>> kept_;
};

}  // namespace

ArenaLease::ArenaLease() : arena_(ArenaCache::Instance().Borrow()) {
  if (!arena_) arena_ = std::make_unique<FlowArena>();
  // Runs after Borrow has released the mutex. If it throws, the destructor does not run and arena_
  // frees the arena instead of returning it.
  arena_->Join();
}

ArenaLease::~ArenaLease() {
  arena_->Reset();
  ArenaCache::Instance().Return(std::move(arena_));
}

}  // namespace zk::optical_flow
