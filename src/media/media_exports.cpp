// The media family's exported calls: picture decoding, seeking, whole-track
// audio loading and the information text.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "frame/cancel.h"
#include "frame/guard.h"
#include "media/audio_load.h"
#include "media/audio_read.h"
#include "media/audio_tempo.h"
#include "media/decoder.h"
#include "media/frame_at.h"
#include "media/frame_index.h"
#include "media/keyframe_seek.h"
#include "media/media_description.h"
#include "media/media_info.h"
#include "media/picture_output.h"
#include "media/stream_selection.h"
#include "zk.h"

namespace {

using Record = zk::media::zk_decoder;

// After a cancelled call the handle starts again as after opening: with
// video, the input is rewound and the picture state reset.
void StartOver(Record *d) {
  // An input without video returns before the rewind, so a cancelled audio load leaves its read
  // position where it stopped; only what `undo` did applies to it.
  if (d->video_stream < 0) return;
  zk::media::RewindInput(d);
  // These four fields describe the place in the input that the rewind has just left, so they must
  // be reset together with it. INT64_MIN is the lowest value a pts can take, so no time stamp
  // compares below it.
  d->last_time = -1.0;
  d->last_pts = -1;
  d->have_picture = false;
  d->handed_out_pts = INT64_MIN;
}

// A long call on the decoder, which zk_cancel stops: `undo` drops what a
// cancelled call leaves half made.
template <typename R, typename Body, typename Undo>
R LongCall(Record *d, R failure, Body &&body, Undo &&undo) {
  // The cleanup runs `undo` first and rewinds after it, so a call's own leftovers are gone before
  // the record is reset. R is deduced from `failure` alone, which is why callers cast: a bare
  // nullptr would make R std::nullptr_t instead of the pointer type that the body returns.
  return zk::RunCancellable(&d->cancel, failure, std::forward<Body>(body), [&] {
    undo();
    StartOver(d);
  });
}

// The frame of the picture calls: the time out-parameter may be null and
// reads -1 until a picture is delivered; a null handle or an input without
// video is refused with a message naming the call. A call that delivers
// nothing without a reason of its own gets `why_none` (printf with `time`).
// `cancellable` calls are long calls (zk_cancel).
template <typename Body>
uint8_t *PictureCall(const char *name, void *handle, double *out_time, bool cancellable,
                     const char *why_none, double time, Body &&body) {
  // The local gives the body somewhere to write when the caller passes no time, so the code below
  // never tests for null. The -1 is stored before the guard is entered and therefore also holds
  // when the handle is refused.
  double ignored = 0.0;
  double *time_out = out_time != nullptr ? out_time : &ignored;
  *time_out = -1.0;
  return zk::Guarded<uint8_t *>(name, nullptr, [&]() -> uint8_t * {
    // Both refusals come before anything touches the picture state, so a refused call leaves a
    // picture delivered earlier as it was.
    auto *d = static_cast<Record *>(handle);
    ZK_FAIL_IF(d == nullptr, nullptr, AV_LOG_ERROR, "%s: null handle\n", name);
    ZK_FAIL_IF(d->video_stream < 0, nullptr, AV_LOG_ERROR, "%s: the input has no video stream\n",
               name);
    // The picture left readable across a change of output goes now.
    zk::media::ReleaseRetiredPicture(d);
    auto run = [&]() -> uint8_t * {
      // A null picture can mean the end of input or an error the body has already reported. The
      // general reason is added only in the second check's absence of a report, so it never
      // replaces a more exact one. Texts without a conversion simply ignore the `time` argument,
      // as printf allows.
      uint8_t *picture = body(d, time_out);
      ZK_FAIL_IF(picture == nullptr && !zk::FailureReported(), nullptr, zk::kNoLog, why_none, time);
      return picture;
    };
    // The body may have written a time before the cancel took effect, so the undo puts back -1 and
    // the time agrees with the null result. Calls that are not cancellable run directly and skip
    // both this undo and StartOver.
    uint8_t *picture =
        cancellable ? LongCall(d, static_cast<uint8_t *>(nullptr), run, [&] { *time_out = -1.0; })
                    : run();
    // This is also reached with a null picture, after a cancelled call as well as after a failed
    // one, so NoteDelivered has to keep accepting null.
    zk::media::NoteDelivered(d, picture);
    return picture;
  });
}

// The decoder behind a handle the quiet calls take; null, with the reason,
// for a null handle.
const Record *RecordOf(const void *handle) {
  // Each caller turns the null into its own neutral result: 1.0 for the two percentages, NaN for
  // the start offset and null for the information text.
  ZK_FAIL_IF(handle == nullptr, nullptr, zk::kNoLog, "null handle");
  return static_cast<const Record *>(handle);
}

}  // namespace

