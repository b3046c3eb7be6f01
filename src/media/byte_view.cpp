/*
 * Serves a regular file to FFmpeg as a seekable byte source, with replacement bytes patched into
 * what is read. The disk file is never written: Read fetches the bytes by position, then copies
 * the covers that overlap them over the result. Each context from NewContext keeps its own
 * position in a Cursor, while all of them share the view's descriptor, size and covers. The view
 * must therefore outlive its contexts.
 */
#include "media/byte_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace zk::media {
namespace {

// The buffer of a reading context: FFmpeg's own file protocol reads 32 KiB
// at a time as well.
constexpr int kContextBuffer = 32 << 10;

// What a reading context knows: the view and where it reads.
struct Cursor {
  ByteView *view;
  int64_t at = 0;
};

int ReadCallback(void *opaque, uint8_t *out, int size) {
  auto *cursor = static_cast<Cursor *>(opaque);
  const int64_t n = cursor->view->Read(cursor->at, out, size);
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  cursor->at += n;
  return static_cast<int>(n);
}

int64_t SeekCallback(void *opaque, int64_t offset, int whence) {
  auto *cursor = static_cast<Cursor *>(opaque);
  const int64_t size = cursor->view->size();
  // The force flag is masked out first, as it may be combined with the mode. A size query returns
  // without moving the cursor.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return size;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += cursor->at;
      break;
    case SEEK_END:
      offset += size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  cursor->at = offset;
  return offset;
}

}  // namespace

ByteView::~ByteView() { close(descriptor_); }

std::unique_ptr<ByteView> ByteView::Open(const char *url) {
  if (url == nullptr) return nullptr;
  const char *path = url;
  if (std::strncmp(path, "file:", 5) == 0)
    path += 5;
  else if (std::strstr(path, "://") != nullptr)
    return nullptr;
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(descriptor);
    return nullptr;
  }
  std::unique_ptr<ByteView> view(new (std::nothrow) ByteView(descriptor, info.st_size));
  // Without an object no destructor will run, so the descriptor is closed here.
  if (view == nullptr) close(descriptor);
  return view;
}

void ByteView::Refresh() {
  struct stat info;
  if (fstat(descriptor_, &info) == 0) size_ = info.st_size;
}

int64_t ByteView::Read(int64_t at, uint8_t *out, int64_t count) const {
  if (at < 0 || count < 0) return -1;
  // Clamps to the last known size, so growth stays unseen until Refresh, and a position past the
  // end reads 0 bytes.
  count = std::min(count, std::max<int64_t>(0, size_ - at));
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = pread(descriptor_, out + done, static_cast<size_t>(count - done), at + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // The file may have shrunk since its size was taken; the short count is returned.
    if (n == 0) break;
    done += n;
  }
  for (const CoverBytes &cover : covers_) {
    // Only the overlap is copied: with 50 bytes read at 100 and a 20-byte cover at 90, bytes 100
    // to 109 come from cover offset 10.
    const int64_t from = std::max(at, cover.at);
    const int64_t to = std::min(at + done, cover.at + static_cast<int64_t>(cover.bytes.size()));
    if (from < to)
      std::memcpy(out + (from - at), cover.bytes.data() + (from - cover.at),
                  static_cast<size_t>(to - from));
  }
  return done;
}

void ByteView::Cover(int64_t at, std::vector<uint8_t> bytes) {
  covers_.push_back(CoverBytes{at, std::move(bytes)});
}

AVIOContext *ByteView::NewContext() {
  auto *cursor = new (std::nothrow) Cursor{this};
  auto *buffer = static_cast<unsigned char *>(av_malloc(kContextBuffer));
  AVIOContext *context = nullptr;
  if (cursor != nullptr && buffer != nullptr)
    context =
        avio_alloc_context(buffer, kContextBuffer, 0, cursor, ReadCallback, nullptr, SeekCallback);
  if (context == nullptr) {
    av_free(buffer);
    delete cursor;
    return nullptr;
  }
  context->seekable = AVIO_SEEKABLE_NORMAL;
  return context;
}

void ByteView::FreeContext(AVIOContext **context) {
  if (*context == nullptr) return;
  // The cursor and buffer go first, since avio_context_free releases only the context itself. The
  // buffer is taken from the context because FFmpeg may have replaced the original.
  delete static_cast<Cursor *>((*context)->opaque);
  av_freep(&(*context)->buffer);
  avio_context_free(context);
}

}  // namespace zk::media
