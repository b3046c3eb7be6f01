// Frames for the region tracker: a texture moved by a known similarity
// motion, rectangular masks and the tracker's grey image of a frame.
#pragma once

#include <cstdint>
#include <vector>

#include "support/textures.h"
#include "tracking/track_image.h"

namespace zk::test {

// Maps a reference position to its position in the moved frame: rotation by
// `angle` and scale `scale` about the frame centre, then shift (dx, dy).
struct Motion {
  double dx = 0, dy = 0, angle = 0, scale = 1;
};

// Packed RGB frame of the texture moved by `motion` about (width / 2,
// height / 2) in integer division.
std::vector<uint8_t> RenderFrame(const WaveTexture &texture, int width, int height,
                                 const Motion &motion = {});

// 4-byte mask frame: first byte `inside` within the rectangle, 0 elsewhere;
// the other three bytes are 255 everywhere (the tracker ignores them).
std::vector<uint8_t> RectMask(int width, int height, int x0, int y0, int w, int h,
                              uint8_t inside = 255);

// A one-channel width x height mask image: 1 within the rectangle, 0
// elsewhere.
void BoxMask(int width, int height, int x0, int y0, int w, int h, zk::tracking::TrackImage *mask);

// The one-channel image the tracker makes of a packed RGB frame: the mean of
// the three bytes over 255.
void GreyImage(const std::vector<uint8_t> &rgb, int width, int height,
               zk::tracking::TrackImage *image);

}  // namespace zk::test
