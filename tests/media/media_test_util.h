// Shared helpers of the media tests: opening a decoder with all its
// out-parameters, and the ffmpeg CLI's own conversion of a clip.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "zk.h"

namespace zkmediatest {

struct Opened {
  void *handle = nullptr;
  int32_t width = -7, height = -7, video = -7, audio = -7, rotation = -7, pixel_format = -7;
  float duration = -7.0f, frame_rate = -7.0f, kbps = -7.0f;
};

// Opens a decoder, every out-parameter preset to -7 to show which are written.
inline Opened Open(const std::string &path, float scale) {
  Opened o;
  o.handle = zk_init_decoder(path.c_str(), scale, &o.width, &o.height, &o.duration, &o.video,
                             &o.audio, &o.rotation, &o.frame_rate, &o.kbps, &o.pixel_format);
  return o;
}

// Raw RGB24 frames of `path` converted by the ffmpeg CLI with `filter`
// (e.g. "scale=960:540:flags=neighbor"), `frame_bytes` each. Empty on failure.
inline std::vector<std::vector<uint8_t>> CliFrames(const std::string &path,
                                                   const std::string &filter, size_t frame_bytes,
                                                   int max_frames) {
  std::string command = std::string(zktest::FfmpegCli()) +
                        " -hide_banner -loglevel error -nostdin -i '" + path + "' -vf '" + filter +
                        "' -pix_fmt rgb24 -frames:v " + std::to_string(max_frames) +
                        " -f rawvideo -";
  std::string output;
  std::vector<std::vector<uint8_t>> frames;
  if (zktest::RunCommand(command, &output) != 0) return frames;
  for (size_t at = 0; at + frame_bytes <= output.size(); at += frame_bytes)
    frames.emplace_back(output.begin() + at, output.begin() + at + frame_bytes);
  return frames;
}

// The sorted pts (time-base units) of the video frames as ffprobe sees them.
inline std::vector<int64_t> ProbePts(const std::string &path) {
  std::string command = std::string(zktest::FfprobeCli()) +
                        " -v error -select_streams v:0 -show_entries frame=pts -of csv=p=0 '" +
                        path + "'";
  std::string output;
  std::vector<int64_t> pts;
  if (zktest::RunCommand(command, &output) != 0) return pts;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) pts.push_back(std::stoll(line));
  std::sort(pts.begin(), pts.end());
  return pts;
}

inline size_t CountDifferences(const uint8_t *a, const uint8_t *b, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) count += a[i] != b[i];
  return count;
}

}  // namespace zkmediatest
