// The sound clips of the loading and reading tests: six seconds of two tones
// that rise and fall (so that no frame equals its neighbours and a read one
// frame off cannot match) in each codec and container a host meets, alone
// and beside pictures.
#pragma once

#include <string>
#include <vector>

namespace zk::test {

struct SoundClip {
  const char *name;   // the fixture's file name; its extension chooses the container
  const char *codec;  // the encoder's options
  int rate;           // of the source, in Hz
  bool pictures;      // a video stream before the sound
};

// AAC (in MP4, MOV and Matroska; without noise substitution, whose noise a
// seek cannot give again), MP3 (constant and variable rate), Opus, FLAC and
// PCM.
const std::vector<SoundClip> &SoundClips();

// The clip made (once) with the ffmpeg CLI; "" after failing the test.
std::string MakeSoundClip(const SoundClip &clip);

}  // namespace zk::test
