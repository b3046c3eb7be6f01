// What the family's one packet reader (media/packet_reader.h) keeps about
// the reading of a decoder's input: where the current pass has got to (so
// that a resume after damage goes on from there, and never goes back), the
// covered view of a damaged file, and the resumes made.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/byte_view.h"
#include "media/damage.h"

struct AVIOContext;

namespace zk::media {

struct InputReading {
  InputReading() = default;
  InputReading(const InputReading &) = delete;
  InputReading &operator=(const InputReading &) = delete;
  // Releases the reading context after the demuxer that read through it.
  ~InputReading();

  // The export reading now, named in the damage warning.
  const char *call = "";

  // The file seen through covers of its damaged parts: made when damage is
  // first looked for; the demuxer reads through it (through `context`) once
  // a cover was laid.
  std::unique_ptr<ByteView> view;
  bool view_tried = false;  // made, or found impossible (not a local file)
  AVIOContext *context = nullptr;
  int repairs = 0;  // covers laid, for the life of the handle
  // Structure found intact from this byte to the end: no need to look again.
  int64_t intact_from = INT64_MAX;
  WalkStart walk_start;  // where the next look at the structure may start

  // The current pass: what was handed out since the input was last
  // positioned. Per stream: the byte position, decode time stamp and end
  // time stamp of the last packet (-1 and INT64_MIN when none).
  std::vector<int64_t> last_pos;
  std::vector<int64_t> last_dts;
  std::vector<int64_t> last_end_ts;
  int64_t last_end = -1;  // the furthest byte of a packet handed out
  // The usual number of bytes between one packet's end and the next one's
  // start (other streams' data, the container's own), a running average.
  double usual_gap = 0.0;
  int read_errors = 0;    // read errors in a row
  int seeks_forward = 0;  // resumes by a seek of the demuxer's own in this pass
  // After a resume: packets at or before those handed out are passed over;
  // the first packet past the damage reports the span lost.
  bool skipping = false;
  bool check_landing = false;
  bool report = false;
  int64_t damaged_from = -1, damaged_to = -1;
  // The code reading last ended with (0 while it has not ended).
  int ended_with = 0;
};

}  // namespace zk::media
