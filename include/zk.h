/*
 * zk: the native media and effects library of the video editor.
 *
 * Process-wide facts, stated once:
 *
 * - Log route. Every diagnostic (the library's own and FFmpeg's) goes through
 *   FFmpeg's av_log. After zk_set_log_callback the library's hook forwards
 *   each message at or below the registered threshold to FFmpeg's default
 *   standard-error output and to the host's callback, one formatted line of at
 *   most 1023 characters. The hook runs on whatever thread logged, FFmpeg's
 *   worker threads included, concurrently and without a lock: the callback
 *   must be thread-safe and must not call back into the library.
 * - Threads. Calls run on the host's calling thread. A handle is used by one
 *   thread at a time; different handles are independent. The one planned
 *   exception is zk_audio_loaded_percentage, which a watching thread may call
 *   while zk_load_audio runs on another.
 * - Ownership. Memory returned by a handle-owning call stays the handle's and
 *   is valid until the next call that reuses it or the handle's release.
 *   Memory a call hands over is released with the family's own free call, or
 *   (the information text) with the C runtime's free().
 * - Failure. Reported by return values only: a null handle or pointer, 0 or
 *   -1, or a documented sentinel, nearly always with a log line. No exception
 *   and no abort crosses an export.
 */
#ifndef ZK_H
#define ZK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZK_API __declspec(dllexport)
#else
#define ZK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ==== Library frame: logging ============================================ */

/* Receives one formatted log line: the FFmpeg level exactly as logged (0 panic,
 * 8 fatal, 16 error, 24 warning, 32 info, 40 verbose, 48 debug, 56 trace) and
 * a NUL-terminated line of at most 1023 characters. May be called on any
 * thread, several at once. */
typedef void (*zk_log_callback)(int32_t level, const char *line);

/* Registers the host's log receiver and the level threshold: messages whose
 * level is greater than `level` are dropped everywhere (-8 silences all).
 * A null callback keeps FFmpeg's standard-error output only. Calling it again
 * replaces both values. Call it before other threads use the library. Cannot
 * fail. */
ZK_API void zk_set_log_callback(zk_log_callback callback, int32_t level);

/* ==== Library frame: positional scratch files =========================== */

/* Creates (or empties) the file at `path` for reading and writing. Returns a
 * handle, or null if the file cannot be opened; release with zk_file_free.
 * Logs nothing. */
ZK_API void *zk_file_init(const char *path);

/* Writes `count` bytes from `buffer` at byte `offset` and flushes. Returns 1
 * when every byte was written, -1 otherwise (also for a negative offset or
 * count, or a position that cannot be reached; then no data moves). Writing
 * past the end extends the file; the gap reads back as zeros. */
ZK_API int32_t zk_file_write(void *handle, int64_t offset, const void *buffer, int32_t count);

/* Reads `count` bytes at byte `offset` into `buffer`. Returns 1 when every
 * byte was read, -1 otherwise; after a short read the bytes that existed are
 * in `buffer`. A negative offset or count returns -1 and moves no data. */
ZK_API int32_t zk_file_read(void *handle, int64_t offset, void *buffer, int32_t count);

/* Closes the file and releases the handle. Accepts null. */
ZK_API void zk_file_free(void *handle);

/* ==== Media information text ============================================= */

/* ---- end of media information text ---- */

/* ==== Media decoding ===================================================== */

/* ---- end of media decoding ---- */

/* ==== Encoding =========================================================== */

/* ---- end of encoding ---- */

/* ==== Whole-track audio loading ========================================== */

/* ---- end of whole-track audio loading ---- */

/* ==== Spectrum analysis ================================================== */

/* ---- end of spectrum analysis ---- */

/* ==== Colour look-up tables ============================================== */

/* Frees a table returned by zk_parse_cube (the same routine as
 * zk_bpath_free). Accepts null. */
ZK_API void zk_free_cube(void *array);

/* ---- end of colour look-up tables ---- */

/* ==== Audio effects ====================================================== */

/* The 26 stereo effects work on blocks of interleaved 32-bit float samples
 * (left, right, left, ...); `count` counts floats, not frames. Parameter
 * blocks are caller-owned float arrays whose length and layout depend on the
 * effect; the library copies what it needs and keeps no pointer, but effects
 * 0 to 3 write into element 0 of the block. An effect handle is used by one
 * thread at a time; different handles are independent. The effects log
 * nothing and report no status. */

/* Creates effect number `effect` (0 to 25) and initialises it with `params`.
 * Returns the handle, released with zk_af_close; null for a number outside
 * 0 to 25, a number this build does not provide, a null `params` or a failed
 * allocation. Effects 0 to 3 need one zk_af_update before their first
 * zk_af_process (until then they output silence). */
ZK_API void *zk_af_init(int32_t effect, float *params);

/* Hands the effect a new parameter block; running state (filter memories,
 * delay lines, phases) is kept. Does nothing for a null handle or block. */
ZK_API void zk_af_update(void *handle, float *params);

/* Runs the effect over `count` floats of `in`, writing `count` floats to
 * `out` (distinct arrays). Only whole frames are processed: an odd count
 * leaves the last float of `out` alone, a negative count is an empty block.
 * Effects 0 and 1 may overwrite `in` with an intermediate result. Does
 * nothing for a null handle (or null arrays with a positive count).
 * Allocates nothing. */
ZK_API void zk_af_process(void *handle, float *in, float *out, int32_t count);

/* Destroys an effect and every buffer it owns (the same routine as
 * zk_free_tracker). Accepts null. */
ZK_API void zk_af_close(void *handle);

/* ---- end of audio effects ---- */

/* ==== CPU pixel effects ================================================== */

/* ---- end of cpu pixel effects ---- */

/* ==== Region tracking ==================================================== */

/* Destroys a tracker and its images (the same routine as zk_af_close).
 * Accepts null. */
ZK_API void zk_free_tracker(void *handle);

/* ---- end of region tracking ---- */

/* ==== Optical flow ======================================================= */

/* ---- end of optical flow ---- */

/* ==== As-rigid-as-possible deformation =================================== */

/* ---- end of as-rigid-as-possible deformation ---- */

/* ==== Mask tracing ======================================================= */

/* Frees a buffer returned by zk_bpath_generate (the same routine as
 * zk_free_cube). Accepts null. */
ZK_API void zk_bpath_free(void *buffer);

/* ---- end of mask tracing ---- */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZK_H */
