// The first channel of a file's whole sound track, loaded with the library.
#pragma once

#include <string>
#include <vector>

namespace zktool {

// Loads the track resampled to `sample_rate` Hz and keeps its first channel.
// Returns false with a message on standard error when the file cannot be
// opened or has no sound.
bool LoadFirstChannel(const std::string &path, int sample_rate, std::vector<float> *samples);

}  // namespace zktool
