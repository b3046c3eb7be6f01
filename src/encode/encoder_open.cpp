// Opening an encoder: zk_init_encoder's arguments and zk_encoder_start's
// settings each become a plan, and one routine opens the output, its streams
// and encoders, the converter and the picture queue from it and writes the
// header.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "encode/encoder.h"
#include "frame/guard.h"

namespace zk::encode {
namespace {

// Turns a libav error code into text. av_strerror terminates the buffer and writes a generic
// message for a code it does not know, so the result can always be printed; longer texts are cut
// to 63 characters.
std::string ErrorText(int code) {
  char text[64] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// How the message of a refused encoder names what it was given: the design
// path's own words, or the settings as the host gave them.
struct Refusal {
  // Starts the refusal messages. It is a bare pointer, so the text must outlive the record; both
  // callers pass a string literal.
  const char *caller;
  std::string video, audio;  // what the video and the audio encoder were given
};

// Builds a libav dictionary, which copies the strings and which the caller must free. An empty
// list gives null, which libav takes as "no options"; when a key is repeated, the later value
// replaces the earlier one.
AVDictionary *DictionaryOf(const Options &options) {
  AVDictionary *dictionary = nullptr;
  for (const auto &option : options)
    av_dict_set(&dictionary, option.first.c_str(), option.second.c_str(), 0);
  return dictionary;
}

// Opens the codec with the options; an option the encoder does not know is
// refused (FFmpeg hands it back unused).
int OpenCodec(AVCodecContext *context, const AVCodec *codec, const Options &options,
              std::string *unknown) {
  AVDictionary *dictionary = DictionaryOf(options);
  // avcodec_open2 takes the options it knows out of the dictionary and leaves the rest, so after a
  // successful open anything still there is an option nobody used. The empty key with
  // AV_DICT_IGNORE_SUFFIX matches any entry and so fetches the first one left.
  int code = avcodec_open2(context, codec, &dictionary);
  if (code >= 0 && dictionary != nullptr) {
    *unknown = av_dict_get(dictionary, "", nullptr, AV_DICT_IGNORE_SUFFIX)->key;
    // The context is open at this point, yet the call reports failure; the context stays in the
    // record and is released with it.
    code = AVERROR_OPTION_NOT_FOUND;
  }
  // Runs on success and on failure, since leftovers are possible in both cases. The name of the
  // unknown option was copied into the caller's string before this.
  av_dict_free(&dictionary);
  return code;
}

// Explains a failed OpenCodec in one of two ways. `unknown` is filled only when the encoder opened
// but left an option unused, so a non-empty name means a wrong key, and an empty one means the
// encoder itself refused the values listed in `given`.
void LogRefusal(const char *kind, int code, const std::string &unknown, const Refusal &refusal,
                const AVCodec *codec, const std::string &given) {
  if (!unknown.empty()) {
    ReportFailure(AV_LOG_ERROR, nullptr, "%s: the %s encoder has no option '%s'\n", refusal.caller,
                  codec->name, unknown.c_str());
    return;
  }
  av_log(nullptr, AV_LOG_ERROR, "Could not open %s codec: %s\n", kind, ErrorText(code).c_str());
  ReportFailure(AV_LOG_ERROR, Cause::FromAvError(code).c_str(), "%s: the %s encoder refused %s\n",
                refusal.caller, codec->name, given.c_str());
}

// Adds a stream for `codec` with its encoder context (the messages of the
// design's add_stream). False, with a message, when either cannot be had.
bool add_stream(zk_encoder_context *encoder, output_stream *stream, const AVCodec *codec,
                AVCodecID codec_id) {
  // Checked before anything is allocated. The callers go on to read the codec's fields, such as
  // its id and name, and rely on this refusal to stop them when the encoder is not in the FFmpeg
  // build.
  if (codec == nullptr) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Could not find encoder for '%s'\n",
                  avcodec_get_name(codec_id));
    return false;
  }
  // What is made from here on hangs on the record at once, so a false return needs no cleanup
  // here: releasing the record or closing the output takes care of it.
  stream->stream = avformat_new_stream(encoder->output, nullptr);
  if (stream->stream == nullptr) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Could not allocate stream\n");
    return false;
  }
  // The new stream is already counted, hence the minus one: the first stream gets id 0, the second
  // id 1.
  stream->stream->id = static_cast<int>(encoder->output->nb_streams) - 1;
  stream->codec = avcodec_alloc_context3(codec);
  if (stream->codec == nullptr) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Could not alloc an encoding context\n");
    return false;
  }
  // Containers such as MP4 keep the codec headers once in the file header instead of in the
  // packets. The encoder reads this flag when it opens, so it has to be set before OpenCodec.
  if (encoder->output->oformat->flags & AVFMT_GLOBALHEADER)
    stream->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  stream->packet = av_packet_alloc();
  return stream->packet != nullptr;
}

