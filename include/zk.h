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

/* Parses the .cube colour look-up table at `path`: validates the header
 * (TITLE, DOMAIN_MIN, DOMAIN_MAX, LUT_1D_SIZE 2..65536, LUT_3D_SIZE 2..256)
 * and returns the values of the table lines in file order (red, green, blue
 * per line) as a malloc'd array of exactly that many floats, owned by the
 * caller and released with zk_free_cube. `*out_count` receives the number of
 * floats and `*out_size` the size keyword's value (0 when there was none).
 * A header or table error stops the parse and returns the values accepted
 * before it (possibly 0 floats, still a non-null array): compare the count
 * with 3 x size (1-D) or 3 x size^3 (3-D) to tell a complete table. Progress
 * and a status block are printed on standard output. Returns null, without
 * writing the out-parameters, when the file cannot be opened or read. Any
 * thread; calls are independent. */
ZK_API float *zk_parse_cube(const char *path, int32_t *out_count, int32_t *out_size);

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

/* Pixel-sorts an RGBA image (`width` x `height` pixels, 4 bytes each, rows
 * packed) in place: in each row, spans of pixels are reordered by the key
 * `mode` (0 brightness, 1 hue, 2 saturation, 3 largest channel, 4 smallest
 * channel; any other value sorts nothing and only reverses when `reverse` is
 * set). A pixel qualifies when its alpha is above 0.001 and its key is at
 * least `threshold`. With `randomSpans` zero the spans are the maximal runs of
 * qualifying pixels; otherwise a span starts at each qualifying pixel met and
 * reaches 1 to 100 pixels plus 1% of the width further (the pixel after it
 * is skipped). Each span is sorted with chance
 * `probability` (0..1), ascending or, with `reverse`, descending. Alpha bytes
 * are never rewritten. Rows run on a bounded pool of worker threads (the
 * calling thread included) and the call returns when all are done; the image
 * must not be touched meanwhile. Draws are random (fresh seeds per call).
 * Does nothing for a null image or a dimension <= 0. Reports nothing. */
ZK_API void zk_cpu_eft_pixelsort(uint8_t *pixels, int32_t width, int32_t height, int32_t mode,
                                 float threshold, float probability, uint8_t randomSpans,
                                 uint8_t reverse);

/* Selects the pixels of a float image (`width` x `height` pixels, 4 floats
 * each, rows packed) whose mask value is at least `threshold` (NaN never
 * is): the brightness (c0 + c1 + c2) / 3 when `useBrightness` is nonzero,
 * else channel 3. Writes the k-th selected pixel's normalised coordinates,
 * in scan order, into floats 4k (x = column / (width - 1)) and 4k + 1
 * (y = row / (height - 1)) of the same buffer; a single column or row gives 0
 * on that axis. Everything else keeps the image's values. Returns the number
 * of points; 0 (buffer untouched) for a null buffer, a dimension <= 0 or when
 * memory runs out. Runs on the calling thread. */
ZK_API int32_t zk_cpu_eft_pixelmask(float *pixels, int32_t width, int32_t height,
                                    uint32_t useBrightness, float threshold);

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
