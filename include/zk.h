/*
 * zk: the native media and effects library of the video editor.
 *
 * Process-wide facts, stated once:
 *
 * - Log route. Every diagnostic (the library's own and FFmpeg's) goes through
 *   FFmpeg's av_log. After zk_set_log_callback the library's hook forwards
 *   each message at or below the registered threshold to FFmpeg's default
 *   standard-error output (unless zk_set_log_stderr turned that off) and to
 *   the host's callback as whole lines: the pieces of one message, which
 *   FFmpeg sometimes writes in several calls, are joined per thread until the
 *   line ends, and a message of several lines comes as several calls. The
 *   hook runs on whatever thread logged, FFmpeg's worker threads included,
 *   concurrently and without a lock: the callback must be thread-safe and
 *   must not call back into the library.
 * - Threads. Calls run on the host's calling thread and return when their
 *   work is done. A handle is used by one thread at a time; different handles
 *   are independent. The planned exceptions: zk_audio_loaded_percentage and
 *   zk_index_percentage, which a watching thread may call while the load or
 *   the build runs on another, and zk_cancel, which stops a long call from
 *   any thread.
 *   Heavy calls split their work over the library's one pool of worker
 *   threads (started on first use, at most one per processor the process
 *   may run on, shared by all calls; the calling thread works too, so calls
 *   from several host threads at once share the pool without deadlock).
 *   Results do not depend on the number of workers. zk_set_worker_threads
 *   limits the pool.
 * - Ownership. Memory returned by a handle-owning call stays the handle's and
 *   is valid until the next call that reuses it or the handle's release.
 *   Memory a call hands over is released with the family's own free call, or
 *   (the information text) with the C runtime's free().
 * - Failure. Reported by the return value: a null handle or pointer, 0 or
 *   -1, or a documented sentinel, nearly always with a log line. The reason,
 *   as one line of text naming the call, what was wrong and the underlying
 *   cause, is kept for the calling thread: zk_last_error. No exception and
 *   no abort crosses an export.
 *
 * Contents, in the order of this file (each section opens with a "====" line
 * and closes with a "---- end of" line):
 *   Handle kinds .................. the nine handle types, ZK_TYPED_HANDLES
 *   Library frame ................. version (ZK_VERSION_*) and build,
 *                                   failure reasons, stopping long calls,
 *                                   logging (ZK_LOG_*), worker threads
 *                                   (ZK_WORKERS_*), positional scratch files
 *   Media information text ........ zk_dump_info
 *   Media description ............. zk_describe_media (JSON), zk_free_text
 *   Media decoding ................ opening (ZK_STREAM_NONE), pixel layouts
 *                                   (ZK_PIXEL_*, also the colour tables'),
 *                                   scaling filters (ZK_SCALE_*), decoder
 *                                   threads (ZK_DECODER_THREADS_*), pictures
 *                                   and seeking (ZK_TIME_NEXT), output
 *                                   settings, stream selection, key frames,
 *                                   the frame index, frames by number,
 *                                   release
 *   Encoding ...................... codecs (ZK_CODEC_*), opening, encoding,
 *                                   settings by name, pictures and sound of
 *                                   any format and length, finishing; image
 *                                   files
 *   Whole-track audio loading ..... loading, progress, start offset, release,
 *                                   reading by range; the tempo stretcher
 *   Spectrum analysis ............. window functions (ZK_WINDOW_*), analyser
 *   Colour look-up tables ......... table kinds (ZK_CUBE_*), interpolations
 *                                   (ZK_INTERPOLATION_*), the parser's status
 *                                   codes (ZK_CUBE_STATUS_*, ZK_CUBE_LINE_*);
 *                                   parsing; loading and applying
 *   Audio effects ................. effect numbers (ZK_AF_*), the block
 *                                   calls, latency, descriptions
 *   CPU pixel effects ............. sort keys (ZK_SORT_*), pixel sort, pixel
 *                                   mask
 *   Region tracking ............... motion modes (ZK_TRACK_*), tracker,
 *                                   perspective, confidence
 *   Optical flow .................. the flow buffer, flow, warm start,
 *                                   presets (ZK_FLOW_*), consistency, frame
 *                                   interpolation,
 *                                   relaxation sweeps, grey-level difference
 *   As-rigid-as-possible deformation
 *   Mask tracing .................. turn policies (ZK_TURN_*), path signs
 *                                   (ZK_PATH_*), segment tags (ZK_SEGMENT_*),
 *                                   the traced-path buffer
 *
 * Reading a note. Each export's note first says what the call does (with the
 * shapes of its buffers and matrices), then ends with these lines, in order:
 *   Returns: the result on success.
 *   Fails:   the failure value, and when it comes.
 *   Owns:    what the call hands over or keeps, who releases it and with
 *            which call (left out when nothing is handed over).
 *   Threads: who may call, and when. "Per handle" is the rule above: one
 *            thread at a time on a handle, different handles independent.
 *            "Any" means any thread at any time, calls independent.
 *
 * Named constants. Every integer code a caller passes or receives has a name
 * ZK_<TOPIC>_<NAME> (ZK_TRACK_RIGID, ZK_PIXEL_RGBA, ZK_LOG_ERROR): one enum
 * per topic, tagged zk_ and what it names (enum zk_track_mode, enum
 * zk_pixel_format), placed in the section of the calls that take it. A value,
 * once named, keeps its number; a new code joins its topic's enum (a new
 * pixel format is ZK_PIXEL_<NAME>), a new topic gets its own enum in the same
 * scheme. The calls keep their fixed-width integer parameters (the enums name
 * the values; the ABI does not depend on an enum's size), so the names are
 * plain integer constants in C and C++, usable in case labels. The one code
 * that is not an integer, ZK_TIME_NEXT, is a #define of a double.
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

/* ==== Handle kinds ======================================================= */

/* The nine kinds of handle, one type name each. By default every one is
 * void, so the header declares exactly the void pointers the library was
 * built with. Define ZK_TYPED_HANDLES before including this header and each
 * becomes its own incomplete struct type: passing one kind where another is
 * expected (zk_free_decoder(tracker)) is then a compile error in C++ and an
 * incompatible-pointer diagnostic in C (an error with
 * -Werror=incompatible-pointer-types). The symbols, the ABI and the library
 * binary are the same in both modes; the library itself is built without the
 * macro. Code written with these names compiles in both modes. */
#if defined(ZK_TYPED_HANDLES)
typedef struct zk_scratch_file zk_scratch_file; /* zk_file_init */
typedef struct zk_decoder zk_decoder;           /* zk_init_decoder */
typedef struct zk_encoder zk_encoder;           /* zk_init_encoder, zk_encoder_create */
typedef struct zk_spectrum zk_spectrum;         /* zk_init_spectrum_context */
typedef struct zk_loaded_cube zk_loaded_cube;   /* zk_load_cube */
typedef struct zk_effect zk_effect;             /* zk_af_init */
typedef struct zk_tracker zk_tracker;           /* zk_init_tracker */
typedef struct zk_deformer zk_deformer;         /* zk_arap_init */
typedef struct zk_tempo zk_tempo;               /* zk_tempo_create */
#else
typedef void zk_scratch_file;
typedef void zk_decoder;
typedef void zk_encoder;
typedef void zk_spectrum;
typedef void zk_loaded_cube;
typedef void zk_effect;
typedef void zk_tracker;
typedef void zk_deformer;
typedef void zk_tempo;
#endif

/* ---- end of handle kinds ---- */

/* ==== Library frame: version and build ================================== */

/* The version of this header: the project's one version number, which the
 * CMake package (find_package(zk)) and zk.pc carry too. A host compares it
 * with zk_version() to tell whether the library it loaded is the one it was
 * compiled against (the same major version keeps the ABI). */
#define ZK_VERSION_MAJOR 0
#define ZK_VERSION_MINOR 1
#define ZK_VERSION_PATCH 0
#define ZK_VERSION_NUMBER (ZK_VERSION_MAJOR * 10000 + ZK_VERSION_MINOR * 100 + ZK_VERSION_PATCH)

/* The version of the library that runs, as ZK_VERSION_NUMBER computes it
 * (major x 10000 + minor x 100 + patch: 100 for 0.1.0).
 * Returns: the version number.
 * Fails:   never.
 * Threads: any. */
ZK_API int32_t zk_version(void);

/* What this build and process can do, as one JSON object:
 *   {"version": "0.1.0", "version_number": 100,
 *    "ffmpeg": {"libavformat": "59.27.100", "libavcodec": ..., "libavutil":
 *      ..., "libswscale": ..., "libswresample": ...},
 *    "encoders": {"video": {"h264": "libx264", "hevc": "libx265"},
 *                 "audio": {"aac": "aac"}},
 *    "tone_mapping": {"available": true, "library": "libavfilter.so.8"},
 *    "cpu": {"sse2": true, "avx": true, "avx2": true},
 *    "worker_threads": 8}
 * "ffmpeg" holds the versions of the FFmpeg libraries linked (as they run);
 * "encoders" every codec the encoding calls offer with the FFmpeg encoder
 * that writes it, null where this FFmpeg has none; "tone_mapping" whether
 * the tone mapping of BT.2020 video can load FFmpeg's filter library and the
 * filters it uses ("error" says why not; asking loads the library); "cpu"
 * the processor features the kernels choose their code by (the colour
 * tables' rows use AVX2, the optical flow's relaxation sweeps AVX, both SSE2
 * otherwise; empty on other processors); "worker_threads" the count of
 * zk_set_worker_threads in force.
 * Returns: the NUL-terminated text.
 * Fails:   "{}" if memory runs out.
 * Owns:    the text is the library's, valid and unchanged for the life of the
 *          process (a later call after zk_set_worker_threads may return
 *          another text).
 * Threads: any. */
ZK_API const char *zk_build_info(void);

/* ==== Library frame: failure reasons ==================================== */

/* The reason for the last failure of an export on the calling thread, as one
 * line of text: which call, what was wrong, and the underlying cause in its
 * own words where there is one, e.g. "zk_init_decoder: Could not open source
 * file /clips/a.mp4: No such file or directory" (the operating system's or
 * FFmpeg's wording) or "zk_init_encoder: width must be at least 1, not 0" (a
 * refused argument and its value). Every export that reports a failure sets
 * it; an export that succeeds leaves it as it was, as errno does, so read it
 * right after the failing call. Each thread has its own. The log keeps its
 * lines as they are.
 * Returns: the text, empty before the thread's first failure; never null.
 * Fails:   never.
 * Owns:    the text is the library's, valid until the next export call on
 *          the same thread.
 * Threads: any; each thread reads its own. */
ZK_API const char *zk_last_error(void);

/* ==== Library frame: stopping long calls ================================ */

/* Asks the call running on `handle` (a decoder or an encoder handle), or
 * the next one if none runs, to stop: zk_build_index, zk_load_audio,
 * zk_frame_at, zk_seek_to, zk_seek_keyframe and zk_finish_encode then return
 * their failure value within a few tens of milliseconds, with zk_last_error
 * "CALL: cancelled". The handle stays usable as after a failed call: a
 * decoder starts again as after opening (an index build leaves no index, an
 * audio load no samples); an encoder's file is closed and removed. The
 * request is spent when the call it stopped returns, and when a long call
 * ends without having met it (a stop that came too late for it does not
 * carry over). The other calls never read it. The stateless flow calls stop
 * through their level callback (zk_flow_level_callback).
 * Returns: nothing.
 * Fails:   does nothing for an address that is not a live decoder or
 *          encoder handle (null, released, another kind).
 * Threads: any, at any time: it may overlap any call on the handle, its
 *          release included (the one call that may). */
ZK_API void zk_cancel(void *handle);

/* ==== Library frame: logging ============================================ */

/* FFmpeg's log levels, as the callback receives them (smaller is more
 * severe) and as zk_set_log_callback's threshold takes them. */
enum zk_log_level {
  ZK_LOG_QUIET = -8, /* as a threshold: nothing passes */
  ZK_LOG_PANIC = 0,
  ZK_LOG_FATAL = 8,
  ZK_LOG_ERROR = 16,
  ZK_LOG_WARNING = 24,
  ZK_LOG_INFO = 32,
  ZK_LOG_VERBOSE = 40,
  ZK_LOG_DEBUG = 48,
  ZK_LOG_TRACE = 56
};

/* Receives one whole log line: the level exactly as logged (a ZK_LOG_*
 * value; for a line FFmpeg wrote in pieces, the first piece's) and the
 * NUL-terminated line, ending in its line break, with FFmpeg's context prefix
 * ("[h264 @ 0x55d0c8a0] ") in front when the message was logged on a context,
 * as av_log_format_line2 builds it. The library's few messages worded without
 * a line break (the tracker's "Too many iterations; max is set to N") come as
 * lines of their own, as worded. A line longer than 1023 characters comes cut
 * to its first 1023. May be called on any thread, several at once. */
typedef void (*zk_log_callback)(int32_t level, const char *line);

/* Registers the host's log receiver and the level threshold: messages whose
 * level is greater than `level` are dropped everywhere (ZK_LOG_QUIET
 * silences all). A null callback keeps FFmpeg's standard-error output only.
 * Calling it again replaces both values. A thread's last piece of a line
 * that never ends (no line break follows before the thread exits) is not
 * delivered.
 * Returns: nothing.
 * Fails:   never.
 * Threads: call it before other threads use the library. */
ZK_API void zk_set_log_callback(zk_log_callback callback, int32_t level);

