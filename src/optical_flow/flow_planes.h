// Working memory of the fast flow solvers: planes of single-precision floats
// (row-major, rows padded to whole cache lines) and the checkerboard planes of
// their relaxation, all carved out of one block that a call borrows from a
// small cache and hands back when it ends, so that a run of calls reuses the
// same memory (no allocation and no fresh pages in the passes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zk::optical_flow {

// Floats per padded row: rows start on 64-byte boundaries and have room for
// one more vector past their end.
inline int64_t PlaneStride(int32_t width) {
  return (static_cast<int64_t>(width) + 8 + 15) / 16 * 16;
}

// width x height floats, row y at data + y * stride.
struct Plane {
  float *data = nullptr;
  int32_t width = 0, height = 0;
  int64_t stride = 0;

  float *Row(int32_t y) const { return data + y * stride; }
  float &At(int32_t x, int32_t y) const { return data[y * stride + x]; }
};

// A width x height plane split by the colour of its pixels for red-black
// relaxation: pixel (x, y) is red when x + y is even. Each colour keeps, per
// row, its pixels in order of x: row y's red pixels are at x = 2j + (y & 1),
// its black ones at x = 2j + 1 - (y & 1), j = 0, 1, .... A colour row has one
// spare element before index 0 and room for a vector past its end, and there
// is one spare row above row 0 and below row height - 1; the spares hold 0
// wherever a neighbour is read through them (see the relaxation).
struct CheckerPlane {
  float *data = nullptr;
  int32_t width = 0, height = 0;
  int64_t stride = 0;  // floats from one colour row to the next

  // Elements per colour row at most: ceil(width / 2).
  int32_t half() const { return (width + 1) / 2; }
  // Pixels of colour c (0 red, 1 black) in row y.
  int32_t Count(int32_t c, int32_t y) const { return (width + 1 - ((y + c) & 1)) / 2; }
  // Colour row y (-1 to height) of colour c; index -1 is the spare before it.
  float *Row(int32_t c, int32_t y) const {
    return data + (static_cast<int64_t>(c) * (height + 2) + y + 1) * stride + 1;
  }
  // The colour-row index of pixel x of row y and its colour.
  static int32_t Colour(int32_t x, int32_t y) { return (x + y) & 1; }
  static int32_t Index(int32_t x) { return x >> 1; }
};

// Floats a plane or a checkerboard plane of width x height takes, and the
// plane laid over memory of at least that many floats (a checkerboard plane
// with its spares set to 0 unless `spares` is false). A view of a smaller size fits in the memory
// of a larger one.
int64_t PlaneFloats(int32_t width, int32_t height);
int64_t CheckerFloats(int32_t width, int32_t height);
Plane ViewPlane(float *memory, int32_t width, int32_t height);
CheckerPlane ViewChecker(float *memory, int32_t width, int32_t height, bool spares = true);

// Bytes of a block that holds the planes of a call; reused by later calls.
class FlowArena {
 public:
  FlowArena() = default;
  FlowArena(const FlowArena &) = delete;
  FlowArena &operator=(const FlowArena &) = delete;

  // Forgets the planes handed out; keeps the memory.
  void Reset();
  // Reset, and the memory of several blocks joined into one, so that a call
  // of the same size finds everything in place. Throws std::bad_alloc.
  void Join();
  // A plane of width x height (at least 1 x 1), contents undefined. Throws
  // std::bad_alloc when memory runs out.
  Plane TakePlane(int32_t width, int32_t height);
  // A checkerboard plane whose spare elements and rows are 0, its pixels
  // undefined.
  CheckerPlane TakeChecker(int32_t width, int32_t height);
  // Memory for `floats` floats (at least 1), 64-byte aligned.
  float *Take(int64_t floats);
  size_t capacity() const;

 private:
  struct Block {
    std::unique_ptr<float[]> memory;
    float *start;    // memory rounded up to 64 bytes
    int64_t floats;  // usable from start
    int64_t used;
  };
  std::vector<Block> blocks_;
  int64_t taken_ = 0;  // floats handed out since Reset, over every block
};

// Lends an arena for the life of the object: one the cache holds (the
// largest kept) or a new one; the cache keeps at most two arenas of the
// calls that ended, and releases the others.
class ArenaLease {
 public:
  ArenaLease();
  ~ArenaLease();
  ArenaLease(const ArenaLease &) = delete;
  ArenaLease &operator=(const ArenaLease &) = delete;
  FlowArena &operator*() const { return *arena_; }
  FlowArena *operator->() const { return arena_.get(); }

 private:
  std::unique_ptr<FlowArena> arena_;
};

}  // namespace zk::optical_flow