// Sets up the picture side in a fixed order: stream and context, the plan's values, the encoder's
// private options, the opening, and only then the stream parameters, the converter and the queue.
// Values set on the context after OpenCodec would come too late for the encoder.
bool open_video(zk_encoder_context *encoder, const VideoPlan &plan, const Refusal &refusal) {
  output_stream *video = &encoder->video;
  encoder->video_encoder = plan.encoder;
  if (!add_stream(encoder, video, plan.encoder, VideoCodecId(plan.codec))) return false;
  AVCodecContext *context = video->codec;
  context->codec_id = plan.encoder->id;
  context->width = plan.coded_width;
  context->height = plan.coded_height;
  context->time_base = plan.time_base;
  video->stream->time_base = plan.time_base;
  // A zero numerator means the plan names no frame rate; the context and the stream then keep
  // libav's own defaults, and timing rests on the time base alone.
  if (plan.frame_rate.num != 0) {
    context->framerate = plan.frame_rate;
    video->stream->avg_frame_rate = plan.frame_rate;
  }
  context->pix_fmt = plan.pixel_format;
  context->colorspace = plan.matrix;
  context->color_range = plan.range;
  context->color_primaries = plan.primaries;
  context->color_trc = plan.transfer;
  context->codec_tag = plan.codec_tag;
  context->bit_rate = plan.bit_rate;
  context->rc_max_rate = plan.max_rate;
  // The context holds the buffer size as an int while the plan may carry more, so it is capped:
  // 3000000000 becomes 2147483647 instead of wrapping to a negative number.
  context->rc_buffer_size = static_cast<int>(std::min<int64_t>(plan.buffer_size, INT32_MAX));
  // Unset values differ between these two lines. A gop of 0 or less leaves the encoder's default,
  // while for B frames 0 is a real request (none at all) and only a negative number leaves the
  // default.
  if (plan.gop > 0) context->gop_size = plan.gop;
  if (plan.bframes >= 0) context->max_b_frames = plan.bframes;
  context->thread_count = plan.threads;
  if (!plan.profile.empty()) {
    // An encoder without a profile option ignores it.
    const int code = ApplyProfile(context, plan.codec, plan.profile);
    // ApplyProfile's "option not found" passes; any other error refuses the encoder, so a profile
    // that was asked for and rejected does not go unnoticed.
    ZK_FAIL_IF(code < 0 && code != AVERROR_OPTION_NOT_FOUND, false, AV_LOG_ERROR,
               "%s: the %s encoder does not take profile %s\n", refusal.caller, plan.encoder->name,
               plan.profile.c_str());
  }
  // The result is not looked at, so an encoder without a preset option simply goes on without one.
  // Like the crf, the preset belongs to the encoder's private options and must be in place before
  // the opening.
  if (!plan.preset.empty()) av_opt_set(context->priv_data, "preset", plan.preset.c_str(), 0);
  if (plan.has_crf) {
    // A value an encoder's option refuses (a crf out of its range) is not
    // silently replaced by its default.
    const int code = av_opt_set_double(context->priv_data, "crf", plan.crf, 0);
    // As with the profile, an encoder that has no crf option at all is accepted; only a value its
    // option rejects ends the setup.
    if (code < 0 && code != AVERROR_OPTION_NOT_FOUND) {
      ReportFailure(AV_LOG_ERROR, nullptr, "%s: the %s encoder does not take crf %g\n",
                    refusal.caller, plan.encoder->name, plan.crf);
      return false;
    }
  }
  std::string unknown;
  const int code = OpenCodec(context, plan.encoder, plan.options, &unknown);
  if (code < 0) {
    LogRefusal("video", code, unknown, refusal, plan.encoder, refusal.video);
    return false;
  }
  // Must follow the opening: only then does the context hold the encoder's final values and, with
  // global headers, the extradata that the muxer writes into the file header.
  if (avcodec_parameters_from_context(video->stream->codecpar, context) < 0) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Could not copy the stream parameters\n");
    return false;
  }
  // The converter takes the host's size and the coded size separately. A 1921x1081 picture from
  // zk_init_encoder, for example, is converted into a 1922x1082 frame.
  if (!encoder->converter.Init(plan.input, plan.width, plan.height, plan.pixel_format,
                               plan.coded_width, plan.coded_height, plan.matrix, plan.range)) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Could not initialize the conversion context\n");
    return false;
  }
  // Comes last because the queue is handed a pointer to the converter, which has to be initialized
  // by then. The colour tags repeat what the context was given, so frames and stream agree.
  return encoder->pictures.Init(&encoder->converter, plan.pixel_format,
                                ColourTags{plan.matrix, plan.range, plan.primaries, plan.transfer});
}