/* Turns the copy of every message to standard error (FFmpeg's default
 * output) off with 0 and back on with any other value (on is the default).
 * The callback keeps receiving every message at its threshold either way.
 * Turning it off before any zk_set_log_callback installs the library's hook
 * with no callback: the process then logs nowhere.
 * Returns: nothing.
 * Fails:   never.
 * Threads: any, also while other threads log. */
ZK_API void zk_set_log_stderr(int32_t on);

/* Sets the most verbose level copied to standard error (a ZK_LOG_* value;
 * ZK_LOG_QUIET copies nothing); messages above it still reach the callback
 * at the callback's own threshold. ZK_LOG_INFO until set (FFmpeg's default).
 * A host that quiets a step swaps the level in and the returned one back.
 * Returns: the level in force before the call.
 * Fails:   never; a level below ZK_LOG_QUIET is taken as ZK_LOG_QUIET and one
 *          above ZK_LOG_TRACE as ZK_LOG_TRACE.
 * Threads: any; the level is process-wide, so two threads that change it at
 *          once see each other's. */
ZK_API int32_t zk_set_log_stderr_level(int32_t level);

/* ==== Library frame: worker threads ===================================== */

/* Worker counts with a meaning of their own; n > 1 means at most n. */
enum zk_workers {
  /* One per processor the process may run on (its affinity mask, which
   * taskset and container limits narrow); the default. */
  ZK_WORKERS_PER_PROCESSOR = 0,
  /* Every call runs entirely on its calling thread; no worker thread is ever
   * started for it. */
  ZK_WORKERS_CALLING_THREAD = 1
};

/* Sets how many threads a call that starts afterwards may use, the calling
 * thread included: ZK_WORKERS_PER_PROCESSOR, ZK_WORKERS_CALLING_THREAD, or
 * n > 1 for at most n (and at most the processor count). A negative count
 * changes nothing. Calls already running keep the count they started with.
 * Results are the same for every count.
 * Returns: the count in force afterwards.
 * Fails:   never.
 * Threads: any. */
ZK_API int32_t zk_set_worker_threads(int32_t count);

/* ==== Library frame: positional scratch files =========================== */

/* Creates (or empties) the file at `path` for reading and writing. None of
 * the scratch-file calls logs.
 * Returns: a handle.
 * Fails:   null if the file cannot be opened.
 * Owns:    the caller releases the handle with zk_file_free.
 * Threads: per handle. */
ZK_API zk_scratch_file *zk_file_init(const char *path);

/* Writes `count` bytes from `buffer` at byte `offset` and flushes. Writing
 * past the end extends the file; the gap reads back as zeros.
 * Returns: 1 when every byte was written.
 * Fails:   -1 otherwise: also for a negative offset or count, or a position
 *          that cannot be reached (then no data moves).
 * Threads: per handle. */
ZK_API int32_t zk_file_write(zk_scratch_file *handle, int64_t offset, const void *buffer,
                             int32_t count);

/* Reads `count` bytes at byte `offset` into `buffer`.
 * Returns: 1 when every byte was read.
 * Fails:   -1 otherwise; after a short read the bytes that existed are in
 *          `buffer`. A negative offset or count returns -1 and moves no data.
 * Threads: per handle. */
ZK_API int32_t zk_file_read(zk_scratch_file *handle, int64_t offset, void *buffer, int32_t count);

/* Closes the file and releases the handle. Accepts null.
 * Returns: nothing.
 * Fails:   never.
 * Threads: per handle. */
ZK_API void zk_file_free(zk_scratch_file *handle);

/* ---- end of library frame ---- */

/* ==== Media information text ============================================= */

/* A one-line summary of a file opened with zk_init_decoder: "Format: <the
 * extension of `path`>|<video stream>|<audio stream>|Duration: HH:MM:SS.hh,
 * start: S.UUUUUU", the stream parts in FFmpeg's own wording ("Video: h264
 * (High), 25 fps, (1920x1080), 2000 kb/s"), with the picture's width and
 * height (not the coded size) and a bit rate only where the file states one.
 * Non-zero `audio_only` describes only the audio stream. Reads the handle
 * without changing it. Logs nothing.
 * Returns: a NUL-terminated text of at most 255 characters in a 256-byte
 *          block.
 * Fails:   null for a null handle or when memory runs out.
 * Owns:    the caller releases the text with the C runtime's free().
 * Threads: per handle: do not overlap it with other calls on the handle. */
ZK_API char *zk_dump_info(zk_decoder *handle, const char *path, int32_t audio_only);

/* ---- end of media information text ---- */

/* ==== Media description ================================================== */

/* Describes the file at `path` (a file or URL) as one JSON object, from its
 * headers and the demuxer's probing of the first packets, as ffprobe reads
 * it (nothing is decoded into pictures or samples). Names and values are
 * those `ffprobe -show_format -show_streams` prints; times are seconds as
 * numbers, rationals [num, den] arrays, and a value the file does not state
 * is null.
 *   "format": name, long_name, start_time, duration, bit_rate, tags (an
 *     object of the container's tags).
 *   "streams": an array in file order, each with index (the number
 *     zk_select_streams takes), type ("video", "audio", "subtitle", "data",
 *     "attachment"), codec, profile, time_base, start_time, duration, frames
 *     (the count the container states), bit_rate, language, title, default
 *     (bool), opened (bool: the video or audio stream zk_init_decoder opens),
 *     tags. Video adds width, height, sample_aspect_ratio,
 *     frame_rate (FFmpeg's average rate) and base_frame_rate (its base
 *     rate), pixel_format, bit_depth, field_order ("progressive", "tt",
 *     "bb", "tb", "bt"), rotation (clockwise degrees, 0 to 359), color
 *     (matrix, range, primaries, transfer), mastering_display (red, green,
 *     blue, white_point as [x, y], min_luminance, max_luminance, in cd/m2)
 *     and content_light (max_content, max_average), each an object or null,
 *     and attached_picture (bool: a cover picture, not a video). Audio adds
 *     sample_rate, channels, channel_layout and sample_format.
 * Text that is not UTF-8 in a tag has its bad bytes replaced.
 * Returns: the NUL-terminated JSON text.
 * Fails:   null with an error-level line naming the file and FFmpeg's reason
 *          when it cannot be opened or its streams cannot be read, or for a
 *          null path.
 * Owns:    the caller releases the text with zk_free_text.
 * Threads: any. */
ZK_API char *zk_describe_media(const char *path);

/* Releases a text zk_describe_media handed over. Accepts null.
 * Returns: nothing.
 * Fails:   never.
 * Threads: any. */
ZK_API void zk_free_text(char *text);

/* ---- end of media description ---- */

/* ==== Media decoding ===================================================== */

/* The stream index zk_init_decoder reports for a stream the file lacks;
 * as an argument of zk_select_streams, the current choice is kept. */
enum zk_stream { ZK_STREAM_NONE = -1 };

/* zk_set_decoder_threads' count for FFmpeg's own choice. */
enum zk_decoder_threads { ZK_DECODER_THREADS_AUTO = 0 };

/* Pixel layouts, rows packed. zk_set_output takes the first four; the
 * colour tables (zk_apply_cube, zk_apply_cube_float) take ZK_PIXEL_RGB and
 * ZK_PIXEL_RGBA, in bytes or floats; zk_write_image takes all five. */
enum zk_pixel_format {
  ZK_PIXEL_RGB = 0,   /* 3 channels a pixel: red, green, blue (RGB24) */
  ZK_PIXEL_RGBA = 1,  /* 4 channels a pixel: red, green, blue, alpha */
  ZK_PIXEL_BGRA = 2,  /* 4 bytes a pixel: blue, green, red, alpha */
  ZK_PIXEL_RGB48 = 3, /* 3 channels of 16 bits a pixel, little-endian */
  ZK_PIXEL_GRAY = 4   /* 1 byte a pixel: grey level */
};

/* How zk_set_output scales the decoded pictures. */
enum zk_scale_filter {
  ZK_SCALE_NEAREST = 0,  /* nearest neighbour, the ffmpeg CLI's "neighbor" */
  ZK_SCALE_BILINEAR = 1, /* "bilinear" */
  ZK_SCALE_BICUBIC = 2,  /* "bicubic" */
  ZK_SCALE_AREA = 3      /* "area": averages, for thumbnails */
};

/* The `time` of zk_next_frame that asks for the next frame in file order
 * (any negative time does). A double, not an enum.
 *
 * Times. Every time a decoding call is given (zk_next_frame, zk_seek_to,
 * zk_seek_keyframe) is compared with the frames' times in the video stream's
 * own ticks (its time base): the time is first taken to the nearest tick, in
 * whole microseconds as the ffmpeg CLI takes `-ss` (half a tick rounds up),
 * so a time within half a tick of a frame's time is that frame's time, and
 * a time printed with six decimals (as ffprobe and `zk index --csv` print
 * them) picks the frame `ffmpeg -ss` picks. Times handed back are the
 * frame's pts x time base. A frame's time is FFmpeg's best-effort time stamp
 * (its own, unless the file's presentation times are faulty); frames
 * without any (elementary H.264/HEVC streams) are timed in file order, one
 * frame (the stream's rate) after the previous one, from the stream's start;
 * an attached picture (a cover) is one still at time 0.
 *
 * Damage. Reading passes over damaged data. Where the demuxer gives up (or
 * skips on by itself) before the end of a damaged Matroska/WebM cluster or
 * MP4 fragment of a local file, the damaged bytes are covered with the
 * container's own filler and reading resumes right after them; other
 * containers are moved on by a seek by byte beyond the failing position,
 * then by time. Each resume moves forward. The span lost is reported once,
 * as a warning "CALL: damaged data between A s and B s could not be read
 * (bytes X to Y); reading resumed after it". When reading stops early (a
 * file cut short, or still being written), the decoder is drained so that
 * every frame it can give comes out. */
#define ZK_TIME_NEXT (-1.0)

/* Opens `path` (a file or URL) and its best video and audio streams, decoded
 * in software with FFmpeg's worker threads (zk_set_decoder_threads limits
 * them). Pictures are delivered as packed RGB24 of out_width x out_height,
 * the video's size times `scale` truncated (zk_set_output changes size,
 * layout and filter later), converted with the stream's own matrix (BT.601,
 * BT.709, FCC, SMPTE 240M, BT.2020) and range (limited or full, the "yuvj"
 * formats included), BT.601 limited range where the stream states none. PQ
 * and HLG video (by its transfer) is tone-mapped to BT.709; other BT.2020
 * video has its primaries converted to BT.709 without tone mapping (as the
 * CLI's zscale=p=bt709:t=bt709:m=bt709); for both the factor is snapped to
 * 0.5, 0.25 or 0.125 (factors of 0.99 and more are kept). Every pointer must
 * be valid.
 * Writes: out_pixel_format (FFmpeg's AVPixelFormat number of the decoded
 * video, 0 without video; zk_describe_media names it), out_duration
 * (container duration in seconds, -1 when unknown), out_video_stream /
 * out_audio_stream (stream index or ZK_STREAM_NONE), out_rotation (clockwise
 * degrees, 0 without video); with a video stream also out_frame_rate
 * (average frames per second, the stream's base rate when no average is
 * stated, else 0), out_kbps, out_width and out_height, which an audio-only
 * input leaves untouched. FFmpeg's filter library, which the tone mapping
 * and the change of primaries use, is loaded when the first BT.2020 or HDR
 * video is opened rather than with this library.
 * Returns: a decoder handle.
 * Fails:   null with an error-level message: the file cannot be opened, no
 *          audio or video stream, no memory, no scaler or tone-mapping graph
 *          for the video, a `scale` that gives no usable picture size; where
 *          the filter library cannot be loaded, BT.2020 and HDR video fail
 *          to open with the reason logged.
 * Owns:    the caller releases the handle with zk_free_decoder.
 * Threads: per handle. */
ZK_API zk_decoder *zk_init_decoder(const char *path, float scale, int32_t *out_width,
                                   int32_t *out_height, float *out_duration,
                                   int32_t *out_video_stream, int32_t *out_audio_stream,
                                   int32_t *out_rotation, float *out_frame_rate, float *out_kbps,
                                   int32_t *out_pixel_format);

/* Delivers the picture for `time` (seconds): the first frame whose time is at
 * or after it in the stream's ticks (see Times above), decoding forward from
 * the current position (a still image or a cover is one frame at time 0). A
 * negative `time` (ZK_TIME_NEXT) asks for the next frame in file order
 * instead, frames without time stamps included (at the end of input, or
 * where reading stops early, the frames the decoder still holds come out one
 * per call, then null). Every frame of the stream is
 * delivered: a packet the decoder cannot take until it has given out frames
 * it holds (VP9, AV1) is sent again after them. Pictures are the ffmpeg CLI's
 * conversion (`ffmpeg -i IN -sws_flags neighbor -pix_fmt rgb24`, scaled the
 * same way, or the layout and filter of zk_set_output) byte for byte, at
 * every width, for tagged and untagged video alike.
 * Times must not go back: an earlier time (in ticks) than the last one asked
 * (here or of zk_seek_to) logs "Can not play backward, please reseek." and
 * returns null.
 * Without `no_reuse` a request that the previous picture already answers
 * returns it again without decoding. *out_time receives the frame's time in
 * seconds.
 * Returns: out_width x out_height x 3 bytes, rows packed (after zk_set_output,
 *          its size and layout).
 * Fails:   null when nothing is delivered, with *out_time -1.0 (or minus one
 *          time-base unit when a timed request ran past the end of input;
 *          "reach EOF" is logged at info level when the decoder runs dry);
 *          null with -1.0 on a handle without video.
 * Owns:    the handle keeps the picture, valid until the next zk_next_frame,
 *          zk_seek_to or zk_free_decoder.
 * Threads: per handle. */
