/*
 * Opens the file, loads its sound as two interleaved channels and copies out every other sample,
 * freeing the decoder on each way out once it is open.
 */
#include "common/first_channel.h"

#include <cstdio>

#include "common/decoder_open.h"
#include "zk.h"

namespace zktool {

bool LoadFirstChannel(const std::string &path, int sample_rate, std::vector<float> *samples) {
  DecoderInfo info;
  void *decoder = OpenDecoder(path, 1.0f, &info);
  if (decoder == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  if (info.audio < 0) {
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
  // The byte count covers both channels, 8 bytes a frame: 48000 bytes give 6000 frames.
  const size_t frames = static_cast<size_t>(bytes) / (2 * sizeof(float));
  samples->resize(frames);
  for (size_t i = 0; i < frames; ++i) (*samples)[i] = loaded[2 * i];
  // The samples have been copied by now, so the result does not depend on the decoder.
  zk_free_decoder(decoder);
  return true;
}

}  // namespace zktool
