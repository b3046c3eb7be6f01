// Damage and cuts in a file's own structure: where a container's elements
// stop making sense, where readable data starts again after them, and the
// filler that, laid over the damaged bytes, lets the demuxer read on; and
// whether a file ends inside its own structure (cut short, or still being
// written).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "media/byte_view.h"

struct AVFormatContext;

namespace zk::media {

// The container layouts whose structure is read here.
enum class Layout {
  kOther,
  kMatroska,   // Matroska and WebM: EBML elements
  kIsoMedia,   // MP4, MOV and their kin: boxes
  kTransport,  // MPEG transport stream: fixed-size packets
};
Layout LayoutOf(const AVFormatContext *format);

// Where reading goes on after damage, and the covers that take the demuxer
// there: each a position and the bytes laid over the file from it.
struct Repair {
  int64_t damaged = -1;  // the first byte that is no part of a readable element
  int64_t resume = -1;   // the first byte of readable data after it
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> covers;
};

// What earlier walks of a file's structure found: where a walk may start (an
// element found good, a section and an element inside it, at or before the
// data read; -1 for none), and the file's track numbers once read.
struct WalkStart {
  int64_t section = -1;
  int64_t child = -1;
  std::vector<int64_t> tracks;
};

// Looks for damage in the structure of `view` at or after byte `from` (the
// end of the data read so far) and before byte `until`, followed by readable
// data. For ISO media read to its end (`read_to_end`), a fragment after
// `from` that gave no packet is the damaged part. True and the repair when
// one is found; false for intact structure, or damage with nothing readable
// after it. The walk starts at `start` where that lies at or before `from`,
// and leaves there the last good element at or before `from`.
bool FindRepair(const ByteView &view, Layout layout, int64_t from, int64_t until, bool read_to_end,
                Repair *repair, WalkStart *start);

// True when the file ends inside its own structure: an element or box goes
// on past the last byte, or a transport stream ends with a part of a packet.
bool EndsInsideStructure(const ByteView &view, Layout layout);

}  // namespace zk::media