ZK_API uint8_t *zk_next_frame(zk_decoder *handle, double time, uint8_t no_reuse, double *out_time);

/* Moves to `time` (backward or forward) from the key frame at or before it
 * and delivers the first frame at or after it in ticks, as zk_next_frame
 * does; later zk_next_frame times must not be earlier than `time`. Video
 * without time stamps is decoded from its start, counting. After the end of
 * input a seek makes the handle usable again.
 * Returns: the picture, as zk_next_frame.
 * Fails:   null when no frame lies at or after `time` (*out_time then zero or
 *          negative); null with -1.0 on a handle without video; null with
 *          -1.0 and "cancelled" when zk_cancel stopped it.
 * Owns:    as zk_next_frame.
 * Threads: per handle. */
ZK_API uint8_t *zk_seek_to(zk_decoder *handle, double time, double *out_time);

/* Scrubbing: delivers the picture of the key frame at or before `time`
 * (seconds, in ticks: a key frame's own time as an index lists it gives that
 * key frame), the last one that decodes on its own, decoding nothing past
 * it; *out_time receives that key frame's own time (at or before `time`),
 * never the time asked. A time before the first key frame gives the first
 * key frame (also in a stream that starts without one, cut mid-GOP); when no
 * key frame of the timeline lies at or before `time` (the first frames
 * follow one an edit list hides) the first frame is delivered.
 * Later zk_next_frame calls continue from that frame: timed requests must not
 * be earlier than its time, and the next frame in file order is the one after
 * it. Uses the frame index when one was built (exact key frames), the
 * demuxer's positioning otherwise.
 * Returns: the picture, in zk_seek_to's format.
 * Fails:   null with *out_time -1.0 on a handle without video, when no key
 *          frame can be read, or (without an index) on video without time
 *          stamps; "cancelled" when zk_cancel stopped it.
 * Owns:    as zk_seek_to; the picture is also valid until the next
 *          zk_seek_keyframe or zk_frame_at.
 * Threads: per handle. */
ZK_API uint8_t *zk_seek_keyframe(zk_decoder *handle, double time, double *out_time);

/* Builds the frame index by reading the video stream's packets: every frame
 * the decoder puts out, in the order sequential decoding puts them out, with
 * the stream's own time stamps (B-frame reordering and edit lists applied as
 * FFmpeg applies them) and the key flags of their packets. Nothing is
 * decoded, except where the packets cannot tell what the decoder gives: a
 * stream that starts in the middle of a group of pictures (its first frames
 * refer to pictures the file no longer has: those the decoder gives no
 * picture for are left out, with a warning naming them), a file cut short
 * (the last frames are checked the same way), and files whose times do not
 * give the decoder's order (a splice whose times overlap, times that repeat,
 * presentation times that are the decode times of a stream with B-frames):
 * there frame n is the n-th picture the decoder gives, with the best-effort
 * time it gives (as ffprobe prints), found by its packet from then on.
 * Damaged data is skipped over, counted and reported in one warning line,
 * and reading resumes after damage the demuxer gives up at (see Damage
 * above); a packet the demuxer flags as damaged keeps its frame, since the
 * decoder still puts out a (concealed) picture for it. Frames without a time
 * stamp get interpolated times, said so in a warning. A file that cannot be
 * read to its end (a read error, fewer frames than it declares, or a file
 * that ends inside its own structure, in any container) is indexed as far as
 * it can be, with the warning "zk_build_index: reading stopped early ...".
 * Calling it again reads the file again and replaces the index. Afterwards
 * the handle starts again as after opening (the next zk_next_frame plays
 * from the start).
 * Returns: the number of frames (0, with a warning, for a video stream
 *          without frames).
 * Fails:   -1 with an error-level line (null handle, no video stream,
 *          nothing readable), or without one and with the reason
 *          "cancelled" when zk_cancel stopped it; no index exists after -1.
 * Owns:    the index is the handle's, released with it.
 * Threads: per handle; zk_index_percentage may watch from another thread. */
ZK_API int32_t zk_build_index(zk_decoder *handle);

/* The progress of zk_build_index as a fraction from 0 to 1 (like
 * zk_audio_loaded_percentage, not a percentage): the share of the file read,
 * 1.0 once an index is complete, 0.0 before any build (and again when a
 * second build starts). Logs nothing.
 * Returns: the fraction.
 * Fails:   1.0 for a null handle.
 * Threads: may be called from another thread while zk_build_index runs on
 *          the handle (no lock; the value is an atomic). */
ZK_API float zk_index_percentage(zk_decoder *handle);

/* Frame `frame` (0-based, in the index's order, which is the order
 * sequential decoding gives the frames) of the index: writes its time in
 * seconds through out_time and 1 (key frame) or 0 through out_key. Either
 * pointer may be null.
 * Returns: 1.
 * Fails:   0 with a log line (*out_time -1.0, *out_key 0) for a frame out of
 *          range, before any index exists, or for a null handle.
 * Threads: per handle. */
ZK_API int32_t zk_index_entry(zk_decoder *handle, int32_t frame, double *out_time,
                              uint8_t *out_key);

/* Delivers the exact picture of frame `frame` of the index: the picture
 * sequential decoding puts out as that frame, whatever the frame rate and
 * whether or not the times rise from frame to frame. It
 * decodes forward from the current picture when the frame lies ahead of it
 * with no key frame in between, and otherwise starts from the frame's key
 * frame; asking for the current picture again decodes nothing. *out_time
 * receives the frame's time; later zk_next_frame times must not be earlier.
 * Video without time stamps is decoded counting from the start of the
 * stream.
 * Returns: the picture, in zk_seek_to's format.
 * Fails:   null with *out_time -1.0 and a log line when no index exists,
 *          `frame` is out of range, the decoder puts out no picture for the
 *          frame (damaged data), or on a handle without video; without a log
 *          line and with "cancelled" when zk_cancel stopped it.
 * Owns:    as zk_seek_keyframe.
 * Threads: per handle. */
ZK_API uint8_t *zk_frame_at(zk_decoder *handle, int32_t frame, double *out_time);

/* Changes the pictures the handle delivers from the next call on, without
 * reopening: width x height pixels (each from 1 to 16384, any aspect) in
 * layout `pixel_format` (ZK_PIXEL_RGB: 3 bytes a pixel, as after opening;
 * ZK_PIXEL_RGBA: the source's alpha where it has one, else 255;
 * ZK_PIXEL_BGRA; ZK_PIXEL_RGB48: 6 bytes a pixel, 16-bit little-endian
 * channels holding the source's full precision for 10- and 12-bit video),
 * scaled with `filter` (ZK_SCALE_NEAREST as after opening, ZK_SCALE_BILINEAR,
 * ZK_SCALE_BICUBIC, ZK_SCALE_AREA). Each is the ffmpeg CLI's conversion with
 * `-sws_flags <filter's name> -pix_fmt rgb24|rgba|bgra|rgb48le`, byte for
 * byte. PQ and HLG video is still tone-mapped (with ZK_SCALE_NEAREST its
 * graph scales as it does after opening); SDR BT.2020 video still has its
 * primaries converted. The index, the key-frame seek and frame access go on
 * as before; the picture held (the last one delivered) is converted again
 * in the new form, so a request it answers returns it at once. The buffer
 * handed out before the change stays valid until the next picture call
 * (zk_next_frame, zk_seek_to, zk_seek_keyframe, zk_frame_at). The output
 * left (its buffers and scaler) is kept, one at a time, so that switching
 * back to it, as between a preview and a thumbnail, builds nothing again.
 * Returns: 1.
 * Fails:   -1 with an error-level line naming the argument and its value,
 *          and nothing changed: a null handle, a handle without video, a
 *          size outside 1 to 16384, a layout or filter that is not one of
 *          the named values, or a conversion that cannot be made.
 * Owns:    the pictures stay the handle's, as zk_next_frame's.
 * Threads: per handle. */
ZK_API int32_t zk_set_output(zk_decoder *handle, int32_t width, int32_t height,
                             int32_t pixel_format, int32_t filter);

/* Chooses the video and the audio stream of an open decoder by the index
 * zk_describe_media gives (stream order in the file); ZK_STREAM_NONE (-1)
 * keeps the current choice, and so does the index already chosen. Afterwards
 * the handle plays from the start as after opening: zk_next_frame,
 * zk_build_index (the index of the old video stream is dropped) and the
 * seeks use the chosen video stream, whose pictures have its own size times
 * the opening's `scale` (snapped as at opening) in the output layout and
 * filter in force; zk_load_audio loads the chosen audio stream (samples
 * loaded from the old one are released) and zk_audio_start_offset refers to
 * the two. Opening still chooses the streams as before.
 * Returns: 1.
 * Fails:   -1 with an error-level line and nothing changed: a null handle,
 *          an index out of range, a stream of the other type, an attached
 *          picture (a cover) as video, a video index on a handle without
 *          video, or a stream whose decoder cannot be opened.
 * Threads: per handle. */
ZK_API int32_t zk_select_streams(zk_decoder *handle, int32_t video_stream, int32_t audio_stream);

/* Sets how many threads FFmpeg may use for each decoder opened afterwards
 * (zk_init_decoder), for its decoding and its picture scaler alike:
 * ZK_DECODER_THREADS_AUTO (FFmpeg's own choice, about one frame thread and
 * one scaler thread per processor; the default), or n >= 1 for at most n of
 * each (1: no extra thread at all). Decoders already open keep their count.
 * A negative count changes nothing. One open 1080p H.264 decoder, once it
 * has delivered its first picture, adds on 15 processors: 31 threads and
 * about 118 MB at ZK_DECODER_THREADS_AUTO, no thread and about 23 MB at 1,
 * 3 threads and about 30 MB at 2 (the guide has the measurement).
 * Returns: the count in force afterwards.
 * Fails:   never.
 * Threads: any; takes effect for decoders opened after it returns. */
ZK_API int32_t zk_set_decoder_threads(int32_t count);

/* Releases the decoder, its pictures, its index and any audio loaded through
 * it. Accepts null.
 * Returns: nothing.
 * Fails:   never.
 * Threads: per handle: must not overlap another call on the handle. */
ZK_API void zk_free_decoder(zk_decoder *handle);

/* ---- end of media decoding ---- */

/* ==== Encoding =========================================================== */

/* Two ways to make an encoder, one handle kind (zk_encoder) and one release
 * (zk_finish_encode):
 * - zk_init_encoder: H.264 or HEVC with AAC from fixed arguments, pictures
 *   in packed RGBA and sound in whole blocks (zk_encode_at);
 * - zk_encoder_create: every setting by name (zk_encoder_set, below), then
 *   zk_encoder_start; pictures in the chosen input format
 *   (zk_encode_picture) and any number of sound frames per call
 *   (zk_encode_audio).
 * Both convert each picture to the encoder's format, and hand it to the
 * video encoder, on the library's worker pool while the host goes on: the
 * call copies the picture and returns (it waits only when three pictures are
 * in flight), and the file is the same bytes as a conversion on the calling
 * thread gives (ZK_WORKERS_CALLING_THREAD converts and encodes in the call,
 * reading the host's buffer in place). A failure found after a call returned
 * is reported by the next call or by zk_finish_encode. */

/* The video codecs of zk_init_encoder's `video_codec_choice`. */
enum zk_codec {
  ZK_CODEC_H264 = 0,
  ZK_CODEC_HEVC = 1 /* tagged "hvc1" */
};

/* Creates the output file `path` (its extension chooses the container; an
 * unknown one falls back to an MPEG program stream, with a message) with one
 * video stream, ZK_CODEC_H264 or ZK_CODEC_HEVC, of width x height pixels at
 * `frame_rate` frames per second, and, when `channel_count` is above 0 and
 * the container has a default audio codec, one AAC stream of
 * `channel_count` channels (1 is mono, any other count is encoded as stereo
 * and mixed down from that many interleaved channels) at `sample_rate` Hz;
 * `channel_count` 0 gives no audio stream. The encoder's "crf", "profile"
 * and "preset" options are set from `crf`, `profile` and `preset` (strings
 * read during the call only; null leaves the encoder's default). `reserved`
 * is kept and never read. The video time base is 100000 /
 * trunc(frame_rate x 100000) seconds. Pictures are stored as YUV 4:2:0 with
 * the BT.601 matrix at limited range, each chroma sample the mean of its
 * 2 x 2 pixels, and the video stream is tagged so (matrix, primaries and
 * transfer smpte170m, range tv). 4:2:0 takes only even sizes and the H.264 /
 * HEVC streams' cropping counts in pairs of pixels, so an odd width or height
 * is rounded up to the next even number: the file's pictures are that one
 * column or row larger, the extra one repeating the picture's last (the host
 * still hands in width x height pixels). On success writes the samples per
 * channel of one audio block (0 without audio) through
 * `out_audio_frame_size` (may be null) and writes the container header.
 * Returns: an encoder handle.
 * Fails:   null (nothing left open) with a log line when the container, a
 *          stream, an encoder, a frame, a converter, the file or the header
 *          cannot be made. A refused argument is named in the line with its
 *          value: a codec choice that is not a ZK_CODEC_* value, a width or
 *          height below 1 or too large, a frame rate that is not a number
 *          above 0 and below 21474.8, a negative channel count, and with
 *          audio a channel count without a standard layout (1 to 8, 16 and
 *          24 have one), a sample rate below 1, a negative audio bit rate; a
 *          crf the encoder's option does not take; and the settings an
 *          encoder refused to open with (a profile, preset, crf, size or
 *          sample rate it does not support, e.g. HEVC pictures below 16x16).
 * Owns:    the caller releases the handle with zk_finish_encode.
 * Threads: per handle. */
