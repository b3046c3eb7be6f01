#include "common/first_channel.h"

#include <cstdio>

#include "zk.h"

namespace zktool {

bool LoadFirstChannel(const std::string &path, int sample_rate, std::vector<float> *samples) {
  int32_t width = 0, height = 0, video = -1, audio = -1, rotation = 0, pixel_format = 0;
  float duration = 0, frame_rate = 0, kbps = 0;
  void *decoder = zk_init_decoder(path.c_str(), 1.0f, &width, &height, &duration, &video, &audio,
                                  &rotation, &frame_rate, &kbps, &pixel_format);
  if (decoder == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  if (audio < 0) {
    std::fprintf(stderr, "%s has no sound track\n", path.c_str());
    zk_free_decoder(decoder);
    return false;
  }
  // Stereo keeps the first channel apart (a mono track is loaded onto both).
  int32_t bytes = 0;
  const float *loaded = zk_load_audio(decoder, &bytes, sample_rate, 2);
  if (loaded == nullptr) {
    std::fprintf(stderr, "cannot load the sound of %s\n", path.c_str());
    zk_free_decoder(decoder);
    return false;
  }
  const size_t frames = static_cast<size_t>(bytes) / (2 * sizeof(float));
  samples->resize(frames);
  for (size_t i = 0; i < frames; ++i) (*samples)[i] = loaded[2 * i];
  zk_free_decoder(decoder);
  return true;
}

}  // namespace zktool
