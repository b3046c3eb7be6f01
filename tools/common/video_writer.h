// A new media file written with FFmpeg's encoders directly: H.264 pictures
// from packed RGB and, when asked for, an AAC sound track from interleaved
// stereo floats. (The library's encoder always gives an MP4 a sound stream;
// this writer leaves it out when there is no sound.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

namespace zk::tool {

struct VideoWriterSettings {
  int width = 0, height = 0;
  AVRational frame_rate{25, 1};
  int crf = 18;
  std::string preset = "veryfast";
  bool sound = false;  // an AAC stereo track at sample_rate
  int sample_rate = 48000;
};

class VideoWriter {
 public:
  VideoWriter();
  ~VideoWriter();

  // Creates `path` (its extension chooses the container) and writes the
  // header. False, with a reason on standard error, on failure.
  bool Open(const std::string &path, const VideoWriterSettings &settings);
  // Encodes the next picture (width x height x 3 bytes, rows packed).
  bool WritePicture(const uint8_t *rgb);
  // Appends `frames` stereo frames of sound (2 floats each).
  bool WriteSound(const float *samples, int64_t frames);
  // Sends what is left, drains the encoders and writes the trailer.
  bool Finish();

  int64_t pictures() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zk::tool
