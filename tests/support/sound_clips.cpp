/*
 * Holds the table of clips and turns an entry into ffmpeg arguments, inputs before encoder
 * options, which MakeMedia gets along with the file name.
 */
#include "support/sound_clips.h"

#include <cstdio>

#include "support/fixtures.h"

namespace zk::test {

const std::vector<SoundClip> &SoundClips() {
  static const std::vector<SoundClip> clips = {
      {"sound_aac.m4a", "-c:a aac -b:a 96k -aac_pns 0", 44100, false},
      {"sound_aac_video.mp4", "-c:a aac -b:a 96k -aac_pns 0", 48000, true},
      {"sound_aac.mov", "-c:a aac -b:a 96k -aac_pns 0", 48000, false},
      {"sound_aac_video.mov", "-c:a aac -b:a 96k -aac_pns 0", 44100, true},
      {"sound_aac_video.mkv", "-c:a aac -b:a 96k -aac_pns 0", 48000, true},
      {"sound_mp3.mp3", "-c:a libmp3lame -b:a 128k", 44100, false},
      {"sound_mp3_vbr.mp3", "-c:a libmp3lame -q:a 4", 48000, false},
      {"sound_mp3_video.mkv", "-c:a libmp3lame -b:a 128k", 44100, true},
      {"sound_opus.opus", "-c:a libopus -b:a 64k", 48000, false},
      {"sound_opus_video.mkv", "-c:a libopus -b:a 64k", 48000, true},
      {"sound_flac.flac", "-c:a flac", 44100, false},
      {"sound_flac_video.mkv", "-c:a flac", 48000, true},
      {"sound_pcm.wav", "-c:a pcm_s16le", 44100, false},
      {"sound_pcm_video.mov", "-c:a pcm_s16le", 48000, true},
  };
  return clips;
}

std::string MakeSoundClip(const SoundClip &clip) {
  // The bar separates two channels. A tone's pitch is the derivative of its phase: (150 + 400t)t
  // gives 150 + 800t, rising from 150 to 4950 Hz over the 6 seconds, and (900 - 60t)t gives 900 -
  // 120t, falling from 900 to 180 Hz.
  char sound[256];
  std::snprintf(sound, sizeof sound,
                "-f lavfi -i aevalsrc='0.4*sin(2*PI*(150+400*t)*t)|0.3*sin(2*PI*(900-60*t)*t)':"
                "sample_rate=%d:duration=6 ",
                clip.rate);
  // Lasts as long as the sound. Each piece ends in a space because they are joined as they stand.
  const std::string pictures =
      clip.pictures ? "-f lavfi -i testsrc2=size=96x64:rate=25:duration=6 " : "";
  const std::string video = clip.pictures ? "-c:v libx264 -preset ultrafast " : "";
  return MakeMedia(clip.name, pictures + sound + video + clip.codec);
}

}  // namespace zk::test
