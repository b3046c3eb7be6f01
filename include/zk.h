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

/* A one-line summary of a file opened with zk_init_decoder: "Format: <the
 * extension of `path`>|<video stream>|<audio stream>|Duration: HH:MM:SS.hh,
 * start: S.UUUUUU", the stream parts in FFmpeg's own wording ("Video: h264
 * (High), 25 fps, (1920x1080), 2000 kb/s"). Non-zero `audio_only` describes
 * only the audio stream. Returns a NUL-terminated text of at most 255
 * characters in a 256-byte block that the caller releases with the C
 * runtime's free(); null for a null handle or when memory runs out. Reads the
 * handle without changing it: do not overlap it with other calls on the same
 * handle. Logs nothing. */
ZK_API char *zk_dump_info(void *handle, const char *path, int32_t audio_only);

/* ---- end of media information text ---- */

/* ==== Media decoding ===================================================== */

/* Opens `path` (a file or URL) and its best video and audio streams, decoded
 * in software with FFmpeg's worker threads. Pictures are delivered as packed
 * RGB24 of out_width x out_height, the video's size times `scale` truncated;
 * BT.2020 video is tone-mapped to BT.709 and its factor snapped to 0.5, 0.25
 * or 0.125 (factors of 0.99 and more are kept). Every pointer must be valid.
 * Writes: out_pixel_format (0 without video), out_duration (container
 * duration in seconds, -1 when unknown), out_video_stream / out_audio_stream
 * (stream index or -1), out_rotation (clockwise degrees, 0 without video);
 * with a video stream also out_frame_rate (average frames per second, the
 * stream's base rate when no average is stated, else 0), out_kbps,
 * out_width and out_height, which an audio-only input leaves untouched.
 * Returns a handle released with zk_free_decoder, or null with an error-level
 * message (file cannot be opened, no audio or video stream, no memory, no
 * scaler or tone-mapping graph for the video). One thread at a time per
 * handle; different handles are independent. */
ZK_API void *zk_init_decoder(const char *path, float scale, int32_t *out_width,
                             int32_t *out_height, float *out_duration, int32_t *out_video_stream,
                             int32_t *out_audio_stream, int32_t *out_rotation,
                             float *out_frame_rate, float *out_kbps, int32_t *out_pixel_format);

/* Delivers the picture for `time` (seconds): the first frame whose time is at
 * or after it, decoding forward from the current position. A negative `time`
 * asks for the next frame in file order instead. Times must not go back:
 * an earlier time than the last one asked (here or of zk_seek_to) logs "Can
 * not play backward, please reseek." and returns null. Without `no_reuse` a
 * request that the previous picture already answers returns it again
 * without decoding. Returns out_width * out_height * 3 bytes owned by the
 * handle, valid until the next zk_next_frame / zk_seek_to / zk_free_decoder;
 * *out_time receives the frame's time in seconds. Null when nothing is
 * delivered, with *out_time -1.0 (or minus one time-base unit when a timed
 * request ran past the end of input; "reach EOF" is logged at info level
 * when the decoder runs dry). Null with -1.0 on a handle without video. */
ZK_API uint8_t *zk_next_frame(void *handle, double time, uint8_t no_reuse, double *out_time);

/* Moves to `time` (backward or forward) from the key frame at or before it
 * and delivers the first frame at or after it, as zk_next_frame does; later
 * zk_next_frame times must not be earlier than `time`. After the end of
 * input a seek makes the handle usable again. Null when no frame lies at or
 * after `time` (*out_time then zero or negative), and null with -1.0 on a
 * handle without video. */
ZK_API uint8_t *zk_seek_to(void *handle, double time, double *out_time);

/* Releases the decoder, its pictures and any audio loaded through it.
 * Accepts null. Must not overlap another call on the handle. */
ZK_API void zk_free_decoder(void *handle);

/* ---- end of media decoding ---- */

/* ==== Encoding =========================================================== */

/* ---- end of encoding ---- */

/* ==== Whole-track audio loading ========================================== */

/* Decodes the whole audio track of a decoder handle, resampled to
 * `sample_rate` Hz and to mono (channel_count 1) or stereo (any other count),
 * as interleaved 32-bit floats. Blocks until done. Returns the samples, owned
 * by the handle and valid until zk_free_audio_data, the next zk_load_audio or
 * zk_free_decoder; *out_bytes receives their size in bytes (at most
 * 2147483647: samples beyond that are dropped). A second load releases the
 * first one's samples. Null with an error-level message (and *out_bytes 0)
 * when the handle has no audio stream, the resampler refuses the rates or
 * memory runs out; a decoding error stops the load and returns what was
 * loaded. The load reads the input to its end: seek (zk_seek_to) before
 * asking for pictures again. */
ZK_API float *zk_load_audio(void *handle, int32_t *out_bytes, int32_t sample_rate,
                            int32_t channel_count);