ZK_API zk_encoder *zk_init_encoder(const char *path, int32_t video_codec_choice, int32_t width,
                                   int32_t height, float frame_rate, int32_t channel_count,
                                   int32_t sample_rate, int32_t audio_bit_rate,
                                   int32_t video_bit_rate, int32_t crf, const char *profile,
                                   void *reserved, const char *preset,
                                   int32_t *out_audio_frame_size);

/* Encodes one picture and/or `block_count` audio blocks of a handle of
 * zk_init_encoder. `rgba` (may be null: no picture) holds width x height
 * pixels of 4 bytes (red, green, blue, alpha; alpha unused), rows packed;
 * `pts` counts video time-base units (normally the frame number) and must be
 * greater than the previous picture's. `samples` (may be null: no audio)
 * holds block_count x audio_frame_size x channel_count interleaved floats;
 * their time stamps continue from the samples sent before. Buffers are read
 * during the call only. Packets reach the file in the order the encoders
 * hand them back.
 * Returns: 1.
 * Fails:   -1 with a log line when the picture or samples were dropped or a
 *          packet (of this picture or of an earlier one) could not be
 *          written; also for a null handle, samples given to an output
 *          without audio, a handle of zk_encoder_create, and a picture time
 *          not after the previous picture's (both times named; nothing of the
 *          call is written and the file stays finishable).
 * Threads: per handle. */
ZK_API int32_t zk_encode_at(zk_encoder *handle, const uint8_t *rgba, int64_t pts,
                            const float *samples, int32_t block_count);

/* Makes an encoder for the file `path` whose every setting is given by name
 * with zk_encoder_set before zk_encoder_start opens it. Writes nothing yet.
 * Returns: an encoder handle, not started.
 * Fails:   null with a log line for a null path or when memory runs out.
 * Owns:    the caller releases the handle with zk_finish_encode (started or
 *          not).
 * Threads: per handle. */
ZK_API zk_encoder *zk_encoder_create(const char *path);

/* Sets `key` to `value` on an encoder of zk_encoder_create that has not
 * started; any number of calls, a key set again takes the new value. The
 * keys (docs/guide.md has each one's values and defaults):
 *   container     FFmpeg's muxer name (mp4, mov, matroska, webm, mpegts,
 *                 mxf, wav, flac, ogg, ...) or an extension (mkv, ts); by
 *                 default the one the path's extension names.
 *   video_codec   h264, hevc, prores, dnxhr, vp9, av1, ffv1, none (default:
 *                 the container's, none for containers without video).
 *   width, height the host's picture size (1 to 16384); needed with video.
 *   frame_rate    a fraction (30000/1001) or a decimal (29.97), exact; the
 *                 time base is its inverse (default 25).
 *   pixel_format  FFmpeg's name of a planar YUV(A) format of 8 to 16 bits
 *                 (default by codec: yuv420p for h264, hevc, vp9, av1;
 *                 yuv422p10le for ProRes 422 and DNxHR HQX, yuva444p10le for
 *                 ProRes 4444, yuv422p for DNxHR LB/SQ/HQ, yuv444p10le for
 *                 DNxHR 444).
 *   input_format  rgba (default), bgra, rgb24, rgb48, rgba64: the pixels of
 *                 zk_encode_picture; 16-bit formats in the machine's byte
 *                 order carry 10- and 12-bit output at full precision.
 *   color         bt709 (the default from 720 coded lines up), bt601 (below),
 *                 bt2020: the matrix the pictures are converted with and the
 *                 matrix, primaries and transfer they are tagged with;
 *                 matrix, primaries and transfer (FFmpeg's names) replace
 *                 one part each; range tv (default) or pc.
 *   crf, bitrate  the rate (one of the two; maxrate with bufsize caps
 *                 either); bitrates in bits per second, "5M" and "800k"
 *                 taken. preset, profile (ProRes: proxy, lt, standard, hq,
 *                 4444, 4444xq; DNxHR: lb, sq, hq, hqx, 444), gop (pictures
 *                 from key frame to key frame), bframes, threads.
 *   audio_codec   aac, opus, flac, pcm_s16le, pcm_s24le, pcm_f32le, none
 *                 (default: the container's); sample_rate (default 48000),
 *                 channels (1, 2, 6, 8 in their standard layouts; default
 *                 2), audio_bitrate.
 *   faststart     1 moves an MP4's or MOV's index before the media.
 *   video:NAME, audio:NAME, container:NAME hand any other option to the
 *                 video encoder, the audio encoder or the muxer by FFmpeg's
 *                 name.
 * Each value is checked when it is given, and so is every combination of the
 * keys given so far (with the container the path names until one is given):
 * a container that cannot hold the codec, a profile or pixel format the
 * codec does not have, a rate control the codec does not take.
 * Returns: 1.
 * Fails:   -1 with a log line naming the key, the value and why (an unknown
 *          key, a value that does not parse or is out of range, a
 *          combination no output can hold, a started encoder or one of
 *          zk_init_encoder); the settings stay as they were.
 * Threads: per handle. */
ZK_API int32_t zk_encoder_set(zk_encoder *encoder, const char *key, const char *value);

/* Decides every setting not given, opens the encoders and the file and
 * writes the container header. A handle that fails to start keeps its
 * settings (they may be changed and the start tried again) and leaves no
 * file behind.
 * Returns: 1.
 * Fails:   -1 with a log line giving the reason and listing every setting
 *          given: width or height missing for video, a combination the
 *          defaults make impossible, an encoder that refuses to open (its
 *          error with the settings), the file or header that cannot be
 *          written; also for a handle that started already or is one of
 *          zk_init_encoder.
 * Threads: per handle. */
ZK_API int32_t zk_encoder_start(zk_encoder *encoder);

/* The value in force for `key` (any key of zk_encoder_set; also
 * video_encoder and audio_encoder, FFmpeg's encoders' names, coded_width and
 * coded_height, the encoded picture size, and audio_frame_size, the samples
 * per channel of one frame of the audio encoder): before zk_encoder_start,
 * the value given; afterwards, the one in force, given or decided (for
 * zk_init_encoder's handles, what its arguments decided). A key without a
 * value (not given before the start; a stream the file lacks, or a setting
 * left to the encoder, such as preset, profile, gop, bframes, afterwards)
 * gives an empty text.
 * Returns: a NUL-terminated text, empty for a key without a value.
 * Fails:   null with a log line for a null handle or key, and an unknown
 *          key.
 * Owns:    the handle keeps the text, valid until the next call on the
 *          handle.
 * Threads: per handle. */
ZK_API const char *zk_encoder_get(zk_encoder *encoder, const char *key);

/* Takes one picture of a started encoder: width x height pixels in the
 * input format, each row starting `stride` bytes after the one before (at
 * least one row's bytes). `pts` counts frames of the frame rate (for
 * zk_init_encoder's handles, its time-base units) and must be greater than
 * the previous picture's. The pixels are read during the call only.
 * Returns: 1.
 * Fails:   -1 with a log line: a handle that has not started, an output
 *          without video, null pixels, a short stride, a picture time not
 *          after the previous picture's (both named; nothing is written), or
 *          a picture (this one or an earlier one) that could not be
 *          encoded or written.
 * Threads: per handle. */
ZK_API int32_t zk_encode_picture(zk_encoder *encoder, const void *pixels, int32_t stride,
                                 int64_t pts);

/* Takes `frames` frames of sound (channels x frames interleaved floats at
 * the encoder's sample rate, nominally from -1 to 1) of a started encoder;
 * any count per call. Samples short of one frame of the audio encoder wait
 * for the next call; at zk_finish_encode the last ones are written as they
 * are, so the file's sound lasts exactly the samples given where the codec
 * takes a short last frame (AAC, Opus, FLAC, PCM: the container's edit or
 * skip fields hide the codec's priming and padding). Time stamps follow the
 * samples sent before.
 * Returns: 1 (also for 0 frames).
 * Fails:   -1 with a log line: a handle that has not started, an output
 *          without audio, negative frames, null samples, or samples that
 *          could not be encoded or written.
 * Threads: per handle. */
ZK_API int32_t zk_encode_audio(zk_encoder *encoder, const float *samples, int32_t frames);

/* Encodes the pictures and samples still held, drains both encoders, writes
 * the container trailer, closes the file and releases the handle (invalid
 * afterwards, whatever the result). Both kinds of handle; one that never
 * started is released and writes nothing.
 * Returns: 1.
 * Fails:   -1 with a log line when a picture, a packet or the trailer could
 *          not be written, or for a null handle; -1 with "cancelled" when
 *          zk_cancel stopped it (no trailer is written, the file is closed
 *          and removed).
 * Threads: per handle: must not overlap another call on the handle. */
ZK_API int32_t zk_finish_encode(zk_encoder *handle);

/* Whether a picture can be written under `path` with zk_write_image: the
 * path's extension names one of the still-image formats of FFmpeg's image2
 * muxer (.png, .jpg, .bmp, .tiff and the others it knows) and FFmpeg has an
 * encoder for it. Nothing is written or opened. Logs nothing.
 * Returns: 1.
 * Fails:   0 for a null path or when the picture cannot be written; the
 *          reason in zk_last_error: "cannot write PATH: " then the name has
 *          no extension to choose the image format, FFmpeg has no
 *          still-image format for the extension, or no encoder for it.
 * Threads: any. */
ZK_API int32_t zk_image_format_supported(const char *path);

/* Writes one picture of width x height pixels in the layout `pixel_format`
 * (a ZK_PIXEL_* value: RGB, RGBA, BGRA, RGB48 or GRAY), row y starting at
 * pixels + y x stride bytes, to the file `path` (created or replaced) in the
 * image format of its extension (see zk_image_format_supported), encoded by
 * FFmpeg's encoder for it in the encoder's pixel format closest to the
 * layout: PNG keeps RGB, RGBA and grey as they are and RGB48 as a 16-bit
 * PNG; JPEG is full-range YUV 4:4:4 at a fixed quantiser of 2 (alpha
 * dropped). `pixels` is read during the call only. Logs nothing.
 * Returns: 1.
 * Fails:   -1 with the reason in zk_last_error for a null path or pixels, a
 *          path zk_image_format_supported refuses, a width or height below 1
 *          ("no picture (WxH)") or too large, a pixel format that is not a
 *          ZK_PIXEL_* value, a stride below width x bytes per pixel, an
 *          encoder that refuses the picture, a file that cannot be created
 *          or written (the system's cause appended). A file left after a
 *          failed write may be incomplete.
 * Threads: any. */
ZK_API int32_t zk_write_image(const char *path, const uint8_t *pixels, int32_t width,
                              int32_t height, int32_t stride, int32_t pixel_format);

/* ---- end of encoding ---- */

/* ==== Whole-track audio loading ========================================== */

/* Decodes the whole audio track of a decoder handle, resampled to
 * `sample_rate` Hz (1000 or more) and to mono (channel_count 1) or stereo
 * (any other count), as interleaved 32-bit floats. Blocks until done. The
 * track is read from its start as the ffmpeg CLI decodes it (`ffmpeg -i IN
 * -vn -f f32le` at the same rate and channels gives the same samples, the
 * encoder's priming handled as there), through a demuxer of the load's own:
 * the position of the pictures is left as it was. (An input that cannot be
 * opened a second time, a pipe, is read through the handle's own demuxer,
 * rewound: seek with zk_seek_to before the next picture then.) *out_bytes
 * receives the size in bytes, at most 2147483647 (93 min 12 s of 48 kHz
 * stereo): the sound beyond is dropped, with one warning-level message
 * naming the seconds kept and lost (zk_read_audio reads sound of any
 * length). A damaged packet is skipped with one warning-level message and
 * the load goes on to the end, as the ffmpeg CLI does; where the demuxer
 * gives up at damaged data before the end (a damaged Matroska cluster or MP4
 * fragment), reading resumes after it with one warning naming the span lost
 * (see Damage under Media decoding), which goes beyond the CLI. Where the
 * track starts relative to the pictures: zk_audio_start_offset.
 * Returns: the samples.
 * Fails:   null with an error-level message (and *out_bytes 0) when the
 *          handle has no audio stream, `sample_rate` is below 1000 (the
 *          resampler would give short tracks no sample at all), the
 *          resampler refuses the rates or memory runs out; null (and
 *          *out_bytes 0) with "cancelled" when zk_cancel stopped it, the
 *          handle then holding no samples.
 * Owns:    the handle keeps the samples, valid until zk_free_audio_data, the
 *          next zk_load_audio or zk_free_decoder; a second load releases the
 *          first one's samples.
 * Threads: per handle; zk_audio_loaded_percentage may watch from another
 *          thread. */
ZK_API float *zk_load_audio(zk_decoder *handle, int32_t *out_bytes, int32_t sample_rate,
                            int32_t channel_count);

