// Media opening, the description, a few pictures in an output the first
// byte chooses, a seek, the timeline calls (key-frame seeks, the frame index,
// frames by number), the information text, a whole audio load with its start
// offset and pictures after it, reads of sound by range (at the start, ahead,
// back, past the end, and refused), sequential pictures to the end of the input
// (where reading resumes after damage and the decoder is drained), other
// streams chosen and another output set, over arbitrary file contents
// (written to a temporary file).
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "support/decoding.h"
#include "support/files.h"
#include "zk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zk_set_log_callback(nullptr, -8);
  if (size < 2 || size > (256 << 10)) return 0;
  // The first byte picks the picture scale (low three bits) and the output
  // set after opening (the rest: 0 keeps the opening's); the rest is the
  // file.
  static const float kScales[] = {1.0f, 0.5f, 0.3333f, 0.25f, 0.125f, 2.0f, 0.7f, 1.5f};
  float scale = kScales[data[0] % 8];
  const int choice = data[0] >> 3;
  std::string path = zk::test::WriteTempFile(data + 1, size - 1, ".bin");
  if (path.empty()) return 0;
  zk_free_text(zk_describe_media(path.c_str()));
  const zk::test::Opened opened = zk::test::Open(path, scale);
  void *decoder = opened.handle.get();  // released with `opened`
  int32_t width = opened.width, height = opened.height;
  size_t pixel_bytes = 3;
  // Sets output `n` (1 to 31); the picture size and layout follow when it is
  // taken.
  auto set_output = [&](int n) {
    static const int32_t kSizes[][2] = {{1, 1}, {17, 9}, {64, 48}, {333, 77}};
    static const size_t kBytes[] = {3, 4, 4, 6};
    const int32_t w = kSizes[n % 4][0], h = kSizes[n % 4][1], layout = (n / 4) % 4;
    if (zk_set_output(decoder, w, h, layout, n / 16 + (n % 2) * 2) != 1) return false;
    width = w;
    height = h;
    pixel_bytes = kBytes[layout];
    return true;
  };
  if (decoder != nullptr) {
    // Refused whatever the file: nothing changes.
    zk_set_output(decoder, 0, height, ZK_PIXEL_RGB, ZK_SCALE_NEAREST);
    zk_set_output(decoder, width, height, 4, ZK_SCALE_NEAREST);
    zk_select_streams(decoder, 1000, ZK_STREAM_NONE);
    if (choice != 0) set_output(choice);
    char *info = zk_dump_info(decoder, path.c_str(), 0);
    std::free(info);
    double at = -1;
    for (int i = 0; i < 3; ++i) {
      uint8_t *picture = zk_next_frame(decoder, i == 1 ? 0.1 : -1.0, 0, &at);
      if (picture != nullptr && width > 0 && height > 0) {
        volatile uint8_t touch = picture[0] ^ picture[size_t(width) * height * pixel_bytes - 1];
        (void)touch;
      }
    }
    zk_seek_to(decoder, 0.05, &at);
    // Timeline access: a key-frame seek without and with an index, the
    // index itself, frames by number at both ends and out of range.
    auto touch = [&](const uint8_t *picture) {
      if (picture == nullptr || width <= 0 || height <= 0) return;
      volatile uint8_t last = picture[size_t(width) * height * pixel_bytes - 1];
      (void)last;
    };
    touch(zk_seek_keyframe(decoder, 0.07, &at));
    const int32_t frames = zk_build_index(decoder);
    zk_index_percentage(decoder);
    double time = 0;
    uint8_t key = 0;
    zk_index_entry(decoder, 0, &time, &key);
    zk_index_entry(decoder, frames, &time, &key);
    if (frames > 0) {
      touch(zk_frame_at(decoder, frames - 1, &at));
      touch(zk_frame_at(decoder, 0, &at));
      touch(zk_frame_at(decoder, frames / 2, &at));
    }
    zk_frame_at(decoder, -1, &at);
    touch(zk_seek_keyframe(decoder, 0.07, &at));
    touch(zk_next_frame(decoder, -1.0, 0, &at));
    int32_t bytes = 0;
    zk_load_audio(decoder, &bytes, 22050, 2);
    zk_audio_loaded_percentage(decoder);
    zk_audio_start_offset(decoder);
    // Pictures again after the load read the input to its end, then in file
    // order to the end (a bounded number).
    zk_seek_to(decoder, 0.0, &at);
    for (int i = 0; i < 300 && zk_next_frame(decoder, -1.0, 0, &at) != nullptr; ++i) {
    }
    zk_free_audio_data(decoder);
    // Sound by range: from the start, on, far ahead, back (a seek), past the
    // end, each read whole; refused arguments change nothing.
    static float sound[2 * 4096];
    for (const double start : {0.0, 0.05, 3.0, 0.02, 1e6}) {
      const int64_t got = zk_read_audio(decoder, start, sound, 4096, 44100, 2);
      if (got > 0) {
        volatile float last = sound[2 * got - 1];
        (void)last;
      }
    }
    zk_read_audio(decoder, -1.0, sound, 16, 44100, 2);
    zk_read_audio(decoder, 0.0, sound, 16, 999, 1);
    zk_audio_start_offset(decoder);
    // Other streams by index, then an output of known size again; pictures
    // are touched only when that output was taken.
    for (int32_t stream = 0; stream < 4; ++stream) {
      if (zk_select_streams(decoder, stream, ZK_STREAM_NONE) == 1 && set_output(choice | 1))
        touch(zk_next_frame(decoder, -1.0, 0, &at));
      if (zk_select_streams(decoder, ZK_STREAM_NONE, stream) == 1) {
        zk_load_audio(decoder, &bytes, 8000, 1);
        zk_audio_start_offset(decoder);
        zk_read_audio(decoder, 0.01, sound, 512, 8000, 1);
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}
