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

/* Creates the output file `path` (its extension chooses the container; an
 * unknown one falls back to an MPEG program stream, with a message) with one
 * video stream, H.264 for `video_codec_choice` 0 or HEVC tagged "hvc1" for 1,
 * of width x height pixels at `frame_rate` frames per second, and, when the
 * container has a default audio codec, one AAC stream of `channel_count`
 * channels (1 is mono, any other count is encoded as stereo and mixed down
 * from that many interleaved channels) at `sample_rate` Hz. The encoder's
 * "crf", "profile" and "preset" options are set from `crf`, `profile` and
 * `preset` (strings read during the call only; null leaves the encoder's
 * default). `reserved` is kept and never read. The video time base is
 * 100000 / trunc(frame_rate x 100000) seconds. On success writes the samples
 * per channel of one audio block (0 without audio) through
 * `out_audio_frame_size` (may be null), writes the container header and
 * returns a handle that zk_finish_encode releases. Returns null (nothing left
 * open) with a log line when the container, a stream, an encoder, a frame, a
 * converter, the file or the header cannot be made. One thread at a time per
 * handle. */
ZK_API void *zk_init_encoder(const char *path, int32_t video_codec_choice, int32_t width,
                             int32_t height, float frame_rate, int32_t channel_count,
                             int32_t sample_rate, int32_t audio_bit_rate, int32_t video_bit_rate,
                             int32_t crf, const char *profile, void *reserved, const char *preset,
                             int32_t *out_audio_frame_size);

/* Encodes one picture and/or `block_count` audio blocks and writes every
 * packet the encoders produce. `rgba` (may be null: no picture) holds
 * width x height pixels of 4 bytes (red, green, blue, alpha; alpha unused),
 * rows packed; `pts` counts video time-base units (normally the frame number).
 * `samples` (may be null: no audio) holds block_count x audio_frame_size x
 * channel_count interleaved floats; their time stamps continue from the
 * samples sent before. Buffers are read during the call only. Returns 1, or
 * -1 (with a log line) when the picture or samples were dropped or a packet
 * could not be written, also for a null handle or samples given to an output
 * without audio. */
ZK_API int32_t zk_encode_at(void *handle, const uint8_t *rgba, int64_t pts, const float *samples,
                            int32_t block_count);

/* Drains both encoders, writes the container trailer, closes the file and
 * releases the handle (invalid afterwards, whatever the result). Returns 1, or
 * -1 (with a log line) when a packet or the trailer could not be written, or
 * for a null handle. Must not overlap another call on the handle. */
ZK_API int32_t zk_finish_encode(void *handle);

/* ---- end of encoding ---- */

/* ==== Whole-track audio loading ========================================== */

/* ---- end of whole-track audio loading ---- */

/* ==== Spectrum analysis ================================================== */

/* Creates a spectrum analyser for windows of 2^window_bits samples of
 * `channel_count` independent channels at `sample_rate` Hz, weighted by the
 * window function `window_function` (0 rectangular, 1 Hann, 2 Hamming,
 * 3 Blackman, 4 Bartlett, 5 Welch, 6 flat top, 7 Blackman-Harris,
 * 8 Blackman-Nuttall, 9 sine, 10 Nuttall, 11 Bartlett-Hann, 12 Lanczos,
 * 13 Gauss, 14 Tukey, 15 Dolph-Chebyshev, 16 Cauchy, 17 Parzen, 18 Poisson,
 * 19 Bohman). `stop_hz` 0 gives the full spectrum; otherwise `stop_hz` is
 * clamped to sample_rate / 2 and the first window_size / 2 bins span
 * start_hz to stop_hz evenly (both ends included). A clamped stop not above
 * the start logs a message and gives the full spectrum. Returns null with a
 * log line for a window id above 19, a window size the FFT does not offer, a
 * zoomed window of fewer than 4 samples, a channel count below 1 or a failed
 * allocation. Release with zk_free_spectrum_context. */
ZK_API void *zk_init_spectrum_context(uint32_t window_bits, int32_t channel_count,
                                      uint32_t window_function, int32_t sample_rate,
                                      int32_t start_hz, int32_t stop_hz);

/* Computes the linear magnitude spectrum of `samples` (window_size floats of
 * one channel) and returns window_size magnitudes owned by the handle, valid
 * until the next call for the same channel or the release. Full spectrum:
 * entry k is at k x sample_rate / window_size Hz (the upper half mirrors the
 * lower). Zoomed: entries 0 to window_size / 2 - 1 are the bins of the range,
 * the rest carry no spectrum. Allocates nothing. Returns null for a null
 * handle or samples or a channel outside 0 to channel_count - 1. Calls for
 * different channels may run on different threads; calls for one channel must
 * not overlap. */
ZK_API float *zk_get_spectrum_data(void *handle, const float *samples, int32_t channel);

/* Releases the analyser and every buffer it owns. Accepts null. Must not
 * overlap any call on the handle. */
ZK_API void zk_free_spectrum_context(void *handle);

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
