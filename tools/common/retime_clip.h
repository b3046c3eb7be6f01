// The work of `zk retime`, also run by the demo: a clip (or a span of it)
// slowed down by a factor or brought to another frame rate, the in-between
// pictures made by the library's frame interpolation from the flow each way
// between neighbouring frames, and the sound stretched with its pitch kept.
#pragma once

#include <string>

#include "common/media_writer.h"

namespace zk::tool {

struct RetimeOptions {
  std::string in, out;
  double factor = 0;        // > 0: slow motion by this factor, the frame rate kept
  std::string fps;          // not empty: this frame rate (a fraction or decimal), the duration kept
  double flow_scale = 0.5;  // flow computed at 1 / round(1 / flow_scale) of the size
  double start = 0;         // seconds into IN
  double duration = -1;     // seconds of IN; negative: to the end
  WriterOptions writer;     // codecs and rate control; --no-audio: no sound track
  // The flow's preset (zk_compute_flow): "exact" is zk_compute_of with the
  // tool's settings, each pair after the first started from the one before.
  std::string flow_preset = "quality";
};

// The defaults of the retime's writing options: H.264 crf 18, preset
// veryfast.
WriterOptions RetimeWriterDefaults();

// A pair of neighbouring frames shows a scene cut when fewer than this share
// of the flow's pixels are consistent (forward-backward error below one
// pixel of the flow's grid, zk_flow_consistency): its in-between pictures
// repeat the nearer frame instead of blending two scenes.
constexpr double kCutConsistentShare = 0.1;

// Prints the summary line "OUT: N frames ..." on standard output and
// failures ("zk retime: ...") on standard error. Returns the exit status: 0,
// or 1 when the clip cannot be read or written or has fewer than two frames
// in the span.
int RetimeClip(const RetimeOptions &options);

}  // namespace zk::tool