/* The progress of a load as a fraction from 0 to 1: while zk_load_audio
 * runs, bytes loaded over those the audio stream's duration promises (the
 * container's when the stream states none), rising, never falling and kept
 * below 1.0 (audio that outlasts the estimate stays just below it); exactly
 * 1.0 once the load has finished, until the next load starts.
 * Returns: the fraction; 0.0 before the first load.
 * Fails:   1.0 for a null handle.
 * Threads: may be called from another thread while zk_load_audio runs;
 *          takes no lock. */
ZK_API float zk_audio_loaded_percentage(zk_decoder *handle);

/* Where the audio track starts relative to the first video frame of the
 * input, in seconds: the track of zk_load_audio, or (while no loaded track
 * is held) the one zk_read_audio reads, whose frame 0 is the same sample.
 * Positive when the sound starts after the first picture (a host places the
 * track that late, or pads that much silence before it), negative when it
 * starts before (the first -offset seconds of the track lie before the first
 * picture). The track's start is its first decoded sample (after the priming
 * samples the decoder drops where the container says how many); the first
 * picture is the video stream's start time, or for a stream that starts
 * without a key frame (cut mid-GOP) its first key frame, the first picture a
 * decoder gives (the index's first frame when an index was built), found
 * through a demuxer of the sound's own (the pictures' position stays as it
 * was). (A load refused for its arguments or for want of an audio stream
 * leaves the previous track and its offset alone.) Logs nothing.
 * Returns: the offset; 0.0 for an input without video.
 * Fails:   NaN for a null handle and while no track is held: before the
 *          first load or read, after a load that failed once it had begun,
 *          after zk_free_audio_data unless a read placed the track.
 * Threads: per handle; not while zk_load_audio runs on the handle. */
ZK_API double zk_audio_start_offset(zk_decoder *handle);

/* Releases the loaded samples (calling it again, or with null, is harmless).
 * Returns: nothing.
 * Fails:   never.
 * Threads: per handle; not while zk_load_audio runs on the handle. */
ZK_API void zk_free_audio_data(zk_decoder *handle);

/* Reads the sound of the handle's audio stream (the one zk_select_streams
 * chose) by range: `frames` frames from `start` seconds on, counted from the
 * track's first sample (sample 0 of zk_load_audio; start x sample_rate,
 * rounded to the nearest frame, is the first frame written), resampled to
 * `sample_rate` Hz (1000 or more) in `channel_count` channels (1: mono, 2:
 * stereo) as zk_load_audio resamples, written as interleaved 32-bit floats
 * into `out` (room for frames x channel_count floats). The frames are those
 * of a whole-track zk_load_audio at the same rate and channels, at any start:
 * a read that goes on where the last one ended decodes on; one elsewhere
 * seeks before its start by the decoder's warm-up and the resampler's filter
 * length (for codecs whose decoder carries state without end, AAC's noise
 * substitution and Opus, a seek gives the same frames only once that state
 * has died away; the sequential reading is exact for every codec). Reads go
 * through a demuxer, decoder and resampler of the handle's own for this
 * call, kept from one read to the next: independent of the pictures'
 * position and of zk_load_audio, for a file of any length, in memory bounded
 * by the request (a frame of the codec and one of the resampler beside it).
 * A damaged packet is skipped with one warning-level message, as in a load.
 * Returns: the frames written: `frames`, fewer at the end of the sound, 0
 *          past it (and for `frames` 0).
 * Fails:   -1 with an error-level message for a null handle or buffer, a
 *          handle without audio, a negative or NaN `start`, `frames` below
 *          0, `sample_rate` below 1000, `channel_count` other than 1 or 2,
 *          a file that cannot be opened a second time (a pipe), no memory.
 * Threads: per handle; not while zk_load_audio runs on the handle. */
ZK_API int64_t zk_read_audio(zk_decoder *handle, double start, float *out, int64_t frames,
                             int32_t sample_rate, int32_t channel_count);

/* Creates a stretcher that makes sound `factor` times as long (2 plays
 * twice as long, 0.5 half as long) with its pitch kept, through FFmpeg's
 * atempo filter, for interleaved float frames of `channels` channels at
 * `sample_rate` Hz. A factor beyond one atempo stage's range (a tempo of 0.5
 * to 2, i.e. a factor of 0.5 to 2) takes several stages of 2 or 0.5 and one
 * for the rest, the samples `ffmpeg -af atempo=...` gives for that chain. The
 * sound streams through: zk_tempo_push hands frames in, zk_tempo_pull takes
 * out those ready, so hours of sound take memory for only what was pushed
 * and not yet pulled; the output does not depend on how the input was cut
 * into pushes. Logs nothing.
 * Returns: a stretcher handle.
 * Fails:   null with the reason in zk_last_error for a sample rate below 1,
 *          a channel count not from 1 to 64, a factor that is not a number
 *          from 0.001 to 1000, or a filter that cannot be set up (FFmpeg's
 *          filter library missing).
 * Owns:    the caller releases the handle with zk_tempo_free.
 * Threads: any. */
ZK_API zk_tempo *zk_tempo_create(int32_t sample_rate, int32_t channels, double factor);

/* Hands `frames` interleaved frames (frames x channels floats, read during
 * the call only) to the stretcher; a null `in` with frames 0 marks the end
 * of the sound, after which zk_tempo_pull gives the rest. Pull between
 * pushes to keep memory bounded.
 * Returns: 1.
 * Fails:   -1 with the reason in zk_last_error for a null handle, negative
 *          frames, a null `in` with frames above 0, a push after the end,
 *          a filter that refuses the sound, and for every call after a
 *          failure of the filter.
 * Threads: per handle. */
ZK_API int32_t zk_tempo_push(zk_tempo *tempo, const float *in, int64_t frames);

/* Writes up to `capacity` stretched frames (capacity x channels floats) to
 * `out`, the next ones in order. Before the end, fewer than capacity (even 0)
 * means the stretcher needs more input; after the end, 0 means every frame
 * was taken.
 * Returns: the frames written, 0 to capacity.
 * Fails:   -1 with the reason in zk_last_error for a null handle, a negative
 *          capacity, a null `out` with capacity above 0, a filter failure,
 *          and for every call after a failure of the filter.
 * Threads: per handle. */
ZK_API int64_t zk_tempo_pull(zk_tempo *tempo, float *out, int64_t capacity);

/* Releases the stretcher and the frames it held (null is harmless).
 * Returns: nothing.
 * Fails:   never.
 * Threads: per handle: must not overlap another call on the handle. */
ZK_API void zk_tempo_free(zk_tempo *tempo);

/* ---- end of whole-track audio loading ---- */

/* ==== Spectrum analysis ================================================== */

/* The window functions of zk_init_spectrum_context. */
enum zk_window {
  ZK_WINDOW_RECTANGULAR = 0,
  ZK_WINDOW_HANN = 1,
  ZK_WINDOW_HAMMING = 2,
  ZK_WINDOW_BLACKMAN = 3,
  ZK_WINDOW_BARTLETT = 4,
  ZK_WINDOW_WELCH = 5,
  ZK_WINDOW_FLAT_TOP = 6,
  ZK_WINDOW_BLACKMAN_HARRIS = 7,
  ZK_WINDOW_BLACKMAN_NUTTALL = 8,
  ZK_WINDOW_SINE = 9,
  ZK_WINDOW_NUTTALL = 10,
  ZK_WINDOW_BARTLETT_HANN = 11,
  ZK_WINDOW_LANCZOS = 12,
  ZK_WINDOW_GAUSS = 13,
  ZK_WINDOW_TUKEY = 14,
  ZK_WINDOW_DOLPH_CHEBYSHEV = 15,
  ZK_WINDOW_CAUCHY = 16,
  ZK_WINDOW_PARZEN = 17,
  ZK_WINDOW_POISSON = 18,
  ZK_WINDOW_BOHMAN = 19
};

/* Creates a spectrum analyser for windows of window_size = 2^window_bits
 * samples of `channel_count` independent channels at `sample_rate` Hz,
 * weighted by the window function `window_function` (a ZK_WINDOW_* value).
 * `stop_hz` 0 gives the full spectrum; otherwise `stop_hz` is clamped to
 * sample_rate / 2 and the first window_size / 2 bins span start_hz to
 * stop_hz evenly (both ends included). A clamped stop not above the start
 * logs a message and gives the full spectrum.
 * Returns: an analyser handle.
 * Fails:   null with a log line for a window function above
 *          ZK_WINDOW_BOHMAN, a window size the FFT does not offer, a zoomed
 *          window of fewer than 4 samples, a channel count below 1 or a
 *          failed allocation.
 * Owns:    the caller releases the handle with zk_free_spectrum_context.
 * Threads: any; the handle then as zk_get_spectrum_data says. */
ZK_API zk_spectrum *zk_init_spectrum_context(uint32_t window_bits, int32_t channel_count,
                                             uint32_t window_function, int32_t sample_rate,
                                             int32_t start_hz, int32_t stop_hz);

/* Computes the linear magnitude spectrum of `samples` (window_size floats of
 * one channel). Full spectrum: entry k is at k x sample_rate / window_size Hz
 * (the upper half mirrors the lower). Zoomed: entries 0 to window_size / 2 - 1
 * are the bins of the range, the rest carry no spectrum. Allocates nothing.
 * Returns: window_size magnitudes.
 * Fails:   null for a null handle or samples or a channel outside 0 to
 *          channel_count - 1.
 * Owns:    the handle keeps the magnitudes, valid until the next call for the
 *          same channel or zk_free_spectrum_context.
 * Threads: calls for different channels may run on different threads; calls
 *          for one channel must not overlap. */
ZK_API float *zk_get_spectrum_data(zk_spectrum *handle, const float *samples, int32_t channel);

/* Releases the analyser and every buffer it owns. Accepts null.
 * Returns: nothing.
 * Fails:   never.
 * Threads: must not overlap any call on the handle. */
ZK_API void zk_free_spectrum_context(zk_spectrum *handle);

/* ---- end of spectrum analysis ---- */

/* ==== Colour look-up tables ============================================== */

/* The kinds of table zk_cube_info reports. */
enum zk_cube_kind {
  ZK_CUBE_1D = 1,       /* a 1-D table */
  ZK_CUBE_3D = 3,       /* a 3-D table */
  ZK_CUBE_SHAPER_3D = 4 /* a 1-D shaper followed by a 3-D table */
};

/* The pixel layouts (enum zk_pixel_format, ZK_PIXEL_RGB and ZK_PIXEL_RGBA)
 * of zk_apply_cube (bytes) and zk_apply_cube_float (floats) are declared in
 * the media decoding section. */

/* How a 3-D table is interpolated (1-D tables interpolate linearly). */
enum zk_interpolation { ZK_INTERPOLATION_TRILINEAR = 0, ZK_INTERPOLATION_TETRAHEDRAL = 1 };

/* The codes of zk_parse_cube's printed status block, in its lines
 * "p_cubeFile.status = CODE : TEXT" and "p_line.status = CODE : TEXT". */
enum zk_cube_status {
  ZK_CUBE_STATUS_ACCEPTED = 0,      /* the line was accepted */
  ZK_CUBE_STATUS_READ_ERROR = 10,   /* the stream reported a read error */
  ZK_CUBE_STATUS_END_OF_FILE = 12,  /* the file ended normally */
  ZK_CUBE_STATUS_SECOND_SIZE = 20,  /* a second size keyword */
  ZK_CUBE_STATUS_DOMAIN_ORDER = 21, /* a domain minimum above its maximum */
  ZK_CUBE_STATUS_SIZE_RANGE = 22,   /* a size out of range, or no size keyword */
  ZK_CUBE_STATUS_BAD_KEYWORD = 23,  /* a keyword's values cannot be read */
  ZK_CUBE_STATUS_BAD_TABLE = 24     /* a table line does not hold three numbers */
};
enum zk_cube_line_status {
  ZK_CUBE_LINE_KEYWORDS = 1, /* reading the header's keywords */
  ZK_CUBE_LINE_TABLE = 2     /* reading table lines */
};

/* Parses the .cube colour look-up table at `path`: validates the header
 * (TITLE, DOMAIN_MIN, DOMAIN_MAX, LUT_1D_SIZE 2..65536, LUT_3D_SIZE 2..256)
 * and returns the values of the table lines in file order (red, green, blue
 * per line). `*out_count` receives the number of floats and `*out_size` the
 * size keyword's value (0 when there was none). A header or table error stops
 * the parse and returns the values accepted before it (possibly 0 floats,
 * still a non-null array): compare the count with 3 x size (1-D) or
 * 3 x size^3 (3-D) to tell a complete table. Progress and a status block
 * (its codes: zk_cube_status, zk_cube_line_status) are printed on standard
 * output.
 * Returns: a malloc'd array of exactly *out_count floats.
 * Fails:   null, without writing the out-parameters, when the file cannot be
 *          opened or read.
 * Owns:    the caller releases the array with zk_free_cube.
 * Threads: any. */
ZK_API float *zk_parse_cube(const char *path, int32_t *out_count, int32_t *out_size);

/* Frees a table returned by zk_parse_cube (the same routine as
 * zk_bpath_free). Accepts null.
 * Returns: nothing.
 * Fails:   never.
 * Threads: any. */
ZK_API void zk_free_cube(void *array);

