// The family's one way of reading an input's packets and of positioning it.
// Reading passes over read errors (demuxers resume after damaged data) and,
// where the demuxer gives up before the end (damaged Matroska clusters or
// fragments of an MP4), resumes after the damage: the damaged bytes are
// covered with the container's own filler (media/damage.h) and the demuxer
// reopened on the covered file, or, for other containers, moved on by a
// seek by byte beyond the failing position, then by time. Each resume moves
// forward; the span lost is reported once, as a warning naming the export
// that read it. Attached pictures without a time stamp are given time 0.
#pragma once

#include <cstdint>

#include "media/decoder.h"

namespace zk::media {

// Names `call` in the damage warning while the scope lasts (unless an outer
// scope already named one).
class ReadingFor {
 public:
  ReadingFor(zk_decoder *decoder, const char *call);
  ~ReadingFor();
  ReadingFor(const ReadingFor &) = delete;
  ReadingFor &operator=(const ReadingFor &) = delete;

 private:
  zk_decoder *decoder_;
  const char *outer_;
};

// An input as the reader takes it: the demuxer (replaced by a reopen on the
// covered file), the state of its reading, and the stream whose packets a
// resume positions by first (-1: any), and the handle's cancel request,
// tested before each packet (a long call that zk_cancel stops reads no
// further). The record's own (InputOf), or a demuxer of a reader of its own
// (the sound's, media/audio_read.h).
struct InputRef {
  AVFormatContext **format;
  InputReading *reading;
  int lead_stream;
  CancelRequest *cancel;
};

// The record's input: its demuxer, its reading, its video stream.
InputRef InputOf(zk_decoder *decoder);

// Positions the input as av_seek_frame does with these arguments (its
// result), starting a new reading pass.
int SeekInput(const InputRef &input, int stream, int64_t timestamp, int flags);
int SeekInput(zk_decoder *decoder, int stream, int64_t timestamp, int flags);

// The next packet of the input into `packet`: 0, or (with the packet
// unreferenced) the code that ended the input: AVERROR_EOF at its end,
// another error when it cannot be read any further.
int ReadInput(const InputRef &input, AVPacket *packet);
int ReadInput(zk_decoder *decoder, AVPacket *packet);

// Whether the input, when reading last met its end, ended early: a read
// error, or a file that ends inside its own structure (cut short, or still
// being written). False while reading has not met the end.
bool InputWasCut(zk_decoder *decoder);

// Reads the input's packets into `packet` and hands each to `on_packet`
// (false stops the reading); the packet is unreferenced after each. Returns
// true when on_packet stopped the reading, false at the end of the input;
// *error (if given) receives the code that ended it.
template <typename Input, typename OnPacket>
bool ReadInputPackets(Input &&input, AVPacket *packet, OnPacket &&on_packet, int *error = nullptr) {
  for (;;) {
    const int ret = ReadInput(input, packet);
    if (ret < 0) {
      if (error != nullptr) *error = ret;
      return false;
    }
    const bool more = on_packet(packet);
    av_packet_unref(packet);
    if (!more) return true;
  }
}

}  // namespace zk::media
