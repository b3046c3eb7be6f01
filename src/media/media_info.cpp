// The information text: a one-line summary of an opened file in the manner of
// FFmpeg's stream descriptions, fields separated by vertical bars, cut at 255
// characters.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include "media/media_info.h"

namespace zk::media {
namespace {

// The size includes the terminating NUL, which leaves 255 characters. InfoText assumes this size
// for its buffer, so DumpInfo must allocate the same.
constexpr size_t kInfoSize = 256;

// Borrows the buffer and never frees it. No length is stored: the text's own NUL marks where the
// next piece goes.
class InfoText {
 public:
  // The block comes from malloc with undefined content, so it needs a NUL before the first strlen.
  explicit InfoText(char *buffer) : buffer_(buffer) { buffer_[0] = '\0'; }

  // Appends a formatted piece into the space that remains; returns where the
  // piece starts (it may be cut short or empty).
  __attribute__((format(printf, 2, 3))) char *Append(const char *format, ...) {
    size_t length = std::strlen(buffer_);
    char *piece = buffer_ + length;
    // At length 255 the text is full and the result points at the final NUL, so callers must check
    // for an empty piece before changing it. At length 250, vsnprintf gets 6 bytes and writes at
    // most 5 characters and the NUL.
    if (length + 1 >= kInfoSize) return piece;
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, kInfoSize - length, format, args);
    va_end(args);
    return piece;
  }

 private:
  char *buffer_;
};

void describe_stream(const AVStream *stream, const AVCodecContext *codec, InfoText &text) {
  const char *type = av_get_media_type_string(codec->codec_type);
  const char *codec_name = avcodec_get_name(codec->codec_id);
  // The start of the piece is kept for the capital: flipping bit 32 turns 'v' (118) into 'V' (86).
  // That works because FFmpeg's type names are lower case.
  char *piece = text.Append("%s: %s", type ? type : "unknown", codec_name);
  // The type name begins with a capital letter.
  if (piece[0] != '\0') piece[0] = static_cast<char>(piece[0] ^ 32);
  // The decoder is named only when it differs from the codec, as in "av1 (libdav1d)".
  if (codec->codec != nullptr && std::strcmp(codec->codec->name, codec_name) != 0)
    text.Append(" (%s)", codec->codec->name);
  const char *profile = avcodec_profile_name(codec->codec_id, codec->profile);
  if (profile != nullptr) text.Append(" (%s)", profile);

  if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
    if (codec->sample_rate != 0) text.Append(", %d Hz, ", codec->sample_rate);
    char layout[128];
    if (av_channel_layout_describe(&codec->ch_layout, layout, sizeof layout) < 0) layout[0] = '\0';
    text.Append("%s", layout);
    if (codec->sample_fmt != AV_SAMPLE_FMT_NONE)
      text.Append(", %s", av_get_sample_fmt_name(codec->sample_fmt));
    // The depth is shown only when the samples do not fill their format: 24 bits in a 32-bit
    // format add " (24 bit)", 16 bits in a 16-bit format add nothing.
    if (codec->bits_per_raw_sample > 0 &&
        codec->bits_per_raw_sample != 8 * av_get_bytes_per_sample(codec->sample_fmt))
      text.Append(" (%d bit)", codec->bits_per_raw_sample);
  } else if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
    const AVRational rate = stream->avg_frame_rate;
    if (rate.num != 0 && rate.den != 0) {
      double fps = static_cast<double>(rate.num) / static_cast<double>(rate.den);
      // `v` is the rate in hundredths and picks the shortest exact form. 30000/1001 gives 2997 and
      // "29.97 fps", 25/1 gives 2500 and "25 fps", 1000/1 gives 100000 and "1k fps"; a rate that
      // rounds to 0 gets four decimals.
      long v = lrintf(static_cast<float>(fps * 100));
      if (v == 0)
        text.Append(", %1.4f fps", fps);
      else if (v % 100 != 0)
        text.Append(", %3.2f fps", fps);
      else if (v % 100000 != 0)
        text.Append(", %1.0f fps", fps);
      else
        text.Append(", %1.0fk fps", fps / 1000);
    }
    // The picture's size (the coded size may be larger, or not known yet).
    if (codec->width != 0) text.Append(", (%dx%d)", codec->width, codec->height);
  } else {
    // Other media types end here and get no bit rate.
    return;
  }
  const int64_t bit_rate = get_bit_rate(codec);
  if (bit_rate != 0)
    text.Append(", %lld kb/s", static_cast<long long>(bit_rate / 1000));
  else if (codec->rc_max_rate > 0)
    text.Append(", max. %lld kb/s", static_cast<long long>(codec->rc_max_rate / 1000));
}

}  // namespace

char *DumpInfo(const zk_decoder *d, const char *path, int32_t audio_only) {
  char *buffer = static_cast<char *>(std::malloc(kInfoSize));
  if (buffer == nullptr) return nullptr;
  InfoText text(buffer);
  // "clip.mp4" gives "mp4". A missing path, one without a dot, or one whose only dot is its first
  // character gives an empty format.
  const char *dot = path != nullptr ? std::strrchr(path, '.') : nullptr;
  text.Append("Format: %s", dot != nullptr && dot != path ? dot + 1 : "");
  text.Append("|");
  const AVFormatContext *format = d->format;
  // The codec context is checked too, because describe_stream reads it without a test.
  const bool has_video = d->video_stream >= 0 && d->video_codec != nullptr;
  const bool has_audio = d->audio_stream >= 0 && d->audio_codec != nullptr;
  if (audio_only != 0) {
    if (has_audio) describe_stream(format->streams[d->audio_stream], d->audio_codec, text);
  } else {
    if (has_video) describe_stream(format->streams[d->video_stream], d->video_codec, text);
    if (has_audio) {
      if (has_video) text.Append("|");
      describe_stream(format->streams[d->audio_stream], d->audio_codec, text);
    }
  }
  text.Append("|Duration: ");
  if (format->duration == AV_NOPTS_VALUE) {
    text.Append("N/A");
  } else {
    int64_t duration = format->duration;
    // Half a hundredth of a second is added so that the cut below rounds: 61239000 becomes
    // 61244000 and prints as 00:01:01.24, not .23. The test keeps the addition from overflowing.
    if (duration <= INT64_MAX - 5000) duration += 5000;
    int64_t seconds = duration / 1000000;
    int64_t micro = duration % 1000000;
    int64_t minutes = seconds / 60;
    seconds %= 60;
    int64_t hours = minutes / 60;
    minutes %= 60;
    text.Append("%02d:%02d:%02d.%02d", static_cast<int>(hours), static_cast<int>(minutes),
                static_cast<int>(seconds), static_cast<int>((100 * micro) / 1000000));
  }
  if (format->start_time != AV_NOPTS_VALUE) {
    // The sign is printed separately because the division loses it for starts within a second of
    // zero: -500000 has 0 whole seconds and prints as "-0.500000".
    const int64_t start = format->start_time;
    text.Append(", start: ");
    text.Append("%s%d.%06d", start < 0 ? "-" : "", static_cast<int>(std::llabs(start / 1000000)),
                static_cast<int>(std::llabs(av_rescale(start % 1000000, 1000000, 1000000))));
  }
  return buffer;
}

}  // namespace zk::media