/* Loads the .cube colour table at `path` for applying, reading it with the
 * same header and table rules as zk_parse_cube but printing nothing. Besides
 * a 1-D table (LUT_1D_SIZE 2..65536) or a 3-D table (LUT_3D_SIZE 2..256) the
 * file may hold a 1-D shaper followed by a 3-D table (both size keywords in
 * the header, the shaper's entries first in the table). Input domains come
 * from DOMAIN_MIN / DOMAIN_MAX (three numbers each; they describe the file's
 * first table, so the shaper when there is one) or from LUT_1D_INPUT_RANGE /
 * LUT_3D_INPUT_RANGE (min and max, the same for every channel), never both
 * forms in one file; each minimum must be below its maximum, and a table
 * without a range keyword has the domain 0..1. Every table value must be a
 * finite number.
 * Returns: a table handle.
 * Fails:   null with an error-level log line naming the file and the line at
 *          fault when the file cannot be opened or read, or when its header
 *          or table is malformed or incomplete (too few or too many table
 *          lines): a partial table is never returned.
 * Owns:    the caller releases the handle with zk_free_loaded_cube.
 * Threads: any. The handle is only read by the calls below, so several
 *          threads may apply one handle at once. */
ZK_API zk_loaded_cube *zk_load_cube(const char *path);

/* Releases a table loaded by zk_load_cube. Accepts null.
 * Returns: nothing.
 * Fails:   never.
 * Threads: not while a call that uses the handle runs. */
ZK_API void zk_free_loaded_cube(zk_loaded_cube *handle);

/* Reports the shape of a loaded table: *out_kind a ZK_CUBE_* value;
 * *out_size_1d the 1-D table's entries (0 without one); *out_size_3d the 3-D
 * table's entries per axis (0 without one). Null out-pointers are skipped.
 * Returns: 1.
 * Fails:   -1 (logged) for a null handle.
 * Threads: any, several on one handle at once. */
ZK_API int32_t zk_cube_info(zk_loaded_cube *handle, int32_t *out_kind, int32_t *out_size_1d,
                            int32_t *out_size_3d);

/* Applies a loaded table in place to `pixels`: height rows of width pixels of
 * 8 bits a channel, ZK_PIXEL_RGB (3 bytes a pixel) or ZK_PIXEL_RGBA (4 bytes
 * a pixel, alpha never touched), row y starting at pixels + y x stride bytes;
 * `stride` is at least width x the pixel size, and bytes between rows are not
 * touched. A byte b is the value b / 255. Inputs outside a table's domain are
 * clamped to it; the shaper, when there is one, runs first. `interpolation`
 * (a ZK_INTERPOLATION_* value) applies to the 3-D table; 1-D tables
 * interpolate linearly. Results are rounded to nearest and clamped to
 * 0..255. Rows are split over the library's worker threads; the result is
 * the same for any number of them.
 * Returns: 1.
 * Fails:   -1 (logged, the picture untouched) for a null handle or pixels, a
 *          size that is not positive, a stride smaller than a row, or an
 *          unknown pixel format or interpolation.
 * Threads: any, several on one handle at once. */
ZK_API int32_t zk_apply_cube(zk_loaded_cube *handle, uint8_t *pixels, int32_t width, int32_t height,
                             int32_t stride, int32_t pixel_format, int32_t interpolation);

/* The same for 32-bit float pictures, for work beyond 8 bits (10-bit, HDR):
 * height rows of width pixels of 3 floats (ZK_PIXEL_RGB) or 4 floats
 * (ZK_PIXEL_RGBA, alpha never touched), row y starting at pixels + y x
 * stride bytes; `stride` is in bytes, a multiple of 4 and at least width x
 * the pixel size; `pixels` is aligned to 4 bytes. A value is used as it is
 * (1.0 is the top of the default domain); inputs outside a table's domain
 * are clamped to it, a NaN input counts as the domain's minimum. Results are
 * the interpolated table values, not clamped or rounded: for the same values
 * an 8-bit picture's result is this result times 255, rounded to nearest and
 * clamped to 0..255. Interpolation and worker threads as for zk_apply_cube.
 * Returns: 1.
 * Fails:   -1 as zk_apply_cube, and also for a misaligned buffer or stride.
 * Threads: any, several on one handle at once. */
ZK_API int32_t zk_apply_cube_float(zk_loaded_cube *handle, float *pixels, int32_t width,
                                   int32_t height, int32_t stride, int32_t pixel_format,
                                   int32_t interpolation);

/* ---- end of colour look-up tables ---- */

/* ==== Audio effects ====================================================== */

/* The 26 stereo effects work on blocks of interleaved 32-bit float samples
 * (left, right, left, ...); `count` counts floats, not frames. Parameter
 * blocks are caller-owned float arrays whose length and layout depend on the
 * effect (zk_af_describe lists them); the library copies what it needs and
 * keeps no pointer, but effects 0 to 3 write into element 0 of the block. The
 * effects log nothing and report no status. */

/* The effect numbers of zk_af_init, named after the effects' identifiers in
 * zk_af_describe ("shelf-lowpass" is ZK_AF_SHELF_LOWPASS). */
enum zk_af_effect {
  ZK_AF_SHELF_LOWPASS = 0,     /* low shelf and low-pass */
  ZK_AF_SHELF_HIGHPASS = 1,    /* high shelf and high-pass */
  ZK_AF_LOWSHELF = 2,          /* low shelf */
  ZK_AF_HIGHSHELF = 3,         /* high shelf */
  ZK_AF_PITCH_RAW = 4,         /* pitch shift of the interleaved floats */
  ZK_AF_REVERB_CLASSIC = 5,    /* classic reverb */
  ZK_AF_LOWPASS = 6,           /* low-pass */
  ZK_AF_HIGHPASS = 7,          /* high-pass */
  ZK_AF_BANDPASS_EDGES = 8,    /* band-pass by edge frequencies */
  ZK_AF_BANDPASS = 9,          /* band-pass around a centre */
  ZK_AF_NOTCH = 10,            /* notch */
  ZK_AF_PEAKING = 11,          /* peaking */
  ZK_AF_FILTER_LOWSHELF = 12,  /* low shelf of stages */
  ZK_AF_FILTER_HIGHSHELF = 13, /* high shelf of stages */
  ZK_AF_EQ6 = 14,              /* 6-band equaliser */
  ZK_AF_EQ10 = 15,             /* 10-band equaliser */
  ZK_AF_EQ21 = 16,             /* 21-band equaliser */
  ZK_AF_STEREO = 17,           /* stereo enhance */
  ZK_AF_DELAY = 18,            /* delay */
  ZK_AF_CHORUS = 19,           /* chorus */
  ZK_AF_PITCH = 20,            /* pitch shift per channel */
  ZK_AF_PAN = 21,              /* panner */
  ZK_AF_DISTORTION = 22,       /* distortion */
  ZK_AF_PHASER = 23,           /* phaser */
  ZK_AF_AMPLIFY = 24,          /* amplify */
  ZK_AF_REVERB = 25,           /* reverb */
  ZK_AF_COUNT = 26             /* how many numbers this header names */
};

/* Creates effect number `effect` (a ZK_AF_* value) and initialises it with
 * `params`. Effects ZK_AF_SHELF_LOWPASS to ZK_AF_HIGHSHELF (0 to 3) need one
 * zk_af_update before their first zk_af_process (until then they output
 * silence).
 * Returns: an effect handle.
 * Fails:   null for a number outside 0 to 25, a number this build does not
 *          provide, a null `params` or a failed allocation.
 * Owns:    the caller releases the handle with zk_af_close.
 * Threads: per handle. */
ZK_API zk_effect *zk_af_init(int32_t effect, float *params);

/* Hands the effect a new parameter block; running state (filter memories,
 * delay lines, phases) is kept.
 * Returns: nothing.
 * Fails:   does nothing for a null handle or block.
 * Threads: per handle. */
ZK_API void zk_af_update(zk_effect *handle, float *params);

/* Runs the effect over `count` floats of `in`, writing `count` floats to
 * `out` (distinct arrays). Only whole frames are processed: an odd count
 * leaves the last float of `out` alone, a negative count is an empty block.
 * Effects 0 and 1 may overwrite `in` with an intermediate result. Allocates
 * nothing.
 * Returns: nothing.
 * Fails:   does nothing for a null handle (or null arrays with a positive
 *          count).
 * Threads: per handle. */
ZK_API void zk_af_process(zk_effect *handle, float *in, float *out, int32_t count);

/* Destroys an effect and every buffer it owns (the same routine as
 * zk_free_tracker). Accepts null.
 * Returns: nothing.
 * Fails:   never.
 * Threads: per handle. */
ZK_API void zk_af_close(zk_effect *handle);

/* The number of stereo frames by which the effect's output lags its input
 * for the parameters in force: a host lining tracks up shifts this effect's
 * output earlier by that much. The pitch shifters lag by one frame of their
 * vocoder (ZK_AF_PITCH: its frame size N; ZK_AF_PITCH_RAW, which walks the
 * interleaved floats as one signal: 1024 floats, 512 frames); every other
 * effect reports 0, delays that are part of the sound (echo taps, pre-delay,
 * chorus voices) included.
 * Returns: the latency in frames.
 * Fails:   -1 for a null handle.
 * Threads: per handle. */
ZK_API int32_t zk_af_latency(zk_effect *handle);

/* How many effect numbers zk_af_init knows: 26 (numbers 0 to 25).
 * Returns: 26.
 * Fails:   never.
 * Threads: any. */
ZK_API int32_t zk_af_count(void);

/* A description of effect number `effect` as NUL-terminated UTF-8 JSON text.
 * One object:
 *   {"number": 24, "id": "amplify", "name": "Amplify", "summary": "...",
 *    "params": [{"index": 0, "id": "rate", "name": "Sample rate",
 *      "unit": "Hz", "min": 8000, "max": 192000, "default": 48000,
 *      "scale": "linear", "integer": false, "update": true,
 *      "role": "sample_rate", "at_most_half_rate": false}, ...]}
 * with one entry per float of the parameter block, in order. "unit" is one
 * of "Hz", "dB", "ms", "ratio" (a linear factor or a 0-to-1 amount), "pan"
 * (-1 left to 1 right), "index" (a choice) and "count"; "scale" is "linear"
 * or "log" (for sliders); "integer" marks values the effect truncates;
 * "update" is false for values only zk_af_init takes (a later block's value
 * is ignored or only partly used); "role" is "value", "sample_rate" (put the
 * sample rate in Hz here), "set_by_effect" (the effect writes it; its input
 * value is ignored) or "unused" (no effect for this effect number); with
 * "at_most_half_rate" the value may also not exceed half the sample rate.
 * Optional: "above": the id of an element of the same block this value must
 * stay above; "choices": [{"value": 0, "name": "..."}, ...] for elements
 * that select a setting. The defaults form a block zk_af_init accepts.
 * Returns: the text.
 * Fails:   null for a number outside 0 to zk_af_count() - 1.
 * Owns:    the text is static, the library's: never freed, valid and
 *          unchanged for the life of the process.
 * Threads: any. */
ZK_API const char *zk_af_describe(int32_t effect);

/* ---- end of audio effects ---- */

/* ==== CPU pixel effects ================================================== */

/* The sort keys of zk_cpu_eft_pixelsort's `mode`. */
enum zk_sort_mode {
  ZK_SORT_BRIGHTNESS = 0,
  ZK_SORT_HUE = 1,
  ZK_SORT_SATURATION = 2,
  ZK_SORT_LARGEST_CHANNEL = 3,
  ZK_SORT_SMALLEST_CHANNEL = 4
};

/* Pixel-sorts an RGBA image (`width` x `height` pixels, 4 bytes each, rows
 * packed) in place: in each row, spans of pixels are reordered by the key
 * `mode` (a ZK_SORT_* value; any other value sorts nothing and only reverses
 * when `reverse` is set). A pixel qualifies when its alpha is above 0.001
 * and its key is at least `threshold`. With `randomSpans` zero the spans are
 * the maximal runs of qualifying pixels; otherwise a span starts at each
 * qualifying pixel met and reaches 1 to 100 pixels plus 1% of the width
 * further (the pixel after it is skipped). Each span is sorted with chance
 * `probability` (0..1), ascending or, with `reverse`, descending. Alpha bytes
 * are never rewritten. Rows run on a bounded pool of worker threads (the
 * calling thread included). Draws are random (fresh seeds per call).
 * Returns: nothing; reports nothing.
 * Fails:   does nothing for a null image or a dimension <= 0.
 * Threads: any; the call returns when all rows are done, and the image must
 *          not be touched meanwhile. */
ZK_API void zk_cpu_eft_pixelsort(uint8_t *pixels, int32_t width, int32_t height, int32_t mode,
                                 float threshold, float probability, uint8_t randomSpans,
                                 uint8_t reverse);

/* Selects the pixels of a float image (`width` x `height` pixels, 4 floats
 * each, rows packed) whose mask value is at least `threshold` (NaN never
 * is): the brightness (c0 + c1 + c2) / 3 when `useBrightness` is nonzero,
 * else channel 3. Writes the k-th selected pixel's normalised coordinates,
 * in scan order, into floats 4k (x = column / (width - 1)) and 4k + 1
 * (y = row / (height - 1)) of the same buffer; a single column or row gives 0
 * on that axis. Everything else keeps the image's values.
 * Returns: the number of points.
 * Fails:   0 (buffer untouched) for a null buffer, a dimension <= 0 or when
 *          memory runs out.
 * Threads: any; runs on the calling thread. */
ZK_API int32_t zk_cpu_eft_pixelmask(float *pixels, int32_t width, int32_t height,
                                    uint32_t useBrightness, float threshold);

/* ---- end of cpu pixel effects ---- */

/* ==== Region tracking ==================================================== */

