/*
 * Turns packed pictures by quarter turns while copying them. A display rotation is first reduced
 * to 0, 90, 180 or 270 by QuarterTurn or UprightTurn, and that value then drives both TurnedSize
 * and TurnPicture, so the buffer and the pixel positions agree.
 */
#include "common/picture_turn.h"

#include <cstddef>
#include <cstdio>

namespace zk::tool {

int QuarterTurn(int degrees) {
  // The remainder of a negative angle is negative in C++, hence the second step: -90 becomes 270,
  // and 450 becomes 90.
  const int turn = ((degrees % 360) + 360) % 360;
  return turn % 90 == 0 ? turn : -1;
}

int UprightTurn(const char *command, int degrees) {
  const int turn = QuarterTurn(degrees);
  if (turn >= 0) return turn;
  std::fprintf(stderr,
               "zk %s: the display rotation of %d degrees is not a quarter turn; the pictures are "
               "written as stored\n",
               command, degrees);
  return 0;
}

void TurnedSize(int turn, int width, int height, int *out_width, int *out_height) {
  const bool sideways = turn == 90 || turn == 270;
  *out_width = sideways ? height : width;
  *out_height = sideways ? width : height;
}

void TurnPicture(const uint8_t *from, int width, int height, int in_channels, int turn, uint8_t *to,
                 int out_channels) {
  int out_width = 0, out_height = 0;
  TurnedSize(turn, width, height, &out_width, &out_height);
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = from + static_cast<size_t>(y) * width * in_channels;
    for (int x = 0; x < width; ++x) {
      int dx = x, dy = y;
      // In a picture 3 wide and 2 high, the top left pixel lands at x 1, y 0, the top right of the
      // 2 by 3 result.
      if (turn == 90) dx = height - 1 - y, dy = x;
      if (turn == 180) dx = width - 1 - x, dy = height - 1 - y;
      if (turn == 270) dx = y, dy = width - 1 - x;
      uint8_t *p = to + (static_cast<size_t>(dy) * out_width + dx) * out_channels;
      const uint8_t *q = row + static_cast<size_t>(x) * in_channels;
      for (int c = 0; c < out_channels; ++c) p[c] = c < in_channels ? q[c] : 255;
    }
  }
}

}  // namespace zk::tool
