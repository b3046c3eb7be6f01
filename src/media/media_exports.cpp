// The media family's exported calls: picture decoding, seeking, whole-track
// audio loading and the information text.
#include <cstdlib>
#include <limits>

#include "frame/guard.h"
#include "media/audio_load.h"
#include "media/audio_read.h"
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

// The frame of the two picture calls: the time out-parameter may be null and
// reads -1 until a picture is delivered; a null handle or an input without
// video is refused with a message naming the call.
template <typename Body>
uint8_t *PictureCall(const char *name, void *handle, double *out_time, Body &&body) {
  double ignored = 0.0;
  double *time_out = out_time != nullptr ? out_time : &ignored;
  *time_out = -1.0;
  return zk::Guarded<uint8_t *>(name, nullptr, [&]() -> uint8_t * {
    auto *d = static_cast<zk::media::zk_decoder *>(handle);
    ZK_FAIL_IF(d == nullptr, nullptr, AV_LOG_ERROR, "%s: null handle\n", name);
    ZK_FAIL_IF(d->video_stream < 0, nullptr, AV_LOG_ERROR, "%s: the input has no video stream\n",
               name);
    // The picture left readable across a change of output goes now.
    zk::media::ReleaseRetiredPicture(d);
    uint8_t *picture = body(d, time_out);
    zk::media::NoteDelivered(d, picture);
    return picture;
  });
}

}  // namespace

