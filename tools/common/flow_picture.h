// Pictures and files of a dense flow field for the tool: the usual colour
// wheel rendering (hue = direction, saturation = magnitude) and the .flo
// format (magic 202021.25, width, height, row-major u, v floats).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk::tool {

// A flow field in row-major order, u and v interleaved per pixel.
struct FlowField {
  int width = 0;
  int height = 0;
  std::vector<float> uv;
};

// Converts the library's column-major (u, v) buffer.
FlowField FlowFromColumnMajor(const float *buffer, int width, int height);

// Packed RGB rendering, magnitudes normalised by the largest one (at least
// `minimum_scale` pixels, so that a nearly still field stays pale). Returns
// the largest magnitude through `max_magnitude` if given.
std::vector<uint8_t> FlowToColourWheel(const FlowField &flow, double minimum_scale = 1.0,
                                       double *max_magnitude = nullptr);

// Packed RGB rendering of forward-backward errors (zk_flow_consistency's
// column-major buffer, in flow pixels): black at 0, white from 2 pixels up,
// grey between; red where the pixel leaves the frame.
std::vector<uint8_t> ConsistencyPicture(const float *errors, int width, int height);

// Writes a .flo file; prints a reason to standard error and returns false on failure.
bool WriteFlo(const std::string &path, const FlowField &flow);

}  // namespace zk::tool
