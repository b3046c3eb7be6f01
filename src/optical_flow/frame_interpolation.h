// The in-between picture of two frames at a time t in [0, 1], from the flow
// each way. Every output pixel looks for the pixel of frame 0 that the
// forward flow carries onto it at time t (x0 + t f01(x0) = x) and for the
// pixel of frame 1 that the backward flow carries onto it (x1 + (1 - t)
// f10(x1) = x), each by fixed-point iteration. The two samples are blended by
// closeness in time and by how visible each source pixel is, judged by its
// forward-backward error: a pixel that the other frame does not see (it is
// covered there) counts for little, and one with no source at all on a side
// (it comes from outside that frame, or from behind something that moves)
// is taken from the other side alone.
#pragma once

#include <cstdint>

namespace zk::optical_flow {

struct InterpolationInput {
  int32_t width, height;           // of both frames and the result
  const uint8_t *frame0, *frame1;  // packed RGB, rows unpadded
  // Flow buffers in the exports' layout (column-major (u, v) pairs) of
  // flowWidth x flowHeight, width and height whole multiples of them; their
  // values are in pixels of the flow's grid.
  int32_t flowWidth, flowHeight;
  const float *flow01, *flow10;
  double t;  // 0 gives frame 0, 1 gives frame 1
};

// Writes width x height packed RGB pixels to `out`. Rows run over the
// library's worker pool; the result is the same for any worker count.
// Allocates the two consistency maps (flow size) and nothing per pixel.
void InterpolateFrame(const InterpolationInput &input, uint8_t *out);

}  // namespace zk::optical_flow
