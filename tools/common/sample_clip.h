// The demo's sample clip, made with the library's own encoder: colour bars
// scrolling to the left with a white square moving across them, and a sine
// tone.
#pragma once

#include <string>

namespace zk::tool {

struct SampleClip {
  int width = 640, height = 360;
  float frame_rate = 25.0f;
  int frames = 75;  // three seconds
  int sample_rate = 48000;
  double tone_hz = 440.0;
  int audio_frame_size = 0;  // samples per block, set by MakeSampleClip
};

// Writes the clip to `path` (H.264 and AAC, container from the extension).
// False with the reason in `error` when the encoder cannot be created or a
// call fails.
bool MakeSampleClip(const std::string &path, SampleClip *clip, std::string *error);

}  // namespace zk::tool