extern "C" {

ZK_API void *zk_init_decoder(const char *path, float scale, int32_t *out_width, int32_t *out_height,
                             float *out_duration, int32_t *out_video_stream,
                             int32_t *out_audio_stream, int32_t *out_rotation,
                             float *out_frame_rate, float *out_kbps, int32_t *out_pixel_format) {
  return zk::Guarded<void *>("zk_init_decoder", nullptr, [&]() -> void * {
    // Unlike the optional outputs of the other calls, all of these are required. They are checked
    // before the input is opened, so a refusal has nothing to close.
    ZK_FAIL_IF(!out_width || !out_height || !out_duration || !out_video_stream ||
                   !out_audio_stream || !out_rotation || !out_frame_rate || !out_kbps ||
                   !out_pixel_format,
               nullptr, AV_LOG_ERROR, "zk_init_decoder: an out-parameter is null\n");
    Record *d = zk::media::OpenDecoder(path, scale, out_width, out_height, out_duration,
                                       out_video_stream, out_audio_stream, out_rotation,
                                       out_frame_rate, out_kbps, out_pixel_format);
    // The record's own address is the key, the same pointer the caller receives as its handle. The
    // registration points into the record, so it must end before the record does; zk_free_decoder
    // sees to that.
    if (d != nullptr) zk::RegisterCancellable(d, &d->cancel);
    return d;
  });
}

ZK_API uint8_t *zk_next_frame(void *handle, double time, uint8_t no_reuse, double *out_time) {
  // A negative time asks for the next frame in order, while 0 already counts as a time. Asking for
  // 2.5 past the end gives "no frame at or after 2.500000 s: the input ends before it".
  return PictureCall("zk_next_frame", handle, out_time, false,
                     time < 0 ? "no next frame: the input has ended"
                              : "no frame at or after %.6f s: the input ends before it",
                     time, [&](Record *d, double *time_out) {
                       return zk::media::NextFrame(d, time, no_reuse, time_out);
                     });
}

// A cancelled seek does not return to the position held before it: StartOver rewinds the input, so
// the caller has to seek again.
ZK_API uint8_t *zk_seek_to(void *handle, double time, double *out_time) {
  return PictureCall(
      "zk_seek_to", handle, out_time, true, "no frame at or after %.6f s: the input ends before it",
      time, [&](Record *d, double *time_out) { return zk::media::SeekTo(d, time, time_out); });
}

ZK_API uint8_t *zk_seek_keyframe(void *handle, double time, double *out_time) {
  return PictureCall(
      "zk_seek_keyframe", handle, out_time, true,
      "no key frame at or before %.6f s could be decoded", time,
      [&](Record *d, double *time_out) { return zk::media::SeekKeyframe(d, time, time_out); });
}

ZK_API int32_t zk_build_index(void *handle) {
  return zk::Guarded<int32_t>("zk_build_index", -1, [&]() -> int32_t {
    ZK_FAIL_IF(handle == nullptr, -1, AV_LOG_ERROR, "zk_build_index: null handle\n");
    auto *d = static_cast<Record *>(handle);
    // A cancelled build drops the partial index, so later calls cannot mistake it for a complete
    // one. The progress is atomic because zk_index_percentage is called from another thread;
    // relaxed order is enough for a bare number, but reading it makes no other index data visible
    // to that thread.
    return LongCall(
        d, -1, [&] { return zk::media::BuildIndex(d); },
        [&] {
          zk::media::FreeFrameIndex(d);
          d->index_progress.store(0.0f, std::memory_order_relaxed);
        });
  });
}

// Called from a watching thread while a build runs: logs nothing.
ZK_API float zk_index_percentage(void *handle) {
  // A null handle and a failure inside the guard both give 1.0, so a thread that waits for 1.0
  // stops waiting. The value alone therefore does not prove that an index exists.
  return zk::QuietGuarded<float>("zk_index_percentage", 1.0f, [&]() -> float {
    const Record *d = RecordOf(handle);
    return d != nullptr ? zk::media::IndexProgress(d) : 1.0f;
  });
}

ZK_API int32_t zk_index_entry(void *handle, int32_t frame, double *out_time, uint8_t *out_key) {
  // Both outputs are optional and get their defaults before the guard, so a refused call still
  // leaves time -1 and key 0 behind.
  double ignored_time = 0.0;
  uint8_t ignored_key = 0;
  double *time_out = out_time != nullptr ? out_time : &ignored_time;
  uint8_t *key_out = out_key != nullptr ? out_key : &ignored_key;
  *time_out = -1.0;
  *key_out = 0;
  // Failure is 0 here, not the -1 that zk_build_index returns.
  return zk::Guarded<int32_t>("zk_index_entry", 0, [&]() -> int32_t {
    ZK_FAIL_IF(handle == nullptr, 0, AV_LOG_ERROR, "zk_index_entry: null handle\n");
    return zk::media::IndexEntryOf(static_cast<const Record *>(handle), frame, time_out, key_out);
  });
}

ZK_API uint8_t *zk_frame_at(void *handle, int32_t frame, double *out_time) {
  // The frame number takes the place of the time in the failure text. A double holds every int32_t
  // exactly, so even 2147483647 prints unchanged with "%.0f".
  return PictureCall("zk_frame_at", handle, out_time, true, "no picture for frame %.0f",
                     static_cast<double>(frame), [&](Record *d, double *time_out) {
                       return zk::media::FrameAt(d, frame, time_out);
                     });
}

ZK_API void zk_free_decoder(void *handle) {
  zk::GuardedVoid("zk_free_decoder", [&] {
    // The registration goes first because it refers to the record's cancel member; released in the
    // other order, it would point into freed memory for a moment in which another thread could use
    // it.
    zk::ForgetCancellable(handle);
    zk::media::ReleaseDecoder(static_cast<Record *>(handle));
  });
}

ZK_API float *zk_load_audio(void *handle, int32_t *out_bytes, int32_t sample_rate,
                            int32_t channel_count) {
  int32_t ignored = 0;
  int32_t *bytes = out_bytes != nullptr ? out_bytes : &ignored;
  *bytes = 0;
  return zk::Guarded<float *>("zk_load_audio", nullptr, [&]() -> float * {
    auto *d = static_cast<Record *>(handle);
    ZK_FAIL_IF(d == nullptr, nullptr, AV_LOG_ERROR, "zk_load_audio: null handle\n");
    // The undo frees the samples through the record, which owns them; the returned pointer is not
    // one for the caller to free. LoadAudio may have set the size already, so it goes back to 0 to
    // match the null result.
    return LongCall(
        d, static_cast<float *>(nullptr),
        [&] { return zk::media::LoadAudio(d, bytes, sample_rate, channel_count); },
        [&] {
          // A cancelled load keeps no samples.
          zk::media::FreeAudioData(d);
          d->audio_progress.store(0.0f, std::memory_order_relaxed);
          *bytes = 0;
        });
  });
}

// Called from a watching thread while a load runs: logs nothing.
ZK_API float zk_audio_loaded_percentage(void *handle) {
  return zk::QuietGuarded<float>("zk_audio_loaded_percentage", 1.0f, [&]() -> float {
    const Record *d = RecordOf(handle);
    return d != nullptr ? zk::media::LoadedFraction(d) : 1.0f;
  });
}

ZK_API double zk_audio_start_offset(void *handle) {
  // NaN marks the absence of a track because 0.0 can be a real offset. Callers must test with
  // isnan, since NaN compares unequal even to itself.
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  return zk::QuietGuarded<double>("zk_audio_start_offset", kNone, [&]() -> double {
    // Returning here keeps the "null handle" reason from RecordOf, which the no-track reason below
    // would otherwise hide.
    if (RecordOf(handle) == nullptr) return kNone;
    const double offset = zk::media::AudioStartOffset(static_cast<Record *>(handle));
    ZK_FAIL_IF(std::isnan(offset), kNone, zk::kNoLog,
               "no track held: no load or read yet, the last load failed, or its samples were "
               "released");
    return offset;
  });
}

ZK_API int64_t zk_read_audio(void *handle, double start, float *out, int64_t frames,
                             int32_t sample_rate, int32_t channel_count) {
  return zk::Guarded<int64_t>("zk_read_audio", -1, [&]() -> int64_t {
    auto *d = static_cast<zk::media::zk_decoder *>(handle);
    ZK_FAIL_IF(d == nullptr, -1, AV_LOG_ERROR, "zk_read_audio: null handle\n");
    // This runs outside LongCall, so the freeing and rewinding that follow a cancelled
    // zk_load_audio do not happen at this level.
    return zk::media::ReadAudio(d, start, out, frames, sample_rate, channel_count);
  });
}

ZK_API void zk_free_audio_data(void *handle) {
  zk::GuardedVoid("zk_free_audio_data", [&] {
    if (handle == nullptr) return;
    zk::media::FreeAudioData(static_cast<Record *>(handle));
  });
}

ZK_API char *zk_dump_info(void *handle, const char *path, int32_t audio_only) {
  return zk::QuietGuarded<char *>("zk_dump_info", nullptr, [&]() -> char * {
    const Record *d = RecordOf(handle);
    if (d == nullptr) return nullptr;
    // DumpInfo returns null only when its allocation fails, which is what makes "out of memory"
    // the right reason. The caller releases the text with zk_free_text.
    char *text = zk::media::DumpInfo(d, path, audio_only);
    ZK_FAIL_IF(text == nullptr, nullptr, zk::kNoLog, "out of memory");
    return text;
  });
}

ZK_API int32_t zk_set_output(void *handle, int32_t width, int32_t height, int32_t pixel_format,
                             int32_t filter) {
  return zk::Guarded<int32_t>("zk_set_output", -1, [&]() -> int32_t {
    ZK_FAIL_IF(handle == nullptr, -1, AV_LOG_ERROR, "zk_set_output: null handle\n");
    return zk::media::SetOutput(static_cast<zk::media::zk_decoder *>(handle), width, height,
                                pixel_format, filter);
  });
}

ZK_API int32_t zk_select_streams(void *handle, int32_t video_stream, int32_t audio_stream) {
  return zk::Guarded<int32_t>("zk_select_streams", -1, [&]() -> int32_t {
    ZK_FAIL_IF(handle == nullptr, -1, AV_LOG_ERROR, "zk_select_streams: null handle\n");
    return zk::media::SelectStreams(static_cast<zk::media::zk_decoder *>(handle), video_stream,
                                    audio_stream);
  });
}

ZK_API char *zk_describe_media(const char *path) {
  return zk::Guarded<char *>("zk_describe_media", nullptr,
                             [&]() -> char * { return zk::media::DescribeMedia(path); });
}

// This releases the texts of zk_dump_info and zk_describe_media. Freeing them here uses the same C
// runtime that allocated them, and null does nothing.
ZK_API void zk_free_text(char *text) { std::free(text); }

ZK_API int32_t zk_set_decoder_threads(int32_t count) { return zk::media::SetDecoderThreads(count); }

ZK_API void *zk_tempo_create(int32_t sample_rate, int32_t channels, double factor) {
  return zk::QuietGuarded<void *>("zk_tempo_create", nullptr, [&]() -> void * {
    // release() hands ownership to the caller, who must give the object back through
    // zk_tempo_free.
    return zk::media::Tempo::Create(sample_rate, channels, factor).release();
  });
}

ZK_API int32_t zk_tempo_push(void *tempo, const float *in, int64_t frames) {
  return zk::QuietGuarded<int32_t>("zk_tempo_push", -1, [&]() -> int32_t {
    ZK_FAIL_IF(tempo == nullptr, -1, zk::kNoLog, "null handle");
    // A cast from void* checks nothing, so the handle must be one that zk_tempo_create returned
    // and that has not been freed.
    return static_cast<zk::media::Tempo *>(tempo)->Push(in, frames);
  });
}

ZK_API int64_t zk_tempo_pull(void *tempo, float *out, int64_t capacity) {
  return zk::QuietGuarded<int64_t>("zk_tempo_pull", -1, [&]() -> int64_t {
    ZK_FAIL_IF(tempo == nullptr, -1, zk::kNoLog, "null handle");
    return static_cast<zk::media::Tempo *>(tempo)->Pull(out, capacity);
  });
}

ZK_API void zk_tempo_free(void *tempo) {
  // The cast is needed for the destructor to run, and deleting null does nothing.
  zk::QuietGuardedVoid("zk_tempo_free", [&] { delete static_cast<zk::media::Tempo *>(tempo); });
}

}  // extern "C"
