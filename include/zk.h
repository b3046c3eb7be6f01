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

/* Destroys an effect and every buffer it owns (the same routine as
 * zk_free_tracker). Accepts null. */
ZK_API void zk_af_close(void *handle);

/* ---- end of audio effects ---- */

/* ==== CPU pixel effects ================================================== */

/* ---- end of cpu pixel effects ---- */

/* ==== Region tracking ==================================================== */

/* Creates a tracker for frames of width x height pixels. iteration_limit caps
 * each minimisation (below 1: every minimisation fails); a track succeeds only
 * when its correlation with the reference exceeds min_correlation. The frame
 * images are allocated here, once; the stored reference starts black.
 * Returns a handle released with zk_free_tracker, or null (logged at level
 * 16) for a negative size, a frame over 2^31 - 1 bytes, or out of memory. A
 * handle is used by one thread at a time. */
ZK_API void *zk_init_tracker(int32_t width, int32_t height, int32_t iteration_limit,
                             double min_correlation);

/* Stores the reference frame: width x height packed 3-byte pixels, rows
 * without padding (copied; the caller keeps its buffer). It stays the
 * reference until the next call. Null arguments are logged and ignored. */
ZK_API void zk_begin_track(void *handle, const uint8_t *frame);

/* Estimates how the masked region moved from the reference to `frame` (same
 * layout as the reference). mask_frame has 4 bytes per pixel; a first byte of
 * 128 or more marks a region pixel. Results are in full-frame pixels, x to the
 * right and y down, about the centre (width / 2, height / 2):
 *   mode 1: rigid; dx, dy translation, aux_a rotation in radians, aux_b untouched;
 *   mode 2: similarity; aux_a = s cos(theta) - 1, aux_b = s sin(theta);
 *   mode 3: scale without rotation; aux_a = s - 1, aux_b = 0;
 *   other:  coarse-to-fine translation; aux_a = 0, aux_b = 1 always written.
 * A failed minimisation falls back to a whole-pixel search, which may write
 * dx, dy. The values behind the pointers are never a starting guess. Returns
 * 1 on success, 0 on failure (then the outputs hold the starting values of
 * the translation mode, the search's offsets, or the caller's values). Logs
 * the minimisations' outcome at level 32; null arguments and out of memory
 * return 0 with a level-16 line. */
ZK_API int32_t zk_track(void *handle, const uint8_t *frame, const uint8_t *mask_frame,
                        int32_t mode, float *dx, float *dy, float *aux_a, float *aux_b);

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