// The sample format handed to the audio encoder: float where it takes it,
// else its first.
AVSampleFormat SampleFormatFor(const AVCodec *codec) {
  // An encoder that publishes no list is given planar float.
  if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
  // The outer loop runs over the preferences, so planar float wins over interleaved float whatever
  // the encoder's own order. A list of S16 and FLT gives FLT; a list with S16 alone falls through
  // to S16, and the resampler converts to it.
  for (AVSampleFormat wanted : {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT})
    for (const AVSampleFormat *f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == wanted) return wanted;
  return codec->sample_fmts[0];
}

// Returns a frame the caller owns, or null after logging, with the half-made frame already freed.
// A sample count of 0 gives a frame that has its format and layout but no buffer.
AVFrame *alloc_audio_frame(AVSampleFormat format, const AVChannelLayout *layout, int sample_rate,
                           int sample_count) {
  AVFrame *frame = av_frame_alloc();
  if (frame == nullptr) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Error allocating an audio frame\n");
    return nullptr;
  }
  frame->format = format;
  // The layout is copied, so the caller may release its own afterwards, as open_audio does with
  // the host's layout.
  if (av_channel_layout_copy(&frame->ch_layout, layout) < 0) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Error allocating an audio frame\n");
    av_frame_free(&frame);
    return nullptr;
  }
  frame->sample_rate = sample_rate;
  frame->nb_samples = sample_count;
  if (sample_count != 0 && av_frame_get_buffer(frame, 0) < 0) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Error allocating an audio buffer\n");
    av_frame_free(&frame);
    return nullptr;
  }
  return frame;
}

