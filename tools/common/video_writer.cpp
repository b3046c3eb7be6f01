/*
 * Encodes RGB pictures and optional stereo floats and muxes them into one file through FFmpeg.
 * Opening sets up the encoders, the reusable frames and the converter, then writes the header,
 * which unlocks the write calls. Pictures are converted to YUV and encoded one at a time, while
 * sound waits in a buffer until it fills an encoder block. Both kinds pass through one routine
 * that sends a frame and muxes whatever packets come out. Finishing sends the short last block,
 * drains both encoders and writes the trailer, after which further writes are refused.
 */
#include "common/video_writer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "common/av_handles.h"

namespace zk::tool {

// Everything one output file needs between calls. The header flag is set at the very end of a
// successful open and the finished flag at the start of finishing; writing is allowed only between
// the two.
struct VideoWriter::State {
  std::string path;
  OutputFormat format;
  CodecContext video, audio;
  // These are owned by the format context, so they are plain pointers and must not be used after
  // it is released.
  AVStream *video_stream = nullptr, *audio_stream = nullptr;
  FrameHandle picture, sound;
  PacketHandle packet;
  ScalerHandle to_yuv;
  int width = 0, height = 0;
  // Both counters double as the next timestamp, because one tick is one picture for video and one
  // sample for sound.
  int64_t pictures = 0, sound_sent = 0;
  std::vector<float> pending;  // interleaved stereo, encoded up to pending_at
  // An index into the floats, not the stereo frames, so it moves by two for each frame.
  size_t pending_at = 0;
  bool header = false, finished = false;

  bool Fail(const char *what) {
    std::fprintf(stderr, "zk: %s: %s\n", path.c_str(), what);
    return false;
  }

  // Sends a frame (null flushes) and writes every packet that comes out.
  bool Send(AVCodecContext *codec, AVStream *stream, AVFrame *frame) {
    int code = avcodec_send_frame(codec, frame);
    if (code < 0) return Fail("the encoder refused a frame");
    while (code >= 0) {
      code = avcodec_receive_packet(codec, packet.get());
      // Neither code is an error: EAGAIN means the encoder wants more input before it gives
      // another packet, and EOF means a flushed encoder is empty.
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) break;
      if (code < 0) return Fail("encoding failed");
      // The muxer may replace the stream's time base when the header is written, so it is read
      // here for every packet. At 25 pictures a second, picture 3 has timestamp 3 in 1/25 s; in a
      // stream with a base of 1/12800 s it becomes 1536.
      av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // This call takes over the packet's data and leaves the packet blank, which is why a single
      // packet can serve the whole file.
      if (av_interleaved_write_frame(format.get(), packet.get()) < 0)
        return Fail("a packet could not be written");
    }
    return true;
  }

  // Encodes `frames` of the pending sound (planar floats for the encoder).
  bool SendSound(int frames) {
    // The encoder may still hold a reference to the buffer of the last block; this gives the frame
    // a fresh one in that case, so queued sound is not overwritten.
    if (av_frame_make_writable(sound.get()) < 0) return Fail("no sound frame");
    sound->nb_samples = frames;
    float *left = reinterpret_cast<float *>(sound->data[0]);
    float *right = reinterpret_cast<float *>(sound->data[1]);
    const float *from = pending.data() + pending_at;
    for (int i = 0; i < frames; ++i) {
      left[i] = from[2 * i];
      right[i] = from[2 * i + 1];
    }
    pending_at += 2 * static_cast<size_t>(frames);
    // Timestamps count samples: with blocks of 1024 they run 0, 1024, 2048.
    sound->pts = sound_sent;
    sound_sent += frames;
    return Send(audio.get(), audio_stream, sound.get());
  }
};

VideoWriter::VideoWriter() : state_(new State) {}
// Defined here, where State is complete, because the unique_ptr has to be able to delete it.
// Nothing is flushed on destruction; a complete file needs Finish.
VideoWriter::~VideoWriter() = default;

int64_t VideoWriter::pictures() const { return state_->pictures; }

