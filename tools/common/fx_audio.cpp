#include "common/fx_audio.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "common/decoder_open.h"
#include "zk.h"

namespace zktool {
namespace {

// The sample rate of the file's best audio stream, or 0.
int ProbeAudioRate(const std::string &path) {
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return 0;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> format(
      raw, [](AVFormatContext *f) { avformat_close_input(&f); });
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return 0;
  int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return 0;
  return format->streams[index]->codecpar->sample_rate;
}

}  // namespace

bool LoadStereoAudio(const std::string &path, std::vector<float> *samples, int *sample_rate,
                     std::string *error) {
  int rate = ProbeAudioRate(path);
  if (rate <= 0) {
    *error = "no audio stream in " + path;
    return false;
  }
  DecoderInfo info;
  // Audio-only files make the decoder warn that there is no video stream;
  // only errors matter here.
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_ERROR);
  void *decoder = OpenDecoder(path, 1.0f, &info);
  av_log_set_level(level);
  if (decoder == nullptr || info.audio < 0) {
    if (decoder != nullptr) zk_free_decoder(decoder);
    *error = "cannot open the audio of " + path;
    return false;
  }
  int32_t bytes = 0;
  auto data = zk_load_audio(decoder, &bytes, rate, 2);
  if (data == nullptr || bytes <= 0) {
    zk_free_decoder(decoder);
    *error = "cannot load the audio of " + path;
    return false;
  }
  size_t floats = static_cast<size_t>(bytes) / sizeof(float) / 2 * 2;
  samples->resize(floats);
  std::memcpy(samples->data(), data, floats * sizeof(float));
  zk_free_decoder(decoder);
  *sample_rate = rate;
  return true;
}

bool RunFxEffect(const FxEffect &effect, std::vector<float> block, const std::vector<float> &in,
                 int block_frames, std::vector<float> *out, std::string *error) {
  // Some blocks are shorter than the effect reads; pad with zeros.
  block.resize(std::max<size_t>(block.size(), 32), 0.0f);
  void *handle = zk_af_init(effect.number, block.data());
  if (handle == nullptr) {
    *error = std::string("effect ") + effect.name + " is not available";
    return false;
  }
  // Effects 0 to 3 are designed by their first update; for the others an
  // update with the init block changes nothing.
  zk_af_update(handle, block.data());
  out->assign(in.size(), 0.0f);
  const size_t step = 2 * static_cast<size_t>(std::max(block_frames, 1));
  std::vector<float> scratch(step);
  for (size_t start = 0; start < in.size(); start += step) {
    size_t n = std::min(step, in.size() - start);
    // Effects 0 and 1 write into their input: give them a copy.
    std::memcpy(scratch.data(), in.data() + start, n * sizeof(float));
    zk_af_process(handle, scratch.data(), out->data() + start, static_cast<int32_t>(n));
  }
  zk_af_close(handle);
  return true;
}

}  // namespace zktool
