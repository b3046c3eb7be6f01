// The frame index of a decoder: every video frame the decoder puts out, in
// the order it puts them out, with its time stamp and key flag, built from
// the input's packets (decoding only where the packets cannot tell what the
// decoder gives); and the positioning of the input at a key frame that the
// timeline calls share.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/decoder.h"
#include "media/packet_reader.h"

namespace zk::media {

// An owned packet, for a packet held back between reading and decoding.
struct PacketRelease {
  void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketRelease>;

struct IndexEntry {
  int64_t pts = 0;  // presentation time stamp (interpolated when the packet had none)
  int64_t dts = AV_NOPTS_VALUE;
  // The time stamp the demuxer positions by for this frame's packet: its
  // decode time stamp when known, else its presentation time stamp.
  int64_t seek_ts = 0;
  // Position of the packet among the video stream's packets in file order
  // (those the index leaves out counted too).
  int64_t packet_number = 0;
  int64_t pos = -1;  // byte position of the packet in the file, -1 when unknown
  bool key = false;  // the packet's key flag
};

struct FrameIndex {
  std::vector<IndexEntry> entries;  // the order the decoder puts them out
  // For each frame, the last key frame at or before it in that order, -1
  // when there is none.
  std::vector<int32_t> key_before;
  // Every frame has a time stamp of its own, so decoded frames are told
  // apart by it; otherwise they are counted from the start of the stream.
  bool timed = true;
  // The times rise from frame to frame (presentation order): frames are
  // found by their time. Otherwise (times that go back or repeat, as at a
  // splice, or presentation times the packets do not give) the entries are
  // the decoder's own order and times, and frames are found by the byte
  // position of their packet: `by_position` holds (position, frame), sorted.
  bool ordered = true;
  std::vector<std::pair<int64_t, int32_t>> by_position;
  int32_t damaged = 0;
  int32_t interpolated = 0;
  int32_t hidden = 0;  // packets an edit list hides
  // Packets the decoder gives no picture for: a stream that starts in the
  // middle of a group of pictures, a last packet cut short.
  int32_t left_out = 0;
  bool truncated = false;
  // The packet of a key frame between positioning and decoding, allocated
  // with the index so that searches allocate nothing.
  PacketPtr held{av_packet_alloc()};
  // Where the counting search last delivered (frame number, the input's
  // byte position then, the pts handed out); -1 when unknown.
  int32_t cursor = -1;
  int64_t cursor_position = -1;
  int64_t cursor_pts = 0;
};

// zk_build_index on a record (any stream layout): the frame count, or -1
// after logging why.
int32_t BuildIndex(zk_decoder *decoder);

// zk_index_percentage: the build's progress as a fraction from 0 to 1.
float IndexProgress(const zk_decoder *decoder);

// zk_index_entry: 1 and the frame's time and key flag, or 0.
int32_t IndexEntryOf(const zk_decoder *decoder, int32_t frame, double *out_time, uint8_t *out_key);

// Releases the record's index (if any).
void FreeFrameIndex(zk_decoder *decoder);

// The number of the frame whose pts is `pts`, -1 when none has it (an
// ordered index).
int32_t FrameWithPts(const FrameIndex &index, int64_t pts);

// The number of the frame whose packet lies at byte `pos`, -1 when none
// does (an index that is not ordered).
int32_t FrameWithPosition(const FrameIndex &index, int64_t pos);

// The frame last handed out (the record's current picture), -1 when it is
// none of the index's.
int32_t CurrentFrame(const zk_decoder *decoder, const FrameIndex &index);

// The last frame whose pts is at or before `pts` (in the index's order), -1
// when there is none.
int32_t LastFrameAtOrBefore(const FrameIndex &index, int64_t pts);

// Where the first picture of the video lies on the input's timeline, in
// seconds: the first frame of the index when there is one, else the stream's
// start, or, for a stream that starts without a key frame, its first key
// frame (the first picture a decoder gives). Reads the input's first packets
// then; the input is left positioned anywhere.
double FirstPictureTime(zk_decoder *decoder);

// The same read through another demuxer of the file (at its start; it is
// left anywhere), `packet` receiving the packets looked at: the record's
// input is not touched.
double FirstPictureTime(const zk_decoder *decoder, const InputRef &input, AVPacket *packet);

// Time of a frame in seconds.
double EntryTime(const zk_decoder *decoder, const IndexEntry &entry);

// Positions the input at the start of the file with the decoder reset.
void RewindInput(zk_decoder *decoder);

// Positions the input at key frame `key` of the index with the decoder reset
// and moves that frame's packet into `held`. *seek_ts receives the time stamp
// that positions the input at (or before) that packet again (INT64_MIN: the
// start of the file). False when the packet cannot be found.
bool PositionAtKey(zk_decoder *decoder, const FrameIndex &index, int32_t key, AVPacket *held,
                   int64_t *seek_ts);

// Positions the input by a time stamp of the video stream, at or before it
// (INT64_MIN, or a time the demuxer refuses: the start of the file), with the
// decoder reset.
void PositionAt(zk_decoder *decoder, int64_t seek_ts);

// Whether the input is positioned at `entry`'s packet by its byte position:
// where the index's times go back or repeat (a demuxer that finds a time by
// searching the file may land in the wrong piece of a splice) and the
// demuxer can seek by byte.
bool PositionsByByte(const zk_decoder *decoder, const FrameIndex &index, const IndexEntry &entry);

// Positions the input at byte `pos` (a packet's start), with the decoder
// reset.
void PositionAtByte(zk_decoder *decoder, int64_t pos);

}  // namespace zk::media
