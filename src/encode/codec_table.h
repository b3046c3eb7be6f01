// The codecs and containers the settings name: each codec's key name, the
// FFmpeg encoder that writes it, its profiles and default pixel format, and
// what the containers can hold and write by default.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zk::encode {

enum class VideoCodec { kNone, kH264, kHevc, kProres, kDnxhr, kVp9, kAv1, kFfv1 };
enum class AudioCodec { kNone, kAac, kOpus, kFlac, kPcmS16, kPcmS24, kPcmF32 };

// As the settings take them: "h264", "hevc", "prores", "dnxhr", "vp9", "av1",
// "ffv1", "none"; "aac", "opus", "flac", "pcm_s16le", "pcm_s24le", "pcm_f32le",
// "none".
const char *VideoCodecName(VideoCodec codec);
const char *AudioCodecName(AudioCodec codec);
bool VideoCodecFromName(const char *name, VideoCodec *codec);
bool AudioCodecFromName(const char *name, AudioCodec *codec);
std::string VideoCodecNames();  // "h264, hevc, ..." for messages
std::string AudioCodecNames();
AVCodecID VideoCodecId(VideoCodec codec);
AVCodecID AudioCodecId(AudioCodec codec);

// The encoder that writes the codec (libx264, libx265, prores_ks, dnxhd,
// libvpx-vp9, libsvtav1 from 64x64 up and libaom-av1 below, ffv1; aac,
// libopus, flac, pcm_s16le, pcm_s24le, pcm_f32le), or null when FFmpeg has none.
const AVCodec *VideoEncoderFor(VideoCodec codec, int width, int height);
const AVCodec *AudioEncoderFor(AudioCodec codec);

// Why `profile` is not one of the codec's (empty when it is, or when the
// encoder checks it itself: H.264 and HEVC profiles are the encoders' own).
std::string ProfileProblem(VideoCodec codec, const std::string &profile);
// The profile used when none is given: "hq" for ProRes and DNxHR, else null.
const char *DefaultProfile(VideoCodec codec);
// Hands the profile to an encoder context (the codec's own option, or the
// context's profile number); FFmpeg's error code, 0 when it took it.
int ApplyProfile(AVCodecContext *context, VideoCodec codec, const std::string &profile);
// The pixel format used when none is given: 4:2:0 8-bit for H.264, HEVC, VP9
// and AV1; 4:2:2 10-bit for ProRes 422 and DNxHR HQX, 4:2:2 8-bit for DNxHR
// LB/SQ/HQ, 4:4:4 10-bit for DNxHR 444, 4:4:4:4 10-bit for ProRes 4444;
// 4:4:4 for FFV1 (10-bit from 16-bit input).
AVPixelFormat DefaultPixelFormat(VideoCodec codec, const char *profile, bool deep_input);
// Why the codec (with `profile` when not null) cannot be written in
// `format`; empty when it can.
std::string PixelFormatProblem(VideoCodec codec, AVPixelFormat format, const char *profile);

bool IsLossless(AudioCodec codec);
// Why the codec's encoder does not take the rate; empty when it does.
std::string SampleRateProblem(AudioCodec codec, int sample_rate);

// A container by FFmpeg's muxer name (mp4, matroska, mpegts) or by a file
// extension (mkv, ts); null when there is none.
const AVOutputFormat *ContainerByName(const char *name);
// False where the container is known not to hold the codec.
bool ContainerTakes(const AVOutputFormat *container, AVCodecID codec);
bool IsMp4Family(const AVOutputFormat *container);
// What a container holds when no codec is given: its own default where it
// is one of ours, else the first of ours it takes; none for containers
// without that kind of stream (and no video in .m4a/.m4b files).
VideoCodec DefaultVideoCodec(const AVOutputFormat *container, const char *path);
AudioCodec DefaultAudioCodec(const AVOutputFormat *container);

}  // namespace zk::encode
