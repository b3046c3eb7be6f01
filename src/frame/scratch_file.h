// Positional scratch-file access for the host: absolute-offset writes that are
// flushed at once, and reads from absolute offsets. Logs nothing.
#pragma once

#include <cstdint>

namespace zk {

struct ScratchFile;

// Creates (or truncates) `path` for reading and writing; null when the path
// is null or the file cannot be opened.
ScratchFile *OpenScratchFile(const char *path);
// Writes `count` bytes at `offset` and flushes; 1, or -1 for bad arguments, a
// failed positioning or a short write.
int32_t WriteScratch(ScratchFile *file, int64_t offset, const void *buffer, int32_t count);
// Reads `count` bytes at `offset`; 1, or -1 for bad arguments, a failed
// positioning or a short read (the file stays usable).
int32_t ReadScratch(ScratchFile *file, int64_t offset, void *buffer, int32_t count);
// Closes and releases; accepts null.
void CloseScratchFile(ScratchFile *file);

}  // namespace zk
