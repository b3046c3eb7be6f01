// Packed pictures turned upright as a stream's display rotation asks: the
// tool's writers store what a player would show.
#pragma once

#include <cstdint>

namespace zk::tool {

// The clockwise quarter turn (0, 90, 180 or 270) for a display rotation of
// `degrees` (any multiple of 90, negative too); -1 for another angle.
int QuarterTurn(int degrees);

// The turn that makes a stream of display rotation `degrees` upright; 0,
// with "zk COMMAND: the display rotation of N degrees is not a quarter turn;
// the pictures are written as stored" on standard error, for another angle.
int UprightTurn(const char *command, int degrees);

// The size of a width x height picture turned by `turn` degrees.
void TurnedSize(int turn, int width, int height, int *out_width, int *out_height);

// Copies the packed `from` (width x height, `in_channels` bytes a pixel)
// into the packed `to` (`out_channels` bytes a pixel: the first
// in_channels copied, an extra fourth one 255), turned clockwise by `turn`.
void TurnPicture(const uint8_t *from, int width, int height, int in_channels, int turn, uint8_t *to,
                 int out_channels);

}  // namespace zk::tool
