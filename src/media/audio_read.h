// Sound read by range: the selected audio stream of a decoder record decoded
// through a demuxer and a decoder of its own, resampled to the host's rate and
// channel count, from any output sample on. What it gives at any start is the
// very samples a reading from the track's first sample gives there: a read
// that continues where the last one ended decodes on; one elsewhere seeks far
// enough before it for the decoder and the resampler to reach the same state
// (or, where that cannot be had, decodes from the start of the file).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "media/decoder.h"
#include "media/packet_reader.h"

namespace zk::media {

// The lowest output rate of a load or a read: the resampler's filter spans 32
// output samples and gives nothing at all for a track shorter than that, so
// below this rate whole seconds of sound would vanish.
constexpr int32_t kMinAudioRate = 1000;

class AudioReader {
 public:
  // How the reader gets at the file's packets.
  enum class Source {
    kOwn,         // a demuxer of its own on the record's file
    kOwnOrShared  // that, else (a pipe, a URL that cannot be opened twice)
                  // the record's own demuxer, rewound by a seek
  };

  explicit AudioReader(zk_decoder *decoder);
  ~AudioReader();
  AudioReader(const AudioReader &) = delete;
  AudioReader &operator=(const AudioReader &) = delete;

  // Gets ready to read the record's audio stream at `rate` Hz in `channels`
  // (1: mono, anything else: stereo) channels, from the first sample, for
  // the export `call` (named in a damage warning). False after logging why.
  bool Prepare(int32_t rate, int32_t channels, Source source, const char *call);

  // Whether the reader is prepared for the record's audio stream at this
  // rate and channel count.
  bool PreparedFor(int32_t rate, int32_t channels) const;

  // Writes the output frames from number `first` on (sample `first` of the
  // whole track at the output rate), at most `frames` of them, interleaved
  // into `out`. The number written: fewer at the end of the sound, 0 past
  // it; -1 after logging why.
  int64_t Read(int64_t first, float *out, int64_t frames);

  // Where the track's first sample lies, in seconds of the streams' clock:
  // the time of the first frame the decoder gives (after the priming samples
  // it drops). NaN for a track of no frame at all. Decodes the first frame if
  // that has not been done yet.
  double FirstSampleTime();

  // The same once a read has placed the track's first sample; NaN before
  // (nothing is decoded), and for a track without time stamps.
  double KnownFirstSampleTime() const;

  // Where the track's first sample lies relative to the first picture (as
  // zk_audio_start_offset says), 0 without video: StartOffset decodes the
  // first frame if need be; KnownStartOffset is NaN until a read placed the
  // track. The first picture is looked for through a demuxer of its own.
  double StartOffset();
  double KnownStartOffset();

 private:
  InputRef Input();
  AVFormatContext *OpenDemuxer() const;
  bool OpenInput();
  double PictureTime();
  double StartOffsetOf(double first);
  bool Restart();
  bool Reposition(int64_t first);
  bool SeekBefore(int64_t input_sample, int64_t out_frame, int64_t preroll);
  bool Produce();
  bool TakeFrame(AVFrame *frame);
  bool Resample(const uint8_t *const *planes, int count);
  bool Flush();
  bool ConfigureResampler(const AVFrame *frame);
  int64_t SampleOf(const AVFrame *frame) const;
  void ReleaseInput();

  zk_decoder *decoder_;
  int32_t stream_ = -1;
  int32_t out_rate_ = 0;
  int32_t out_channels_ = 0;
  bool own_input_ = true;
  const char *call_ = "";
  AVFormatContext *input_ = nullptr;
  // The reading of the own demuxer (its resumes after damage).
  std::unique_ptr<InputReading> reading_;
  // Where the first picture lies (NaN until looked for).
  double picture_time_ = std::numeric_limits<double>::quiet_NaN();
  AVCodecContext *codec_ = nullptr;
  SwrContext *resampler_ = nullptr;
  AVPacket *packet_ = nullptr;
  AVFrame *frame_ = nullptr;
  // The input's packets have not been read since it was opened (a reading
  // from the first sample needs no seek, which could pass over a packet the
  // decoder needs for its priming).
  bool fresh_ = false;
  bool configured_ = false;
  int32_t in_rate_ = 0;
  int32_t in_format_ = -1;
  AVChannelLayout in_layout_{};

  // The track's first sample: the first frame's time stamp in the stream's
  // ticks (have_origin_ once known; timed_ when it had one), and that frame's
  // sample count.
  bool have_origin_ = false;
  bool timed_ = false;
  int64_t origin_ticks_ = 0;
  int64_t first_frame_samples_ = 0;
  // Time stamps in ticks longer than a sample are put on the codec's frame
  // grid (frame_size_ samples a frame, 0 when it has none).
  bool coarse_ = false;
  int64_t frame_size_ = 0;
  // Decoder samples to decode before the first one kept after a seek.
  int64_t warm_up_ = 0;

  // The pass since the last positioning: the input sample the next decoded
  // sample has (unknown, -1, until a frame after a seek placed it), the
  // first input sample fed to the resampler, and the check of where a seek
  // landed.
  int64_t next_input_ = 0;
  int64_t feed_from_ = 0;
  bool check_landing_ = false;
  int64_t landing_limit_ = 0;
  bool landed_late_ = false;
  int attempts_ = 0;
  // Resampled frames of the pass not handed out yet: buffer_ holds
  // buffered_ frames, of which the first taken_ are gone; the next one is
  // output frame have_from_. out_next_ is the output frame after the last
  // one buffered.
  std::vector<float> buffer_;
  int64_t buffered_ = 0;
  int64_t taken_ = 0;
  int64_t have_from_ = 0;
  bool positioned_ = false;
  bool ended_ = false;
  // A failure that ends the reading (logged).
  bool failed_ = false;
  // Planes of a frame cut at the first sample kept.
  std::vector<const uint8_t *> planes_;
};

// zk_read_audio on a record.
int64_t ReadAudio(zk_decoder *decoder, double start, float *out, int64_t frames,
                  int32_t sample_rate, int32_t channel_count);

}  // namespace zk::media
