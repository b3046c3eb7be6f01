// The encoding family's exported calls.
#include "encode/encoder.h"
#include "encode/image_writer.h"
#include "frame/cancel.h"
#include "frame/guard.h"
#include "zk.h"

namespace {

// Forms the C boundary over the encoder and the image writer: each export runs its body inside a
// guard that is given the call's name and the value to fall back on. Encoder handles are opaque
// pointers to one record and end in zk_finish_encode. There are two ways through: a handle from
// zk_init_encoder is fed by zk_encode_at, while one from zk_encoder_create is configured with
// zk_encoder_set, started, then fed by zk_encode_picture and zk_encode_audio.
zk::encode::zk_encoder_context *Record(void *handle) {
  return static_cast<zk::encode::zk_encoder_context *>(handle);
}

}  // namespace

extern "C" {

ZK_API void *zk_init_encoder(const char *path, int32_t video_codec_choice, int32_t width,
                             int32_t height, float frame_rate, int32_t channel_count,
                             int32_t sample_rate, int32_t audio_bit_rate, int32_t video_bit_rate,
                             int32_t crf, const char *profile, void *reserved, const char *preset,
                             int32_t *out_audio_frame_size) {
  return zk::Guarded<void *>("zk_init_encoder", nullptr, [&]() -> void * {
    zk::encode::zk_encoder_context *encoder = zk::encode::InitEncoder(
        path, video_codec_choice, width, height, frame_rate, channel_count, sample_rate,
        audio_bit_rate, video_bit_rate, crf, profile, reserved, preset, out_audio_frame_size);
    // Ties the handle to its cancel request so that zk_cancel can reach it; FinishEncode removes
    // the entry before the record is deleted.
    if (encoder != nullptr) zk::RegisterCancellable(encoder, &encoder->cancel);
    return encoder;
  });
}

// Null rgba or null samples skip that half. Pixels are tightly packed, width * 4 bytes a row, and
// block_count counts whole audio frames: 2 blocks at a frame size of 1024 are 2048 samples per
// channel.
ZK_API int32_t zk_encode_at(void *handle, const uint8_t *rgba, int64_t pts, const float *samples,
                            int32_t block_count) {
  return zk::Guarded<int32_t>("zk_encode_at", -1, [&]() -> int32_t {
    ZK_FAIL_IF(handle == nullptr, -1, AV_LOG_ERROR, "zk_encode_at: no encoder\n");
    return zk::encode::EncodeAt(Record(handle), rgba, pts, samples, block_count);
  });
}

// The handle is spent whatever the result, so it must not be used again even after -1. An encoder
// that was never started is simply released, with 1.
ZK_API int32_t zk_finish_encode(void *handle) {
  return zk::Guarded<int32_t>("zk_finish_encode", -1, [&]() -> int32_t {
    ZK_FAIL_IF(handle == nullptr, -1, AV_LOG_ERROR, "zk_finish_encode: no encoder\n");
    // The handle's record is owned from here on and released on every path.
    return zk::encode::FinishEncode(zk::encode::EncoderPtr(Record(handle)));
  });
}

ZK_API void *zk_encoder_create(const char *path) {
  return zk::Guarded<void *>("zk_encoder_create", nullptr, [&]() -> void * {
    zk::encode::zk_encoder_context *encoder = zk::encode::CreateEncoder(path);
    if (encoder != nullptr) zk::RegisterCancellable(encoder, &encoder->cancel);
    return encoder;
  });
}

ZK_API int32_t zk_encoder_set(void *encoder, const char *key, const char *value) {
  return zk::Guarded<int32_t>("zk_encoder_set", -1, [&]() -> int32_t {
    ZK_FAIL_IF(encoder == nullptr, -1, AV_LOG_ERROR, "zk_encoder_set: no encoder\n");
    return zk::encode::SetEncoder(Record(encoder), key, value);
  });
}

// Until this has succeeded, zk_encode_picture and zk_encode_audio refuse the handle.
ZK_API int32_t zk_encoder_start(void *encoder) {
  return zk::Guarded<int32_t>("zk_encoder_start", -1, [&]() -> int32_t {
    ZK_FAIL_IF(encoder == nullptr, -1, AV_LOG_ERROR, "zk_encoder_start: no encoder\n");
    return zk::encode::StartEncoder(Record(encoder));
  });
}

// Encoding runs beside the host, so -1 may report an earlier picture's failure while this one was
// still queued. Each pts must be greater than the last.
ZK_API int32_t zk_encode_picture(void *encoder, const void *pixels, int32_t stride, int64_t pts) {
  return zk::Guarded<int32_t>("zk_encode_picture", -1, [&]() -> int32_t {
    ZK_FAIL_IF(encoder == nullptr, -1, AV_LOG_ERROR, "zk_encode_picture: no encoder\n");
    return zk::encode::EncodePicture(Record(encoder), pixels, stride, pts);
  });
}

// Any number of interleaved frames will do: what does not fill an audio frame waits for the next
// call or the finish.
ZK_API int32_t zk_encode_audio(void *encoder, const float *samples, int32_t frames) {
  return zk::Guarded<int32_t>("zk_encode_audio", -1, [&]() -> int32_t {
    ZK_FAIL_IF(encoder == nullptr, -1, AV_LOG_ERROR, "zk_encode_audio: no encoder\n");
    return zk::encode::EncodeAudio(Record(encoder), samples, frames);
  });
}

ZK_API const char *zk_encoder_get(void *encoder, const char *key) {
  return zk::Guarded<const char *>("zk_encoder_get", nullptr, [&]() -> const char * {
    ZK_FAIL_IF(encoder == nullptr, nullptr, AV_LOG_ERROR, "zk_encoder_get: no encoder\n");
    return zk::encode::GetSetting(Record(encoder), key);
  });
}

// Failure counts as "not supported", so the host sees only 1 or 0.
ZK_API int32_t zk_image_format_supported(const char *path) {
  return zk::QuietGuarded<int32_t>("zk_image_format_supported", 0, [&]() -> int32_t {
    return zk::encode::ImageFormatSupported(path) ? 1 : 0;
  });
}

ZK_API int32_t zk_write_image(const char *path, const uint8_t *pixels, int32_t width,
                              int32_t height, int32_t stride, int32_t pixel_format) {
  return zk::QuietGuarded<int32_t>("zk_write_image", -1, [&]() -> int32_t {
    return zk::encode::WriteImage(path, pixels, width, height, stride, pixel_format);
  });
}

}  // extern "C"