extern "C" {

ZK_API void *zk_init_decoder(const char *path, float scale, int32_t *out_width, int32_t *out_height,
                             float *out_duration, int32_t *out_video_stream,
                             int32_t *out_audio_stream, int32_t *out_rotation,
                             float *out_frame_rate, float *out_kbps, int32_t *out_pixel_format) {
  return zk::Guarded<void *>("zk_init_decoder", nullptr, [&]() -> void * {
    ZK_FAIL_IF(!out_width || !out_height || !out_duration || !out_video_stream ||
                   !out_audio_stream || !out_rotation || !out_frame_rate || !out_kbps ||
                   !out_pixel_format,
               nullptr, AV_LOG_ERROR, "zk_init_decoder: an out-parameter is null\n");
    return zk::media::OpenDecoder(path, scale, out_width, out_height, out_duration,
                                  out_video_stream, out_audio_stream, out_rotation, out_frame_rate,
                                  out_kbps, out_pixel_format);
  });
}

ZK_API uint8_t *zk_next_frame(void *handle, double time, uint8_t no_reuse, double *out_time) {
  return PictureCall("zk_next_frame", handle, out_time,
                     [&](zk::media::zk_decoder *d, double *time_out) {
                       return zk::media::NextFrame(d, time, no_reuse, time_out);
                     });
}

ZK_API uint8_t *zk_seek_to(void *handle, double time, double *out_time) {
  return PictureCall("zk_seek_to", handle, out_time,
                     [&](zk::media::zk_decoder *d, double *time_out) {
                       return zk::media::SeekTo(d, time, time_out);
                     });
}

ZK_API uint8_t *zk_seek_keyframe(void *handle, double time, double *out_time) {
  return PictureCall("zk_seek_keyframe", handle, out_time,
                     [&](zk::media::zk_decoder *d, double *time_out) {
                       return zk::media::SeekKeyframe(d, time, time_out);
                     });
}

ZK_API int32_t zk_build_index(void *handle) {
  return zk::Guarded<int32_t>("zk_build_index", -1, [&]() -> int32_t {
    ZK_FAIL_IF(handle == nullptr, -1, AV_LOG_ERROR, "zk_build_index: null handle\n");
    return zk::media::BuildIndex(static_cast<zk::media::zk_decoder *>(handle));
  });
}

// Called from a watching thread while a build runs: logs nothing.
ZK_API float zk_index_percentage(void *handle) {
  return zk::Guarded<float>(nullptr, 1.0f, [&]() -> float {
    if (handle == nullptr) return 1.0f;
    return zk::media::IndexProgress(static_cast<const zk::media::zk_decoder *>(handle));
  });
}

ZK_API int32_t zk_index_entry(void *handle, int32_t frame, double *out_time, uint8_t *out_key) {
  double ignored_time = 0.0;
  uint8_t ignored_key = 0;
  double *time_out = out_time != nullptr ? out_time : &ignored_time;
  uint8_t *key_out = out_key != nullptr ? out_key : &ignored_key;
  *time_out = -1.0;
  *key_out = 0;
  return zk::Guarded<int32_t>("zk_index_entry", 0, [&]() -> int32_t {
    ZK_FAIL_IF(handle == nullptr, 0, AV_LOG_ERROR, "zk_index_entry: null handle\n");
    return zk::media::IndexEntryOf(static_cast<const zk::media::zk_decoder *>(handle), frame,
                                   time_out, key_out);
  });
}

ZK_API uint8_t *zk_frame_at(void *handle, int32_t frame, double *out_time) {
  return PictureCall("zk_frame_at", handle, out_time,
                     [&](zk::media::zk_decoder *d, double *time_out) {
                       return zk::media::FrameAt(d, frame, time_out);
                     });
}

ZK_API void zk_free_decoder(void *handle) {
  zk::GuardedVoid("zk_free_decoder",
                  [&] { zk::media::ReleaseDecoder(static_cast<zk::media::zk_decoder *>(handle)); });
}

ZK_API float *zk_load_audio(void *handle, int32_t *out_bytes, int32_t sample_rate,
                            int32_t channel_count) {
  int32_t ignored = 0;
  int32_t *bytes = out_bytes != nullptr ? out_bytes : &ignored;
  *bytes = 0;
  return zk::Guarded<float *>("zk_load_audio", nullptr, [&]() -> float * {
    auto *d = static_cast<zk::media::zk_decoder *>(handle);
    ZK_FAIL_IF(d == nullptr, nullptr, AV_LOG_ERROR, "zk_load_audio: null handle\n");
    return zk::media::LoadAudio(d, bytes, sample_rate, channel_count);
  });
}

// Called from a watching thread while a load runs: logs nothing.
ZK_API float zk_audio_loaded_percentage(void *handle) {
  return zk::Guarded<float>(nullptr, 1.0f, [&]() -> float {
    if (handle == nullptr) return 1.0f;
    return zk::media::LoadedFraction(static_cast<const zk::media::zk_decoder *>(handle));
  });
}

ZK_API double zk_audio_start_offset(void *handle) {
  return zk::Guarded<double>(nullptr, std::numeric_limits<double>::quiet_NaN(), [&]() -> double {
    if (handle == nullptr) return std::numeric_limits<double>::quiet_NaN();
    return zk::media::AudioStartOffset(static_cast<zk::media::zk_decoder *>(handle));
  });
}

ZK_API int64_t zk_read_audio(void *handle, double start, float *out, int64_t frames,
                             int32_t sample_rate, int32_t channel_count) {
  return zk::Guarded<int64_t>("zk_read_audio", -1, [&]() -> int64_t {
    auto *d = static_cast<zk::media::zk_decoder *>(handle);
    ZK_FAIL_IF(d == nullptr, -1, AV_LOG_ERROR, "zk_read_audio: null handle\n");
    return zk::media::ReadAudio(d, start, out, frames, sample_rate, channel_count);
  });
}

ZK_API void zk_free_audio_data(void *handle) {
  zk::GuardedVoid("zk_free_audio_data", [&] {
    if (handle == nullptr) return;
    zk::media::FreeAudioData(static_cast<zk::media::zk_decoder *>(handle));
  });
}

ZK_API char *zk_dump_info(void *handle, const char *path, int32_t audio_only) {
  return zk::Guarded<char *>(nullptr, nullptr, [&]() -> char * {
    if (handle == nullptr) return nullptr;
    return zk::media::DumpInfo(static_cast<const zk::media::zk_decoder *>(handle), path,
                               audio_only);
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

ZK_API void zk_free_text(char *text) { std::free(text); }

ZK_API int32_t zk_set_decoder_threads(int32_t count) { return zk::media::SetDecoderThreads(count); }

}  // extern "C"
