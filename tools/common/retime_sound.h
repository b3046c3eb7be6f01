// The sound of `zk retime`: the span's sound read by range as the pictures
// go, placed by where the track starts (silence before a track that starts
// late), stretched with its pitch kept when the pictures are slowed down.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/audio_stretch.h"
#include "common/audio_track.h"
#include "common/media_facts.h"
#include "zk.h"

namespace zk::tool {

class RetimeSound {
 public:
  RetimeSound(zk_decoder *decoder, int rate);

  // Places the span from `origin` to `end` seconds of the streams' clock
  // (end infinite: to the end of the sound) on the output, whose sound
  // starts at `origin`, stretched by `factor` (1: as it is). False, with the
  // reason on standard error ("zk retime: ..."), when there is no sound to
  // write.
  bool Start(const MediaClock &clock, double origin, double end, double factor);

  // Writes the output's sound up to output frame `due` (or the span's end).
  bool WriteUntil(zk_encoder *encoder, int64_t due);
  // Writes the rest of the span's sound.
  bool WriteRest(zk_encoder *encoder) { return WriteUntil(encoder, INT64_MAX); }

 private:
  // Reads (and stretches) the next piece of the span (ended_ once it was
  // the last); false on a failure.
  bool Produce();

  SoundReader reader_;
  int rate_;
  bool stretch_ = false, ended_ = false;
  SoundStretcher stretcher_;
  int64_t next_ = 0, stop_ = INT64_MAX;  // track frames of the span still to read
  std::vector<float> piece_, out_;       // out_: output frames from out_at_ on
  size_t out_at_ = 0;
  int64_t sent_ = 0;
};

}  // namespace zk::tool
