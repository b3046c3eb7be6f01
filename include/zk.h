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

/* Creates an empty deformer whose handle rows carry `weight` (a larger weight
 * pins the handles harder against the edges). Returns the handle, or null if
 * memory runs out; release with zk_arap_free. A deformer is used by one thread
 * at a time. Calling order: init, registration (once), compilation (again
 * whenever the handle set changes), solve (any number of times), free. None of
 * these calls logs; a call made out of that order, with a null handle or with
 * arguments it refuses, does nothing, and so does a call that runs out of
 * memory (then the deformer stays as it was before the call, or, for a
 * registration or compilation, not registered or not compiled). */
ZK_API void *zk_arap_init(float weight);

/* Gives the rest mesh: `vertices` holds three floats per vertex (x, y and a
 * third float that is never read or written), n = vertexFloatCount / 3;
 * `triangles` three vertex indices per triangle, t = triangleIndexCount / 3.
 * The arrays stay the caller's and are not kept. Any mesh is accepted (holes,
 * several pieces, edges in more than two triangles); refused: a second
 * registration, negative counts, an index outside 0..n-1 and a triangle that
 * repeats a vertex. Cost and memory grow with n^2 (dense matrices). */
ZK_API void zk_arap_registration(void *handle, const float *vertices, const int32_t *triangles,
                                 int32_t vertexFloatCount, int32_t triangleIndexCount);

/* Fixes the handle vertices (indices into the registered vertices; duplicates
 * count once, any order) and factorises the two systems, at a cost of order
 * n^3. Refused before registration and for an index outside the vertex range
 * (then the previous handle set, if any, stays compiled). */
ZK_API void zk_arap_compilation(void *handle, const int32_t *handles, int32_t handleCount);

/* Deforms `vertices` (the caller's array, same layout and count as at
 * registration) in place: on entry the handles' x and y are their target
 * positions, on return every vertex's x and y hold the deformed shape; the
 * third float of each vertex is left as passed. `rotationBlend` 1 lets the
 * edges follow the fitted rotations, 0 keeps their rest orientation, values
 * between blend. `triangles` is the registered mesh (its edges were recorded
 * at registration and are reused; only triangleIndexCount is checked). With
 * fewer than two distinct handles the array is left untouched. Refused (array
 * untouched) before compilation, when the counts differ from the registered
 * mesh, or when the handle set differs from the compiled one. */
ZK_API void zk_arap_solve(void *handle, float *vertices, const int32_t *triangles,
                          int32_t vertexFloatCount, int32_t triangleIndexCount,
                          const int32_t *handles, int32_t handleCount, float rotationBlend);

/* Releases the deformer and everything it owns. Accepts null. */
ZK_API void zk_arap_free(void *handle);

/* ---- end of as-rigid-as-possible deformation ---- */

/* ==== Mask tracing ======================================================= */

/* Traces one byte channel of an image into closed outlines with potrace.
 * `image` holds height rows of width * bytesPerPixel bytes, no padding, top
 * row first; pixel (x, y) belongs to the mask when
 * image[(y * width + x) * bytesPerPixel + channel] / 255 (in single precision)
 * is greater than `threshold` (0.5 keeps bytes from 128 up; 1.0 or more keeps
 * none, a negative value all). turdsize, turnpolicy (0 black, 1 white, 2 left,
 * 3 right, 4 minority, 5 majority, 6 random), alphamax, opticurve (0 or 1) and
 * opttolerance are potrace's parameters of the same names. Coordinates are in
 * pixel units, y counting rows from the first row of `image`.
 *
 * Returns a buffer the caller releases with zk_bpath_free, and stores its byte
 * length in *outSize. The buffer is little-endian with no padding: int32
 * pathCount, then per path (potrace's path-list order) int32 segmentCount,
 * int32 area, int32 sign (43 '+' outline, 45 '-' hole), then per segment int32
 * tag (1 Bezier: two control points and the end point; 2 corner: c1 is the
 * vertex, c2 the end point, c0 repeats the vertex) and six float64 c0x, c0y, c1x,
 * c1y, c2x, c2y. Each segment starts where the previous ends, the first at the
 * end of the last. Length: 4 + sum over paths of (12 + 52 * segmentCount).
 *
 * Returns null, leaving *outSize untouched and logging nothing, when width or
 * height is 0 or less, image or outSize is null, bytesPerPixel is 0 or less
 * or channel is outside 0..bytesPerPixel-1. Returns null after logging
 * "bpath failed! \n" at error level (16) when the trace fails, memory runs
 * out or the result would exceed 2^31-1 bytes; nothing stays allocated.
 * Stateless: any thread may call it. */
ZK_API uint8_t *zk_bpath_generate(const uint8_t *image, int32_t width, int32_t height,
                                  int32_t bytesPerPixel, int32_t channel, float threshold,
                                  int32_t *outSize, int32_t turdsize, int32_t turnpolicy,
                                  double alphamax, int32_t opticurve, double opttolerance);

/* Frees a buffer returned by zk_bpath_generate (the same routine as
 * zk_free_cube). Accepts null. */
ZK_API void zk_bpath_free(void *buffer);

/* ---- end of mask tracing ---- */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZK_H */