bool VideoWriter::Open(const std::string &path, const VideoWriterSettings &settings) {
  State &s = *state_;
  s.path = path;
  s.width = settings.width;
  s.height = settings.height;
  AVFormatContext *raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str()) < 0 || raw == nullptr)
    return s.Fail("no container for this file name");
  s.format.reset(raw);
  // libx264 is preferred because the preset and crf options set below are its own. The results of
  // setting them are not checked, so another encoder that lacks them carries on with its defaults.
  const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
  if (h264 == nullptr) h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (h264 == nullptr) return s.Fail("no H.264 encoder");
  s.video.reset(avcodec_alloc_context3(h264));
  s.video_stream = avformat_new_stream(s.format.get(), nullptr);
  if (!s.video || s.video_stream == nullptr) return s.Fail("out of memory");
  AVCodecContext *video = s.video.get();
  video->width = settings.width;
  video->height = settings.height;
  // The inverse of the rate, so 25/1 becomes 1/25 s and each picture lasts one tick.
  video->time_base = av_inv_q(settings.frame_rate);
  video->framerate = settings.frame_rate;
  video->pix_fmt = AV_PIX_FMT_YUV420P;
  video->gop_size = 250;
  // Some containers, MP4 among them, keep the codec's parameters in the file header instead of the
  // stream. The flag has to be set before the encoder is opened.
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(video->priv_data, "preset", settings.preset.c_str(), 0);
  av_opt_set_int(video->priv_data, "crf", settings.crf, 0);
  if (avcodec_open2(video, h264, nullptr) < 0) return s.Fail("the H.264 encoder cannot be opened");
  // Copied after opening, since opening is what fills in the encoder's extra data.
  if (avcodec_parameters_from_context(s.video_stream->codecpar, video) < 0)
    return s.Fail("no stream parameters");
  s.video_stream->time_base = video->time_base;
  s.video_stream->avg_frame_rate = settings.frame_rate;

  if (settings.sound) {
    const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) return s.Fail("no AAC encoder");
    s.audio.reset(avcodec_alloc_context3(aac));
    s.audio_stream = avformat_new_stream(s.format.get(), nullptr);
    if (!s.audio || s.audio_stream == nullptr) return s.Fail("out of memory");
    AVCodecContext *audio = s.audio.get();
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = settings.sample_rate;
    audio->bit_rate = 128000;
    av_channel_layout_default(&audio->ch_layout, 2);
    audio->time_base = AVRational{1, settings.sample_rate};
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(audio, aac, nullptr) < 0) return s.Fail("the AAC encoder cannot be opened");
    if (avcodec_parameters_from_context(s.audio_stream->codecpar, audio) < 0)
      return s.Fail("no stream parameters");
    s.audio_stream->time_base = audio->time_base;
    s.sound.reset(av_frame_alloc());
    if (!s.sound) return s.Fail("out of memory");
    s.sound->format = AV_SAMPLE_FMT_FLTP;
    s.sound->sample_rate = settings.sample_rate;
    // The block size is known only once the encoder is open. The buffer is allocated for a full
    // block, and the last block may use less of it.
    s.sound->nb_samples = audio->frame_size;
    av_channel_layout_copy(&s.sound->ch_layout, &audio->ch_layout);
    if (av_frame_get_buffer(s.sound.get(), 0) < 0) return s.Fail("out of memory");
  }

  s.picture.reset(av_frame_alloc());
  s.packet.reset(av_packet_alloc());
  if (!s.picture || !s.packet) return s.Fail("out of memory");
  s.picture->format = video->pix_fmt;
  s.picture->width = settings.width;
  s.picture->height = settings.height;
  if (av_frame_get_buffer(s.picture.get(), 0) < 0) return s.Fail("out of memory");
  s.to_yuv.reset(sws_getContext(settings.width, settings.height, AV_PIX_FMT_RGB24, settings.width,
                                settings.height, video->pix_fmt, SWS_BILINEAR, nullptr, nullptr,
                                nullptr));
  if (!s.to_yuv) return s.Fail("no picture converter");
  // The file is created only after all encoder and converter setup has succeeded, so a failure up
  // to here leaves nothing on disk.
  if (avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
    return s.Fail("the file cannot be created");
  if (avformat_write_header(s.format.get(), nullptr) < 0) return s.Fail("no header");
  s.header = true;
  return true;
}

bool VideoWriter::WritePicture(const uint8_t *rgb) {
  State &s = *state_;
  if (!s.header || s.finished) return false;
  // The same picture frame is reused, so it must not share its buffer with one the encoder still
  // holds.
  if (av_frame_make_writable(s.picture.get()) < 0) return s.Fail("no picture frame");
  const uint8_t *const planes[4] = {rgb, nullptr, nullptr, nullptr};
  const int strides[4] = {3 * s.width, 0, 0, 0};
  sws_scale(s.to_yuv.get(), planes, strides, 0, s.height, s.picture->data, s.picture->linesize);
  s.picture->pts = s.pictures++;
  return s.Send(s.video.get(), s.video_stream, s.picture.get());
}

bool VideoWriter::WriteSound(const float *samples, int64_t frames) {
  State &s = *state_;
  if (!s.header || s.finished || !s.audio) return false;
  // Drops what was already encoded before appending, so the buffer carries over less than one
  // block between successful calls. With 1024-frame blocks, 1500 frames send one block and keep
  // 476; 1500 more make 1976, which send one and keep 952.
  s.pending.erase(s.pending.begin(), s.pending.begin() + s.pending_at);
  s.pending_at = 0;
  s.pending.insert(s.pending.end(), samples, samples + 2 * frames);
  const size_t block = static_cast<size_t>(s.audio->frame_size);
  while (s.pending.size() - s.pending_at >= 2 * block)
    if (!s.SendSound(static_cast<int>(block))) return false;
  return true;
}

bool VideoWriter::Finish() {
  State &s = *state_;
  if (!s.header || s.finished) return false;
  // Set before any work, so a second call returns false even if this one fails halfway.
  s.finished = true;
  bool ok = true;
  if (s.audio) {
    // The last block may be short.
    const size_t left = (s.pending.size() - s.pending_at) / 2;
    if (left > 0) ok = s.SendSound(static_cast<int>(left)) && ok;
    // The call stands left of "&& ok" so that it runs even after an earlier failure; the other way
    // round it would be skipped. A null frame tells the encoder to give up its delayed packets,
    // which must all be written before the trailer.
    ok = s.Send(s.audio.get(), s.audio_stream, nullptr) && ok;
  }
  ok = s.Send(s.video.get(), s.video_stream, nullptr) && ok;
  if (av_write_trailer(s.format.get()) < 0) ok = s.Fail("no trailer");
  return ok;
}

}  // namespace zk::tool
