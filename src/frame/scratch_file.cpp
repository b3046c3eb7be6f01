/*
 * Keeps a host-named file open for reads and writes at explicit byte offsets. Opening yields a
 * heap-allocated handle that owns one stdio stream; each transfer checks its arguments, seeks,
 * then moves the bytes, so no call relies on where the last one left the stream. Transfers return
 * 1 when the full count moved and -1 otherwise, with the reason recorded but not logged. Nothing
 * here locks around the seek and the transfer that follows it.
 */
#include "frame/scratch_file.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>

#include "frame/failure.h"

namespace zk {

struct ScratchFile {
  FILE *stream;
};

namespace {

// Positions the stream at `offset` from the start. A negative offset, one that
// does not fit the platform's file offset, or a failed seek refuses the call.
bool Position(FILE *stream, int64_t offset) {
  const long long value = static_cast<long long>(offset);
  ZK_FAIL_IF(offset < 0, false, kNoLog, "offset %lld is negative", value);
  // The unsigned comparison is sound only because negative offsets have already been refused.
  ZK_FAIL_IF(
      static_cast<uint64_t>(offset) > static_cast<uint64_t>(std::numeric_limits<off_t>::max()),
      false, kNoLog, "offset %lld is beyond the largest file offset", value);
  ZK_FAIL_IF_CAUSE(fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0, false, kNoLog,
                   Cause::FromErrno(errno).c_str(), "cannot reach offset %lld", value);
  return true;
}

// The checks both transfers make before positioning.
bool TransferArguments(const ScratchFile *file, const void *buffer, int32_t count) {
  ZK_FAIL_IF(file == nullptr, false, kNoLog, "null handle");
  ZK_FAIL_IF(count < 0, false, kNoLog, "count %d is negative", count);
  // A null buffer passes when count is 0; such a transfer still seeks and returns 1.
  ZK_FAIL_IF(buffer == nullptr && count > 0, false, kNoLog, "null buffer for %d bytes", count);
  return true;
}

}  // namespace

ScratchFile *OpenScratchFile(const char *path) {
  ZK_FAIL_IF(path == nullptr, nullptr, kNoLog, "null path");
  auto *file = new (std::nothrow) ScratchFile{nullptr};
  ZK_FAIL_IF(file == nullptr, nullptr, kNoLog, "out of memory");
  // This mode creates the file or empties an existing one.
  file->stream = std::fopen(path, "wb+");
  if (file->stream == nullptr) {
    // Saved first, since the delete may change errno.
    const int error = errno;
    delete file;
    ReportFailure(kNoLog, Cause::FromErrno(error).c_str(), "cannot open %s", path);
    return nullptr;
  }
  return file;
}

int32_t WriteScratch(ScratchFile *file, int64_t offset, const void *buffer, int32_t count) {
  if (!TransferArguments(file, buffer, count)) return -1;
  FILE *stream = file->stream;
  if (!Position(stream, offset)) return -1;
  // Cleared so that an older error is not reported as this write's cause.
  errno = 0;
  size_t written = std::fwrite(buffer, 1, static_cast<size_t>(count), stream);
  const int write_error = errno;
  // Flushing pushes buffered bytes out now, so a full disk fails this call and not a later one.
  const bool flushed = std::fflush(stream) == 0;  // whatever the write returned
  const int error = write_error != 0 ? write_error : errno;
  ZK_FAIL_IF_CAUSE(written != static_cast<size_t>(count) || !flushed, -1, kNoLog,
                   Cause::FromErrno(error != 0 ? error : EIO).c_str(),
                   "wrote %zu of %d bytes at offset %lld", written, count,
                   static_cast<long long>(offset));
  return 1;
}

int32_t ReadScratch(ScratchFile *file, int64_t offset, void *buffer, int32_t count) {
  if (!TransferArguments(file, buffer, count)) return -1;
  FILE *stream = file->stream;
  if (!Position(stream, offset)) return -1;
  size_t read = std::fread(buffer, 1, static_cast<size_t>(count), stream);
  // Reading 50 bytes at offset 80 of a 100-byte file gets 20 and fails, though those 20 are
  // already in the buffer.
  if (read != static_cast<size_t>(count)) {
    const bool error = std::ferror(stream) != 0;
    const int number = errno;
    std::clearerr(stream);  // stays usable
    ReportFailure(kNoLog, error ? Cause::FromErrno(number).c_str() : "the file ends there",
                  "read %zu of %d bytes at offset %lld", read, count,
                  static_cast<long long>(offset));
    return -1;
  }
  return 1;
}

void CloseScratchFile(ScratchFile *file) {
  if (file == nullptr) return;
  std::fclose(file->stream);
  delete file;
}

}  // namespace zk
