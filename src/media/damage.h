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

// Looks for damage in the structure of `view` at or after byte `from` (the
// end of the data read so far) and before byte `until`, followed by readable
// data. `tracks` are the container's own numbers of its tracks (a Matroska
// block names its track). For ISO media read to its end, `from` lying before
// a fragment that gave no packet makes that fragment the damaged part. True
// and the repair when one is found; false for intact structure, or damage
// with nothing readable after it.
bool FindRepair(const ByteView &view, Layout layout, const std::vector<int64_t> &tracks,
                int64_t from, int64_t until, bool read_to_end, Repair *repair);

// True when the file ends inside its own structure: an element or box goes
// on past the last byte, or a transport stream ends with a part of a packet.
bool EndsInsideStructure(const ByteView &view, Layout layout);

}  // namespace zk::media
