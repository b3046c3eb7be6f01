#include "frame/scratch_file.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>

namespace zk {

struct ScratchFile {
  FILE *stream;
};

namespace {

// Positions the stream at `offset` from the start. A negative offset, one that
// does not fit the platform's file offset, or a failed seek refuses the call.
bool Position(FILE *stream, int64_t offset) {
  if (offset < 0) return false;
  if (static_cast<uint64_t>(offset) > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
    return false;
  return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace

ScratchFile *OpenScratchFile(const char *path) {
  if (path == nullptr) return nullptr;
  auto *file = new (std::nothrow) ScratchFile{nullptr};
  if (file == nullptr) return nullptr;
  file->stream = std::fopen(path, "wb+");
  if (file->stream == nullptr) {
    delete file;
    return nullptr;
  }
  return file;
}

int32_t WriteScratch(ScratchFile *file, int64_t offset, const void *buffer, int32_t count) {
  if (file == nullptr || count < 0 || (buffer == nullptr && count > 0)) return -1;
  FILE *stream = file->stream;
  if (!Position(stream, offset)) return -1;
  size_t written = std::fwrite(buffer, 1, static_cast<size_t>(count), stream);
  std::fflush(stream);  // whatever the write returned
  return written == static_cast<size_t>(count) ? 1 : -1;
}

int32_t ReadScratch(ScratchFile *file, int64_t offset, void *buffer, int32_t count) {
  if (file == nullptr || count < 0 || (buffer == nullptr && count > 0)) return -1;
  FILE *stream = file->stream;
  if (!Position(stream, offset)) return -1;
  size_t read = std::fread(buffer, 1, static_cast<size_t>(count), stream);
  if (read != static_cast<size_t>(count)) std::clearerr(stream);  // stays usable
  return read == static_cast<size_t>(count) ? 1 : -1;
}

void CloseScratchFile(ScratchFile *file) {
  if (file == nullptr) return;
  std::fclose(file->stream);
  delete file;
}

}  // namespace zk