/* The motion modes of zk_track. */
enum zk_track_mode {
  ZK_TRACK_TRANSLATION = 0, /* coarse-to-fine translation (any other value too) */
  ZK_TRACK_RIGID = 1,       /* translation and rotation */
  ZK_TRACK_SIMILARITY = 2,  /* translation, rotation and scale */
  ZK_TRACK_SCALE = 3        /* translation and scale, no rotation */
};

/* Creates a tracker for frames of width x height pixels. iteration_limit caps
 * each minimisation (below 1: every minimisation fails); a track succeeds only
 * when its correlation with the reference exceeds min_correlation. The frame
 * images are allocated here, once; the stored reference starts black. A
 * zk_track call splits its work over the worker pool (the frame conversions,
 * the halvings, the sampling of the region) and blurs only the part of each
 * frame around the region that its iterations read. Results are the same for
 * every worker count.
 * Returns: a tracker handle.
 * Fails:   null (logged at ZK_LOG_ERROR) for a negative size, a frame over
 *          2^31 - 1 bytes, or out of memory.
 * Owns:    the caller releases the handle with zk_free_tracker.
 * Threads: per handle. */
ZK_API zk_tracker *zk_init_tracker(int32_t width, int32_t height, int32_t iteration_limit,
                                   double min_correlation);

/* Stores the reference frame: width x height pixels of 3 bytes, rows packed
 * (copied; the caller keeps its buffer). It stays the reference until the
 * next call.
 * Returns: nothing.
 * Fails:   null arguments are logged and ignored.
 * Threads: per handle. */
ZK_API void zk_begin_track(zk_tracker *handle, const uint8_t *frame);

/* Estimates how the masked region moved from the reference to `frame` (same
 * layout as the reference). mask_frame has width x height pixels of 4 bytes;
 * a first byte of 128 or more marks a region pixel. Results are in
 * full-frame pixels, x to the right and y down, about the centre
 * (width / 2, height / 2):
 *   ZK_TRACK_RIGID: dx, dy translation, aux_a rotation in radians, aux_b
 *     untouched;
 *   ZK_TRACK_SIMILARITY: aux_a = s cos(theta) - 1, aux_b = s sin(theta);
 *   ZK_TRACK_SCALE: aux_a = s - 1, aux_b = 0;
 *   other (ZK_TRACK_TRANSLATION): coarse-to-fine translation; aux_a = 0,
 *     aux_b = 1 always written.
 * A failed minimisation falls back to a whole-pixel search, which may write
 * dx, dy. The values behind the pointers are never a starting guess. Logs the
 * minimisations' outcome at ZK_LOG_INFO.
 * Returns: 1.
 * Fails:   0; then the outputs hold the starting values of the translation
 *          mode, the search's offsets, or the caller's values. Null arguments
 *          and out of memory return 0 with a ZK_LOG_ERROR line.
 * Threads: per handle. */
ZK_API int32_t zk_track(zk_tracker *handle, const uint8_t *frame, const uint8_t *mask_frame,
                        int32_t mode, float *dx, float *dy, float *aux_a, float *aux_b);

/* Follows a planar region seen in perspective (a screen, a sign, a wall):
 * refines the full 8-parameter homography that maps the reference frame's
 * pixels (x to the right, y down, (0, 0) the first pixel's centre) to
 * `frame`'s. inout_homography is a row-major 3x3 matrix of 9 doubles, x' =
 * (h0 x + h1 y + h2) / (h6 x + h7 y + h8) and y' = (h3 x + h4 y + h5) / (the
 * same): on entry the starting estimate (the identity for a frame like the
 * reference, the previous frame's result when following a clip), on success
 * the result scaled so that element 8 is 1. frame and mask_frame have the
 * layouts of zk_track and the region is the mask's pixels with a first byte
 * of 128 or more, in the reference frame. The minimisation runs coarse to
 * fine over three halvings of the frames and reads the frame only within a
 * search window: the box around where the starting matrix puts the region,
 * widened on every side by half of its larger side (at least 16 px). The
 * brightness may change by a gain and an offset. Like every buffer handed to
 * the handle, frame and mask_frame must have the handle's size (width x
 * height pixels of 3 and 4 bytes); the library cannot check it.
 * Steady-state calls allocate nothing.
 * Returns: 1 when the estimate converged with a correlation above
 *          min_correlation.
 * Fails:   0, and the matrix is left unchanged: not converged (ZK_LOG_INFO
 *          lines say why, per pyramid level), or, with a ZK_LOG_ERROR line,
 *          a starting matrix with an element that is not finite, a zero
 *          element 8, or a region that it folds or maps to infinity, a mask
 *          of fewer than 4 region pixels, null arguments, out of memory.
 * Threads: per handle. */
ZK_API int32_t zk_track_perspective(zk_tracker *handle, const uint8_t *frame,
                                    const uint8_t *mask_frame, double *inout_homography);

/* How far the last zk_track or zk_track_perspective call on the handle can
 * be trusted: the zero-mean normalised cross-correlation, over the region's
 * pixels, between the reference frame's grey values (the mean of the three
 * bytes, unblurred) and the call's frame read (bilinear) where the call's
 * result puts them; a pixel put outside the frame counts as black. For
 * zk_track the result is the motion its outputs describe when it returns,
 * whatever it returned (modes as above, about the frame centre); for
 * zk_track_perspective the matrix it left. From -1 to 1: near 1 the region
 * found looks like the reference region. Computed on the first call after a
 * track and remembered; zk_begin_track does not change it.
 * Returns: the correlation; 0 when the frame is one grey value there.
 * Fails:   NaN before any call, after a call that stopped on bad arguments,
 *          or when the reference region has one grey value throughout; a
 *          null handle returns NaN with a ZK_LOG_ERROR line.
 * Threads: per handle. */
ZK_API float zk_track_confidence(zk_tracker *handle);

/* Destroys a tracker and its images (the same routine as zk_af_close).
 * Accepts null.
 * Returns: nothing.
 * Fails:   never.
 * Threads: per handle. */
ZK_API void zk_free_tracker(zk_tracker *handle);

/* ---- end of region tracking ---- */

/* ==== Optical flow ======================================================= */

/* Dense optical flow between two frames of packed 8-bit RGB (3 bytes per
 * pixel, rows unpadded, top row first), computed coarse to fine with a robust
 * (Charbonnier) variational method. The flow carries image1 onto image2: the
 * pixel at (x, y) of image1 is found at (x + u, y + v) in image2, in pixels of
 * the flow's grid, x to the right and y downward.
 *
 * The flow buffer: floats, two per flow pixel in column-major pixel order:
 * for column x and row y of a W x H flow, float 2 * (x * H + y) is u and the
 * next one v. The flow calls are stateless, log nothing, and may run on
 * several threads at once on different buffers. Every pass of the solver is
 * split by rows over the worker pool, and the relaxation sweeps run as a
 * pipeline of groups of sweeps that keeps their Gauss-Seidel order, so the
 * field is the same bits for every worker count (zk_set_worker_threads).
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
 * zk_compute_of_progress and zk_compute_of_warm spell the same parameters
 * in snake_case (use_color, min_width, outer_iterations, ...).
 *
 * The flow calls fail with null for null frames, non-positive sizes, frames
 * too large to index (5 x width x height above 2^31 - 1), a minWidth that is
 * not positive or not below the flow's width, or when memory runs out. */

/* Flow at flowWidth x flowHeight: both srcWidth x srcHeight frames are
 * bilinearly resampled to that size (an exact copy when the sizes are
 * equal) and the flow is computed at it.
 * Returns: a flow buffer of 2 x flowWidth x flowHeight floats.
 * Fails:   null, as above.
 * Owns:    the caller releases the buffer with zk_free_of.
 * Threads: any. */
ZK_API float *zk_compute_of(int32_t srcWidth, int32_t srcHeight, int32_t flowWidth,
                            int32_t flowHeight, const uint8_t *image1, const uint8_t *image2,
                            uint8_t useColor, float alpha, float ratio, int32_t minWidth,
                            int32_t outerIterations, int32_t innerIterations, int32_t sorIterations,
                            float epsilon);

/* Told by zk_compute_of_progress and zk_compute_flow_progress about each
 * pyramid level just before it is solved, coarsest first: `level` counts
 * down from level_count - 1 to 0, the level at the flow's own size, and
 * width x height is that level's size. zk_compute_of_progress (and
 * ZK_FLOW_EXACT) asks it again, with the same values, after every pass of
 * the level (a warp, the data terms, a round of relaxation sweeps, ...), so
 * that a stop takes effect within one pass: a host following the levels
 * compares `level` with the last one it saw. Returns 0 to go on, non-zero to
 * stop the call, which then returns null with the reason "cancelled" (the
 * callback is not asked again). Runs on the calling thread; it must not call
 * the optical-flow functions. */
typedef int32_t (*zk_flow_level_callback)(void *user, int32_t level, int32_t level_count,
                                          int32_t width, int32_t height);

/* zk_compute_of, calling `callback` (may be null) with `user` before each
 * pyramid level and after each of its passes: the same flow, a way to show
 * the progress of a long run, and to stop it (the callback's non-zero
 * answer).
 * Returns: the flow buffer of zk_compute_of.
 * Fails:   null where zk_compute_of fails, and with the reason "cancelled"
 *          when the callback asked to stop.
 * Owns:    the caller releases the buffer with zk_free_of.
 * Threads: any; the callback runs on the calling thread. */
ZK_API float *zk_compute_of_progress(int32_t src_width, int32_t src_height, int32_t flow_width,
                                     int32_t flow_height, const uint8_t *image1,
                                     const uint8_t *image2, uint8_t use_color, float alpha,
                                     float ratio, int32_t min_width, int32_t outer_iterations,
                                     int32_t inner_iterations, int32_t sor_iterations,
                                     float epsilon, zk_flow_level_callback callback, void *user);

/* Flow at the frames' own width x height, with epsilon fixed at 0.001: on
 * intensities in [0, 1] that keeps the Charbonnier penalty close to L1
 * (robust to occlusions and outliers) while its weights stay finite on flat
 * regions.
 * Returns: with wideBuffer non-zero a buffer of 4 x width x height floats, the
 *          flow in the first half and zeros in the second; with zero
 *          2 x width x height.
 * Fails:   null, as above.
 * Owns:    the caller releases the buffer with zk_free_of.
 * Threads: any. */
ZK_API float *zk_compute_of2(int32_t width, int32_t height, const uint8_t *image1,
                             const uint8_t *image2, uint8_t useColor, float alpha, float ratio,
                             int32_t minWidth, int32_t outerIterations, int32_t innerIterations,
                             int32_t sorIterations, uint8_t wideBuffer);

/* zk_compute_of started from a known field instead of from zero: the flow of
 * the previous frame pair of a clip, say, since motion changes little from
 * one pair to the next. `initial_flow` holds 2 x flow_width x flow_height
 * floats in the flow buffer's layout and units (values that are not finite
 * count as 0); it is read during the call only. The coarse-to-fine scheme
 * starts at pyramid level `start_level` (0 the finest; a level above the top
 * means the top) with the initial field resampled to that level and scaled
 * to its pixels, and skips the coarser levels. Each level k runs
 * outer_iterations + k and sor_iterations + 3k as in zk_compute_of.
 * The levels kept must take up the change between the two fields: about one
 * pixel of the start level, ratio^-start_level pixels of the flow's grid
 * (1.33 for ratio 0.75 and start_level 1, 1.8 for 2, 2.4 for 3), and more
 * near the edges of objects that move, which the previous field shows where
 * they were. Across a cut, or where the motion changes by more than that, the
 * skipped levels are missing and the result is worse than a cold start;
 * start from zero there (zk_compute_of).
 * Returns: the flow buffer of zk_compute_of.
 * Fails:   null as zk_compute_of, and also for a null initial_flow or a
 *          negative start_level.
 * Owns:    the caller releases the buffer with zk_free_of.
 * Threads: any. */
ZK_API float *zk_compute_of_warm(int32_t src_width, int32_t src_height, int32_t flow_width,
                                 int32_t flow_height, const uint8_t *image1, const uint8_t *image2,
                                 uint8_t use_color, float alpha, float ratio, int32_t min_width,
                                 int32_t outer_iterations, int32_t inner_iterations,
                                 int32_t sor_iterations, float epsilon, const float *initial_flow,
                                 int32_t start_level);

/* The solvers of zk_compute_flow, from the most exact to the fastest. */
enum zk_flow_preset {
  ZK_FLOW_EXACT = 0,    /* zk_compute_of's solver with its suggested settings */
  ZK_FLOW_QUALITY = 1,  /* variational, coarse to fine, in single precision */
  ZK_FLOW_FAST = 2,     /* dense inverse search with variational refinement */
  ZK_FLOW_ULTRAFAST = 3 /* dense inverse search, coarser and shorter */
};