/* The progress of a load as a fraction from 0 to 1: bytes loaded over the
 * estimate from the container's duration (1.0 once the audio outlasts it).
 * May be called from another thread while zk_load_audio runs; takes no lock.
 * 1.0 for a null handle, 0.0 before any load. After a load it keeps its last
 * value, usually a little below 1.0. */
ZK_API float zk_audio_loaded_percentage(void *handle);

/* Releases the loaded samples (calling it again, or with null, is harmless).
 * Not while zk_load_audio runs on the handle. */
ZK_API void zk_free_audio_data(void *handle);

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

/* Destroys a tracker and its images (the same routine as zk_af_close).
 * Accepts null. */
ZK_API void zk_free_tracker(void *handle);

/* ---- end of region tracking ---- */

/* ==== Optical flow ======================================================= */

/* Dense optical flow between two frames of packed 8-bit RGB (3 bytes per
 * pixel, rows unpadded, top row first), computed coarse to fine with a robust
 * (Charbonnier) variational method. The flow carries image1 onto image2: the
 * pixel at (x, y) of image1 is found at (x + u, y + v) in image2, in pixels of
 * the flow's grid, x to the right and y downward.
 *
 * The result is a newly allocated buffer of floats, two per flow pixel in
 * column-major pixel order: for column x and row y of a W x H flow, float
 * 2 * (x * H + y) is u and the next one v. The caller owns it and releases it
 * with zk_free_of. These calls are stateless, log nothing, and may run on
 * several threads at once on different buffers.
 *
 * Parameters: useColor non-zero solves on the three colour channels (byte /
 * 255), zero on one grey channel (sum of the bytes / 765). alpha weighs the
 * smoothness term (0.012 is a good start); ratio is the pyramid's
 * down-sampling factor per level (values outside [0.4, 0.98] mean 0.75);
 * minWidth is the width under which no coarser level is made; the finest
 * level runs outerIterations fixed-point iterations of innerIterations
 * linearisations, each solved by sorIterations relaxation sweeps, and level k
 * (0 finest) runs outerIterations + k and sorIterations + 3k. epsilon is the
 * robust penalties' epsilon and must be positive (0.001 is a good start; 0
 * makes the result not a number).
 *
 * Returns null for null frames, non-positive sizes, frames too large to
 * index (5 x width x height above 2^31 - 1), a minWidth that is not positive
 * or not below the flow's width, or when memory runs out. */

/* Flow at flowWidth x flowHeight: both srcWidth x srcHeight frames are
 * bilinearly resampled to that size (an exact copy when the sizes are equal)
 * and the flow is returned at it: 2 x flowWidth x flowHeight floats. */
ZK_API float *zk_compute_of(int32_t srcWidth, int32_t srcHeight, int32_t flowWidth,
                            int32_t flowHeight, const uint8_t *image1, const uint8_t *image2,
                            uint8_t useColor, float alpha, float ratio, int32_t minWidth,
                            int32_t outerIterations, int32_t innerIterations,
                            int32_t sorIterations, float epsilon);

/* Flow at the frames' own width x height, with epsilon fixed at 0.001: on
 * intensities in [0, 1] that keeps the Charbonnier penalty close to L1 (robust
 * to occlusions and outliers) while its weights stay finite on flat regions.
 * wideBuffer non-zero returns 4 x width x height floats, the flow in the first
 * half and zeros in the second; zero returns 2 x width x height. */
ZK_API float *zk_compute_of2(int32_t width, int32_t height, const uint8_t *image1,
                             const uint8_t *image2, uint8_t useColor, float alpha, float ratio,
                             int32_t minWidth, int32_t outerIterations, int32_t innerIterations,
                             int32_t sorIterations, uint8_t wideBuffer);

/* Releases a buffer returned by zk_compute_of or zk_compute_of2. Accepts
 * null. */
ZK_API void zk_free_of(float *buffer);

/* Runs `iterations` Gauss-Seidel sweeps (rows top to bottom, columns left to
 * right, in single precision) on a flow-increment system the host assembled.
 * `coefficients` holds six floats per pixel o = y * width + x: right-hand side
 * for du, right-hand side for dv, coupling term, diagonal for du, diagonal for
 * dv, smoothness weight (the weight of pixel o links it to its right and lower
 * neighbours). `flow` holds du, dv per pixel and is updated in place. Does
 * nothing for null pointers, non-positive sizes or iterations below 1. Any
 * thread; the arrays must not be shared with a concurrent call. */
ZK_API void zk_compute_sor(int32_t width, int32_t height, int32_t iterations, float alpha,
                           const float *coefficients, float *flow);

/* Mean squared difference of the grey levels ((r + g + b) / 3, range 0..255)
 * of two packed RGB frames of width x height: 0 for identical frames, 9 for
 * frames that differ by 3 in every byte. Not a correlation coefficient.
 * Returns NaN for null frames or non-positive sizes. Any thread. */
ZK_API float zk_get_correlation(const uint8_t *image1, const uint8_t *image2, int32_t width,
                                int32_t height);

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