// Sets up the sound side. The encoder is opened first because the frame size is known only
// afterwards, and both frames, the resampler's input and output, and the pending buffer follow
// from that size and from two channel counts: the host's and the encoded one.
bool open_audio(zk_encoder_context *encoder, const AudioPlan &plan, const Refusal &refusal) {
  output_stream *audio = &encoder->audio;
  encoder->audio_encoder = plan.encoder;
  if (!add_stream(encoder, audio, plan.encoder, AudioCodecId(plan.codec))) return false;
  AVCodecContext *context = audio->codec;
  const AVCodec *codec = plan.encoder;
  context->sample_fmt = SampleFormatFor(codec);
  context->bit_rate = plan.bit_rate;
  context->sample_rate = plan.sample_rate;
  // This check and the one on channel layouts only write to the log. Whether the encoder really
  // refuses the value is decided when OpenCodec runs.
  if (codec->supported_samplerates != nullptr) {
    bool supported = false;
    for (const int *rate = codec->supported_samplerates; *rate != 0; ++rate)
      supported = supported || *rate == plan.sample_rate;
    if (!supported)
      av_log(nullptr, AV_LOG_ERROR, "sample_rat is not supported:%d\n", plan.sample_rate);
  }
  AVChannelLayout layout;
  av_channel_layout_default(&layout, plan.channels);
  if (codec->ch_layouts != nullptr) {
    bool supported = false;
    for (const AVChannelLayout *known = codec->ch_layouts; known->nb_channels != 0; ++known)
      supported = supported || av_channel_layout_compare(known, &layout) == 0;
    if (!supported)
      av_log(nullptr, AV_LOG_ERROR, "Channel layout is not supported:%llu\n",
             static_cast<unsigned long long>(layout.u.mask));
  }
  av_channel_layout_copy(&context->ch_layout, &layout);
  av_channel_layout_uninit(&layout);
  // One tick is one sample, so audio times are plain sample counts: at 48000 Hz a frame of 1024
  // samples advances the time by 1024 ticks, about 21.3 ms.
  audio->stream->time_base = AVRational{1, plan.sample_rate};
  context->time_base = AVRational{1, plan.sample_rate};
  std::string unknown;
  const int code = OpenCodec(context, codec, plan.options, &unknown);
  if (code < 0) {
    LogRefusal("audio", code, unknown, refusal, codec, refusal.audio);
    return false;
  }
  // Encoders that take any number of samples a frame get blocks of the
  // plan's size.
  const bool any_size = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
  // An encoder with a fixed frame size dictates it: AAC reporting 1024 gives 1024 whatever the
  // plan's block says. PCM encoders, which take any size, use the block.
  encoder->audio_frame_size =
      context->frame_size > 0 && !any_size ? context->frame_size : plan.block;
  encoder->short_last_frame =
      any_size || (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
  // Holds the resampler's output: the encoder's format and channel count, with a buffer for one
  // full frame.
  audio->frame = alloc_audio_frame(context->sample_fmt, &context->ch_layout, context->sample_rate,
                                   encoder->audio_frame_size);
  // The host's layout can have more channels than the encoder's: with 6 host channels from
  // zk_init_encoder, the source frame is laid out for 6 and the encoder's frame for 2. From here
  // on every return must release this layout.
  AVChannelLayout host_layout;
  av_channel_layout_default(&host_layout, plan.host_channels);
  audio->source_frame = alloc_audio_frame(AV_SAMPLE_FMT_FLT, &host_layout, context->sample_rate,
                                          encoder->audio_frame_size);
  // Both frames are stored in the record before the test, so if only one could be made it is still
  // released with the record.
  if (audio->frame == nullptr || audio->source_frame == nullptr) {
    av_channel_layout_uninit(&host_layout);
    return false;
  }
  if (avcodec_parameters_from_context(audio->stream->codecpar, context) < 0) {
    av_channel_layout_uninit(&host_layout);
    ReportFailure(AV_LOG_ERROR, nullptr, "Could not copy the stream parameters\n");
    return false;
  }
  audio->resampler = swr_alloc();
  if (audio->resampler == nullptr) {
    av_channel_layout_uninit(&host_layout);
    ReportFailure(AV_LOG_ERROR, nullptr, "Could not allocate resampler context\n");
    return false;
  }
  // Equal rates on both sides: the resampler only changes the sample layout
  // (interleaved float to the encoder's format) and, when the host hands in
  // more channels than are encoded (zk_init_encoder encodes any count other
  // than 1 as stereo), mixes them down from their standard layout.
  av_opt_set_chlayout(audio->resampler, "in_chlayout", &host_layout, 0);
  av_opt_set_chlayout(audio->resampler, "out_chlayout", &context->ch_layout, 0);
  av_channel_layout_uninit(&host_layout);
  av_opt_set_int(audio->resampler, "in_sample_rate", context->sample_rate, 0);
  av_opt_set_int(audio->resampler, "out_sample_rate", context->sample_rate, 0);
  av_opt_set_sample_fmt(audio->resampler, "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
  av_opt_set_sample_fmt(audio->resampler, "out_sample_fmt", context->sample_fmt, 0);
  if (swr_init(audio->resampler) < 0) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Failed to initialize the resampling context\n");
    return false;
  }
  // Room for one frame of the host's interleaved samples, counted in host channels because the
  // mixing down happens later, in the resampler: 1024 samples of 6 channels take 6144 floats.
  encoder->pending.assign(static_cast<size_t>(encoder->audio_frame_size) * plan.host_channels,
                          0.0f);
  return true;
}

// Opens both streams and the file from the plan, and writes the header.
// `dump` describes the output in the log first (zk_init_encoder does).
bool OpenFromPlan(zk_encoder_context *encoder, const OutputPlan &plan, const Refusal &refusal,
                  bool dump) {
  // Streams are added video first, so with both present video is stream 0 and audio stream 1. A
  // false return at any point leaves the record partly set up; InitEncoder then drops it, and
  // StartEncoder closes the output and keeps the handle.
  encoder->has_video = plan.has_video;
  encoder->has_audio = plan.has_audio;
  if (plan.has_video) {
    encoder->width = plan.video.width;
    encoder->height = plan.video.height;
    encoder->coded_width = plan.video.coded_width;
    encoder->coded_height = plan.video.coded_height;
    if (!open_video(encoder, plan.video, refusal)) return false;
  }
  if (plan.has_audio) {
    encoder->channel_count = plan.audio.host_channels;
    encoder->sample_rate = plan.audio.sample_rate;
    if (!open_audio(encoder, plan.audio, refusal)) return false;
  }
  AVFormatContext *output = encoder->output;
  if (dump) av_dump_format(output, 0, plan.path.c_str(), 1);
  // Formats flagged AVFMT_NOFILE do their own output, and `pb` stays null for them. For the others
  // a non-null `pb` shows that the file was opened, which StartEncoder relies on when it cleans
  // up.
  if (!(output->oformat->flags & AVFMT_NOFILE)) {
    int code = avio_open(&output->pb, plan.path.c_str(), AVIO_FLAG_WRITE);
    ZK_FAIL_IF(code < 0, false, AV_LOG_ERROR, "Could not open '%s': %s\n", plan.path.c_str(),
               ErrorText(code).c_str());
  }
  AVDictionary *options = DictionaryOf(plan.muxer_options);
  // Both encoders must be open and their parameters copied before this, as the header is written
  // from them. The muxer may also replace a stream's time base here, so packet times have to be
  // rescaled from the encoder's time base to the stream's.
  int code = avformat_write_header(output, &options);
  std::string unknown =
      options != nullptr ? av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX)->key : "";
  // The leftover key was copied into `unknown` first, since freeing the dictionary frees its
  // strings. A failed header is reported ahead of an unknown option.
  av_dict_free(&options);
  ZK_FAIL_IF(code < 0, false, AV_LOG_ERROR, "Error occurred when opening output file: %s\n",
             ErrorText(code).c_str());
  ZK_FAIL_IF(!unknown.empty(), false, AV_LOG_ERROR, "%s: the '%s' container has no option '%s'\n",
             refusal.caller, output->oformat->name, unknown.c_str());
  return true;
}

