// A local media file seen through covers: small byte ranges replaced by bytes
// of our own (a container's filler element laid over damaged data), so that
// the demuxer reads past damage it would otherwise stop at. Byte positions
// are those of the file itself.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
}

namespace zk::media {

class ByteView {
 public:
  ~ByteView();
  ByteView(const ByteView &) = delete;
  ByteView &operator=(const ByteView &) = delete;

  // The view of the regular file `url` names (a path, or a "file:" URL);
  // null for anything else (a stream, a device, another protocol) or when it
  // cannot be opened.
  static std::unique_ptr<ByteView> Open(const char *url);

  int64_t size() const { return size_; }
  // Takes the file's size again (a file still being written grows).
  void Refresh();

  // Up to `count` bytes at `at`, covers applied; the number read (0 at the
  // end, -1 on a read error).
  int64_t Read(int64_t at, uint8_t *out, int64_t count) const;

  // Lays `bytes` over the file from `at` on (later covers win where they
  // overlap earlier ones).
  void Cover(int64_t at, std::vector<uint8_t> bytes);
  bool covered() const { return !covers_.empty(); }

  // A new reading context over the view, from its first byte; null when out
  // of memory. Released with FreeContext.
  AVIOContext *NewContext();
  static void FreeContext(AVIOContext **context);

 private:
  ByteView(int descriptor, int64_t size) : descriptor_(descriptor), size_(size) {}

  struct CoverBytes {
    int64_t at;
    std::vector<uint8_t> bytes;
  };
  int descriptor_;
  int64_t size_;
  std::vector<CoverBytes> covers_;
};

}  // namespace zk::media