/* Flow from image1 to image2 (packed RGB frames of src_width x src_height)
 * at flow_width x flow_height by one of the presets, in the flow buffer's
 * layout and units, so that zk_flow_consistency and zk_interpolate_frame take
 * it as they take zk_compute_of's.
 *
 * ZK_FLOW_EXACT is zk_compute_of in colour with alpha 0.012, ratio 0.75,
 * min_width 20 (the flow's width - 1 for a flow narrower than 21 columns),
 * 7 outer and 1 inner iterations, 30 relaxation sweeps and epsilon 0.001:
 * the same bits. The other presets solve on the frames' grey levels
 * ((r + g + b) / 3), which the frames' size is brought to the flow's with a
 * filter that averages the pixels a flow pixel stands for:
 * ZK_FLOW_QUALITY minimises a robust variational energy (brightness and its
 * gradient normalised by the gradient's size, and the flow's smoothness)
 * coarse to fine over a pyramid of halved levels; ZK_FLOW_FAST and
 * ZK_FLOW_ULTRAFAST run dense inverse search (each patch of a grid matched
 * by inverse compositional Gauss-Newton, the patches' motions blended into a
 * dense field weighted by how well each explains a pixel, then a short
 * variational refinement) over the pyramid, ULTRAFAST stopping at a coarser
 * level. Every preset gives the same bits for any worker count.
 *
 * `initial_flow` (may be null) is a flow buffer of flow_width x
 * flow_height in the result's layout and units to start from, such as the
 * previous pair's flow of a clip (values that are not finite count as 0); it
 * is read during the call only. With it the coarsest levels are skipped and
 * the solve starts from the field averaged down to pyramid level 2 (a
 * quarter of the flow's size; ZK_FLOW_EXACT: zk_compute_of_warm's level 2),
 * so it must be within about 4 pixels of the flow sought; across a cut start
 * from null.
 * Returns: a flow buffer of 2 x flow_width x flow_height floats.
 * Fails:   null for null frames, non-positive sizes, sizes too large to index
 *          (5 x width x height above 2^31 - 1), an unknown preset, a flow
 *          one column wide for ZK_FLOW_EXACT (its pyramid needs 2), or when
 *          memory runs out.
 * Owns:    the caller releases the buffer with zk_free_of.
 * Threads: any. */
ZK_API float *zk_compute_flow(int32_t src_width, int32_t src_height, int32_t flow_width,
                              int32_t flow_height, const uint8_t *image1, const uint8_t *image2,
                              int32_t preset, const float *initial_flow);

/* zk_compute_flow, calling `callback` (may be null) with `user` before each
 * pyramid level it solves, as zk_compute_of_progress does; non-zero from the
 * callback stops the call.
 * Returns: the flow buffer of zk_compute_flow.
 * Fails:   null where zk_compute_flow fails, and with "cancelled" when the
 *          callback stops the call.
 * Owns:    the caller releases the buffer with zk_free_of.
 * Threads: any; the callback runs on the calling thread. */
ZK_API float *zk_compute_flow_progress(int32_t src_width, int32_t src_height, int32_t flow_width,
                                       int32_t flow_height, const uint8_t *image1,
                                       const uint8_t *image2, int32_t preset,
                                       const float *initial_flow, zk_flow_level_callback callback,
                                       void *user);

/* Releases a buffer returned by zk_compute_of, zk_compute_of_progress,
 * zk_compute_of2, zk_compute_of_warm, zk_compute_flow,
 * zk_compute_flow_progress or zk_flow_consistency. Accepts null.
 * Returns: nothing.
 * Fails:   never.
 * Threads: any. */
ZK_API void zk_free_of(float *buffer);

/* Forward-backward consistency of two width x height flow buffers: `forward`
 * from frame A to frame B, `backward` from B to A. For each pixel p the
 * result holds |f(p) + b(p + f(p))| in pixels of the flow's grid, b sampled
 * bilinearly: near 0 where both frames see the pixel and the flows agree,
 * large where p is hidden in B (the backward flow there is that of what
 * covers it) or a flow is wrong, and +infinity where p + f(p) leaves the
 * frame (or a value is not finite). Columns run over the library's worker
 * threads; the result does not depend on their number.
 * Returns: width x height floats in the flows' column-major pixel order
 *          (float x * height + y for column x, row y).
 * Fails:   null for null fields, non-positive sizes, fields too large to
 *          index (as zk_compute_of) or when memory runs out.
 * Owns:    the caller releases the buffer with zk_free_of.
 * Threads: any. */
ZK_API float *zk_flow_consistency(int32_t width, int32_t height, const float *forward,
                                  const float *backward);

/* The packed RGB picture at time t between two width x height frames
 * (`frame0` at t = 0, `frame1` at t = 1, 3 bytes per pixel, rows unpadded),
 * written to `out` (width x height x 3 bytes, not overlapping the inputs).
 * `flow01` (frame0 to frame1) and `flow10` (frame1 to frame0) are flow
 * buffers of flow_width x flow_height, for example from zk_compute_of at a
 * reduced size; width and height must be whole multiples of flow_width and
 * flow_height, and the fields are scaled up by those factors (flow pixel
 * (i, j) stands for frame pixel ((i + 1) n - 1, (j + 1) m - 1), as
 * zk_compute_of samples the frames).
 *
 * Every output pixel takes the pixel of frame0 that the forward flow carries
 * onto it by time t and the pixel of frame1 that the backward flow carries
 * onto it by then, weighted by closeness in time (1 - t and t) and by their
 * visibility, from the forward-backward error of each (zk_flow_consistency):
 * a pixel hidden in the other frame counts for little. Where one side has no
 * such pixel (the content comes from outside that frame or from behind a
 * moving object) the other side fills the hole alone. t = 0 returns frame0
 * and t = 1 frame1 exactly. Logs nothing. Rows run over the library's worker
 * threads; the picture does not depend on their number.
 * Returns: 1.
 * Fails:   -1 with `out` untouched for null pointers, non-positive or too
 *          large sizes, frame sizes that are not whole multiples of the flow
 *          size, t outside [0, 1] or NaN, or when memory runs out.
 * Threads: any. */
ZK_API int32_t zk_interpolate_frame(int32_t width, int32_t height, int32_t flow_width,
                                    int32_t flow_height, const uint8_t *frame0,
                                    const uint8_t *frame1, const float *flow01, const float *flow10,
                                    float t, uint8_t *out);

/* Runs `iterations` Gauss-Seidel sweeps (rows top to bottom, columns left to
 * right, in single precision) on a flow-increment system the host assembled.
 * `coefficients` holds six floats per pixel o = y * width + x: right-hand side
 * for du, right-hand side for dv, coupling term, diagonal for du, diagonal for
 * dv, smoothness weight (the weight of pixel o links it to its right and lower
 * neighbours). `flow` holds du, dv per pixel (floats 2o and 2o + 1) and is
 * updated in place. Runs on the calling thread.
 * Returns: nothing.
 * Fails:   does nothing for null pointers, non-positive sizes or iterations
 *          below 1.
 * Threads: any; the arrays must not be shared with a concurrent call. */
ZK_API void zk_compute_sor(int32_t width, int32_t height, int32_t iterations, float alpha,
                           const float *coefficients, float *flow);

/* Mean squared difference of the grey levels ((r + g + b) / 3, range 0..255)
 * of two packed RGB frames of width x height: 0 for identical frames, 9 for
 * frames that differ by 3 in every byte. Not a correlation coefficient.
 * Returns: the mean squared difference.
 * Fails:   NaN for null frames or non-positive sizes.
 * Threads: any. */
ZK_API float zk_get_correlation(const uint8_t *image1, const uint8_t *image2, int32_t width,
                                int32_t height);

/* ---- end of optical flow ---- */

/* ==== As-rigid-as-possible deformation =================================== */

/* Calling order of a deformer: init, registration (once), compilation (again
 * whenever the handle set changes), solve (any number of times), free. None of
 * these calls logs; a call made out of that order, with a null handle or with
 * arguments it refuses, does nothing, and so does a call that runs out of
 * memory (then the deformer stays as it was before the call, or, for a
 * registration or compilation, not registered or not compiled). */

/* Creates an empty deformer whose handle rows carry `weight` (a larger weight
 * pins the handles harder against the edges).
 * Returns: a deformer handle.
 * Fails:   null if memory runs out.
 * Owns:    the caller releases the handle with zk_arap_free.
 * Threads: per handle. */
ZK_API zk_deformer *zk_arap_init(float weight);

/* Gives the rest mesh: `vertices` holds three floats per vertex (x, y and a
 * third float that is never read or written), n = vertexFloatCount / 3;
 * `triangles` three vertex indices per triangle, t = triangleIndexCount / 3.
 * The arrays stay the caller's and are not kept. Any mesh is accepted (holes,
 * several pieces, edges in more than two triangles). Cost and memory grow
 * with n^2 (dense matrices).
 * Returns: nothing.
 * Fails:   does nothing (as above) for a second registration, negative
 *          counts, an index outside 0..n-1 and a triangle that repeats a
 *          vertex.
 * Threads: per handle. */
ZK_API void zk_arap_registration(zk_deformer *handle, const float *vertices,
                                 const int32_t *triangles, int32_t vertexFloatCount,
                                 int32_t triangleIndexCount);

/* Fixes the handle vertices (indices into the registered vertices; duplicates
 * count once, any order) and factorises the two systems, at a cost of order
 * n^3.
 * Returns: nothing.
 * Fails:   does nothing before registration and for an index outside the
 *          vertex range (then the previous handle set, if any, stays
 *          compiled).
 * Threads: per handle. */
ZK_API void zk_arap_compilation(zk_deformer *handle, const int32_t *handles, int32_t handleCount);

/* Deforms `vertices` (the caller's array, same layout and count as at
 * registration) in place: on entry the handles' x and y are their target
 * positions, on return every vertex's x and y hold the deformed shape; the
 * third float of each vertex is left as passed. `rotationBlend` 1 lets the
 * edges follow the fitted rotations, 0 keeps their rest orientation, values
 * between blend. `triangles` is the registered mesh (its edges were recorded
 * at registration and are reused; only triangleIndexCount is checked). With
 * fewer than two distinct handles the array is left untouched.
 * Returns: nothing.
 * Fails:   leaves the array untouched before compilation, when the counts
 *          differ from the registered mesh, or when the handle set differs
 *          from the compiled one.
 * Threads: per handle. */
ZK_API void zk_arap_solve(zk_deformer *handle, float *vertices, const int32_t *triangles,
                          int32_t vertexFloatCount, int32_t triangleIndexCount,
                          const int32_t *handles, int32_t handleCount, float rotationBlend);

/* Releases the deformer and everything it owns. Accepts null.
 * Returns: nothing.
 * Fails:   never.
 * Threads: per handle. */
ZK_API void zk_arap_free(zk_deformer *handle);

/* ---- end of as-rigid-as-possible deformation ---- */

/* ==== Mask tracing ======================================================= */

/* potrace's turn policies, zk_bpath_generate's `turnpolicy`. */
enum zk_turn_policy {
  ZK_TURN_BLACK = 0,
  ZK_TURN_WHITE = 1,
  ZK_TURN_LEFT = 2,
  ZK_TURN_RIGHT = 3,
  ZK_TURN_MINORITY = 4,
  ZK_TURN_MAJORITY = 5,
  ZK_TURN_RANDOM = 6
};

/* The sign of a traced path. */
enum zk_path_sign {
  ZK_PATH_OUTLINE = 43, /* '+' */
  ZK_PATH_HOLE = 45     /* '-' */
};

/* The tag of a traced segment. */
enum zk_segment_tag {
  ZK_SEGMENT_BEZIER = 1, /* c0, c1 control points, c2 the end point */
  ZK_SEGMENT_CORNER = 2  /* c1 the vertex, c2 the end point, c0 repeats the vertex */
};

/* Traces one byte channel of an image into closed outlines with potrace.
 * `image` holds height rows of width * bytesPerPixel bytes, no padding, top
 * row first; pixel (x, y) belongs to the mask when
 * image[(y * width + x) * bytesPerPixel + channel] / 255 (in single precision)
 * is greater than `threshold` (0.5 keeps bytes from 128 up; 1.0 or more keeps
 * none, a negative value all). turdsize, turnpolicy (a ZK_TURN_* value),
 * alphamax, opticurve (0 or 1) and opttolerance are potrace's parameters of
 * the same names. Coordinates are in pixel units, y counting rows from the
 * first row of `image`.
 *
 * The traced-path buffer is little-endian with no padding: int32 pathCount,
 * then per path (potrace's path-list order) int32 segmentCount, int32 area,
 * int32 sign (a ZK_PATH_* value), then per segment int32 tag (a ZK_SEGMENT_*
 * value) and six float64 c0x, c0y, c1x, c1y, c2x, c2y. Each segment starts
 * where the previous ends, the first at the end of the last. Length: 4 + sum
 * over paths of (12 + 52 * segmentCount).
 * Returns: the buffer; its byte length is stored in *outSize.
 * Fails:   null, leaving *outSize untouched and logging nothing, when width
 *          or height is 0 or less, image or outSize is null, bytesPerPixel is
 *          0 or less or channel is outside 0..bytesPerPixel-1; null after
 *          logging "bpath failed! \n" at ZK_LOG_ERROR when the trace fails,
 *          memory runs out or the result would exceed 2^31-1 bytes. Nothing
 *          stays allocated.
 * Owns:    the caller releases the buffer with zk_bpath_free.
 * Threads: any (stateless). */
ZK_API uint8_t *zk_bpath_generate(const uint8_t *image, int32_t width, int32_t height,
                                  int32_t bytesPerPixel, int32_t channel, float threshold,
                                  int32_t *outSize, int32_t turdsize, int32_t turnpolicy,
                                  double alphamax, int32_t opticurve, double opttolerance);

/* Frees a buffer returned by zk_bpath_generate (the same routine as
 * zk_free_cube). Accepts null.
 * Returns: nothing.
 * Fails:   never.
 * Threads: any. */
ZK_API void zk_bpath_free(void *buffer);

/* ---- end of mask tracing ---- */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZK_H */