// ---- zk_init_encoder ----------------------------------------------------------

// The video time base: 100000 / trunc(frame_rate x 100000), the product taken
// in single precision. Returns false when that is not a positive 32-bit value.
bool VideoTimeBase(float frame_rate, AVRational *time_base) {
  // At 30 frames per second the product is 3000000 and the time base 100000/3000000, one thirtieth
  // of a second per tick. The test is written as "not at least 1" so that NaN, which fails every
  // comparison, is refused too. The upper bound, 2^31, keeps the cast to int in range.
  float product = frame_rate * 100000.0f;
  if (!(product >= 1.0f) || product >= 2147483648.0f) return false;
  *time_base = AVRational{100000, static_cast<int>(product)};
  return true;
}

// Rounded up to even.
int32_t EvenSize(int32_t size) { return size + (size & 1); }

// The output's stream and encoder settings, checked before anything is made;
// each refusal names the argument. Sizes: from 1 up to what a frame can hold.
bool CheckVideoSettings(int32_t width, int32_t height, float frame_rate) {
  ZK_FAIL_IF(width < 1, false, AV_LOG_ERROR, "zk_init_encoder: width must be at least 1, not %d\n",
             width);
  ZK_FAIL_IF(height < 1, false, AV_LOG_ERROR,
             "zk_init_encoder: height must be at least 1, not %d\n", height);
  // The rounded size is tested because the encoded frames have that size. The lower bounds were
  // checked first, so the casts to unsigned never see a negative number.
  ZK_FAIL_IF(av_image_check_size(static_cast<unsigned>(EvenSize(width)),
                                 static_cast<unsigned>(EvenSize(height)), 0, nullptr) < 0,
             false, AV_LOG_ERROR, "zk_init_encoder: width x height %dx%d is too large\n", width,
             height);
  AVRational time_base;
  ZK_FAIL_IF(!VideoTimeBase(frame_rate, &time_base), false, AV_LOG_ERROR,
             "zk_init_encoder: frame rate must be a number of frames per second above 0 and "
             "below 21474.8, not %g\n",
             static_cast<double>(frame_rate));
  return true;
}

// Called only when the output will have an audio stream, so without one a bad sample rate or bit
// rate is not an error.
bool CheckAudioSettings(int32_t channel_count, int32_t sample_rate, int32_t audio_bit_rate) {
  ZK_FAIL_IF(channel_count < 1, false, AV_LOG_ERROR,
             "zk_init_encoder: channel count must be 0 (no audio stream) or more, not %d\n",
             channel_count);
  // More than two channels are mixed down from their standard layout; a count
  // without one cannot be.
  AVChannelLayout layout;
  // For a count with a standard layout, such as 6, this gives a native channel order; for one
  // without, it gives an unspecified order that names no speakers, which leaves the resampler
  // nothing to mix by.
  av_channel_layout_default(&layout, channel_count);
  const bool standard = layout.order == AV_CHANNEL_ORDER_NATIVE;
  av_channel_layout_uninit(&layout);
  ZK_FAIL_IF(!standard, false, AV_LOG_ERROR,
             "zk_init_encoder: channel count %d has no standard layout to mix down from\n",
             channel_count);
  ZK_FAIL_IF(sample_rate < 1, false, AV_LOG_ERROR,
             "zk_init_encoder: sample rate must be at least 1 Hz, not %d\n", sample_rate);
  ZK_FAIL_IF(audio_bit_rate < 0, false, AV_LOG_ERROR,
             "zk_init_encoder: audio bit rate must not be negative, not %d\n", audio_bit_rate);
  return true;
}

// Stands in for a null argument in messages, as printing a null string with %s is undefined.
std::string Text(const char *text) { return text != nullptr ? text : "(default)"; }

}  // namespace

zk_encoder_context *InitEncoder(const char *path, int32_t video_codec_choice, int32_t width,
                                int32_t height, float frame_rate, int32_t channel_count,
                                int32_t sample_rate, int32_t audio_bit_rate, int32_t video_bit_rate,
                                int32_t crf, const char *profile, void *reserved,
                                const char *preset, int32_t *out_audio_frame_size) {
  ZK_FAIL_IF(path == nullptr, nullptr, AV_LOG_ERROR, "No output file name\n");
  ZK_FAIL_IF(video_codec_choice != 0 && video_codec_choice != 1, nullptr, AV_LOG_ERROR,
             "Unknown video codec choice %d: 0 is H.264, 1 is HEVC\n", video_codec_choice);
  if (!CheckVideoSettings(width, height, frame_rate)) return nullptr;
  ZK_FAIL_IF(channel_count < 0, nullptr, AV_LOG_ERROR,
             "zk_init_encoder: channel count must be 0 (no audio stream) or more, not %d\n",
             channel_count);
  // Held by the owning pointer until the end, so each early return releases the record and
  // whatever was opened so far.
  EncoderPtr encoder(new zk_encoder_context);
  encoder->flush_each_submission = true;
  // This path has no separate start call. With the flag set, GetSetting answers from the values in
  // force.
  encoder->started = true;
  encoder->video_codec_choice = video_codec_choice;
  encoder->frame_rate = frame_rate;
  encoder->audio_bit_rate = audio_bit_rate;
  encoder->video_bit_rate = video_bit_rate;
  encoder->profile = profile;
  encoder->reserved = reserved;
  encoder->preset = preset;
  encoder->crf = crf;

  // The container is guessed from the file name alone; a name with no known extension leaves
  // `output` null, and MPEG is tried next.
  avformat_alloc_output_context2(&encoder->output, nullptr, nullptr, path);
  if (encoder->output == nullptr) {
    av_log(nullptr, AV_LOG_ERROR,
           "Could not deduce output format from file extension: using MPEG.\n");
    avformat_alloc_output_context2(&encoder->output, nullptr, "mpeg", path);
  }
  ZK_FAIL_IF(encoder->output == nullptr, nullptr, AV_LOG_ERROR,
             "Could not avformat_alloc_output_context2\n");

  OutputPlan plan;
  plan.path = path;
  plan.format = encoder->output->oformat;
  plan.has_video = true;
  VideoPlan &video = plan.video;
  video.codec = video_codec_choice == 0 ? VideoCodec::kH264 : VideoCodec::kHevc;
  video.encoder = avcodec_find_encoder(VideoCodecId(video.codec));
  video.width = width;
  video.height = height;
  // 4:2:0 needs even sizes: 1921 is coded as 1922, while 1920 stays as it is.
  video.coded_width = EvenSize(width);
  video.coded_height = EvenSize(height);
  VideoTimeBase(frame_rate, &video.time_base);  // checked above
  // BT.601 at limited range, and tagged so.
  video.matrix = AVCOL_SPC_SMPTE170M;
  video.primaries = AVCOL_PRI_SMPTE170M;
  video.transfer = AVCOL_TRC_SMPTE170M;
  video.range = AVCOL_RANGE_MPEG;
  video.bit_rate = video_bit_rate;
  video.profile = profile != nullptr ? profile : "";
  video.preset = preset != nullptr ? preset : "";
  video.has_crf = true;
  video.crf = crf;
  // The MP4 muxer labels HEVC 'hev1' unless a tag is set; this one selects 'hvc1'.
  if (video_codec_choice == 1) video.codec_tag = MKTAG('h', 'v', 'c', '1');
  // Sound when asked for and the container carries AAC.
  plan.has_audio = channel_count > 0 && ContainerTakes(plan.format, AV_CODEC_ID_AAC) &&
                   plan.format->audio_codec != AV_CODEC_ID_NONE;
  // Without a sound stream, either because none was asked for or because the container does not
  // take AAC, the call still succeeds. The audio frame size then stays 0, and that 0 is what the
  // caller receives.
  if (plan.has_audio) {
    if (!CheckAudioSettings(channel_count, sample_rate, audio_bit_rate)) return nullptr;
    AudioPlan &audio = plan.audio;
    audio.codec = AudioCodec::kAac;
    // Always AAC, whatever the container's own default audio codec.
    audio.encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    audio.sample_rate = sample_rate;
    audio.host_channels = channel_count;
    // Mono stays mono and any other count is encoded as stereo: 6 host channels become 2, with
    // host_channels still 6 so that the host's samples are read correctly.
    audio.channels = channel_count == 1 ? 1 : 2;
    audio.bit_rate = audio_bit_rate;
    audio.block = 1024;
  }
  // Used only in refusal messages; snprintf cuts a text that does not fit, for instance one with a
  // very long profile name.
  char video_given[256], audio_given[160];
  std::snprintf(video_given, sizeof video_given,
                "width %d, height %d (encoded as %dx%d), frame rate %g, video bit rate %d, crf %d, "
                "profile %s, preset %s",
                width, height, video.coded_width, video.coded_height,
                static_cast<double>(frame_rate), video_bit_rate, crf, Text(profile).c_str(),
                Text(preset).c_str());
  std::snprintf(audio_given, sizeof audio_given,
                "channel count %d, sample rate %d, audio bit rate %d", channel_count, sample_rate,
                audio_bit_rate);
  // A stream that could not be set up completely would be fed later: the
  // whole encoder is refused instead (the reason was logged).
  if (!OpenFromPlan(encoder.get(), plan, Refusal{"zk_init_encoder", video_given, audio_given},
                    true))
    return nullptr;
  encoder->in_force = SettingsInForce(plan);
  encoder->in_force.emplace_back("audio_frame_size", std::to_string(encoder->audio_frame_size));
  if (out_audio_frame_size != nullptr) *out_audio_frame_size = encoder->audio_frame_size;
  // Hands ownership to the caller, who ends it with FinishEncode or release_encoder.
  return encoder.release();
}

// ---- zk_encoder_create / zk_encoder_set / zk_encoder_start ----------------------

zk_encoder_context *CreateEncoder(const char *path) {
  ZK_FAIL_IF(path == nullptr, nullptr, AV_LOG_ERROR, "zk_encoder_create: no output file name\n");
  EncoderPtr encoder(new zk_encoder_context);
  encoder->named_settings = true;
  encoder->path = path;
  return encoder.release();
}

// Settings can change only on a handle from CreateEncoder that has not started. A refused setting
// returns -1 and, while no container has been given, is caught on a copy before the real settings
// are touched.
int32_t SetEncoder(zk_encoder_context *encoder, const char *key, const char *value) {
  ZK_FAIL_IF(!encoder->named_settings, -1, AV_LOG_ERROR,
             "zk_encoder_set: the encoder was made by zk_init_encoder, whose settings are its "
             "arguments\n");
  ZK_FAIL_IF(encoder->started, -1, AV_LOG_ERROR,
             "zk_encoder_set: %s: the encoder has started; its settings can no longer change\n",
             key != nullptr ? key : "(no key)");
  std::string why;
  // Combinations are judged with the container the path names until one is
  // given.
  if (!encoder->settings.container.set) {
    // The trial runs on a copy holding the container guessed from the path. Its `set` flag is left
    // alone and the copy is thrown away, so the guess never becomes a setting. If the path names
    // no known container, the copy is tried as it is.
    EncoderSettings with_container = encoder->settings;
    if (const AVOutputFormat *own = av_guess_format(nullptr, encoder->path.c_str(), nullptr))
      with_container.container.value = own;
    if (!ApplySetting(&with_container, key, value, &why)) {
      ReportFailure(AV_LOG_ERROR, nullptr, "zk_encoder_set: %s\n", why.c_str());
      return -1;
    }
  }
  // The same setting is now applied to the real record, where its result counts.
  ZK_FAIL_IF(!ApplySetting(&encoder->settings, key, value, &why), -1, AV_LOG_ERROR,
             "zk_encoder_set: %s\n", why.c_str());
  return 1;
}

// Nothing is opened until this call: the settings become a plan, the plan an open output.
// `started` is set only after all of it worked, so after a failure the same handle can be changed
// with SetEncoder and started again.
int32_t StartEncoder(zk_encoder_context *encoder) {
  ZK_FAIL_IF(!encoder->named_settings, -1, AV_LOG_ERROR,
             "zk_encoder_start: the encoder was made by zk_init_encoder, which started it\n");
  ZK_FAIL_IF(encoder->started, -1, AV_LOG_ERROR,
             "zk_encoder_start: the encoder has started already\n");
  OutputPlan plan;
  std::string why;
  ZK_FAIL_IF(!ResolvePlan(encoder->settings, encoder->path, &plan, &why), -1, AV_LOG_ERROR,
             "zk_encoder_start: %s; settings: %s\n", why.c_str(),
             ListSettings(encoder->settings.given).c_str());
  ZK_FAIL_IF(
      avformat_alloc_output_context2(&encoder->output, plan.format, nullptr, plan.path.c_str()) < 0,
      -1, AV_LOG_ERROR, "Could not avformat_alloc_output_context2\n");
  const std::string given = "the settings " + plan.listing;
  if (!OpenFromPlan(encoder, plan, Refusal{"zk_encoder_start", given, given}, false)) {
    // Nothing of the output stays behind: a file created before the header
    // failed is removed, and the handle keeps its settings for another try.
    const bool created = encoder->output->pb != nullptr;
    // `created` is read before this because closing releases the output that holds `pb`. The file
    // is removed only after it is closed, as some systems refuse to delete an open file.
    CloseOutput(encoder);
    if (created) std::remove(plan.path.c_str());
    return -1;
  }
  encoder->started = true;
  encoder->in_force = SettingsInForce(plan);
  if (plan.has_audio)
    encoder->in_force.emplace_back("audio_frame_size", std::to_string(encoder->audio_frame_size));
  // Options passed through to an encoder or the muxer are listed under a prefix, so the same name
  // can appear for several of them: a video option "threads" is found as "video:threads" and an
  // audio one as "audio:threads".
  for (const auto &option : encoder->settings.video_options)
    encoder->in_force.emplace_back("video:" + option.first, option.second);
  for (const auto &option : encoder->settings.audio_options)
    encoder->in_force.emplace_back("audio:" + option.first, option.second);
  for (const auto &option : plan.muxer_options)
    encoder->in_force.emplace_back("container:" + option.first, option.second);
  return 1;
}

// Answers in three ways: a value, an empty string for a known key that has none, or null with a
// message for a missing or unknown key. The pointer aims into the record's own strings, so it is
// valid only as long as that entry exists; copy it to keep it.
const char *GetSetting(zk_encoder_context *encoder, const char *key) {
  ZK_FAIL_IF(key == nullptr, nullptr, AV_LOG_ERROR, "zk_encoder_get: no key\n");
  // Before the start only what the host gave is known; afterwards the values in force replace it.
  const Options &values = encoder->started ? encoder->in_force : encoder->settings.given;
  for (const auto &entry : values)
    if (entry.first == key) return entry.second.c_str();
  // These are results of opening rather than values given beforehand. Asked for too early, or for
  // a stream the output does not have, they give an empty string and not the unknown-key error.
  for (const char *extra :
       {"video_encoder", "audio_encoder", "coded_width", "coded_height", "audio_frame_size"})
    if (std::strcmp(key, extra) == 0) return "";
  ZK_FAIL_IF(!IsSettingKey(key), nullptr, AV_LOG_ERROR, "zk_encoder_get: unknown key '%s'\n", key);
  return "";  // a key without a value (not given, or left to the encoder)
}

}  // namespace zk::encode
