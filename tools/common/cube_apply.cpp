#include "common/cube_apply.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/image_io.h"
#include "zk.h"

namespace zktool {
namespace {

// Position of a byte on a table axis of `size` entries: index and fraction.
void Locate(uint8_t byte, int32_t size, int32_t *index, float *fraction) {
  float position = byte / 255.0f * static_cast<float>(size - 1);
  int32_t low = std::min(static_cast<int32_t>(position), size - 2);
  *index = low;
  *fraction = position - static_cast<float>(low);
}

uint8_t ToByte(float value) {
  value = std::min(1.0f, std::max(0.0f, value));
  return static_cast<uint8_t>(std::lround(value * 255.0f));
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

CubeKind ClassifyCube(int32_t count, int32_t size) {
  if (size >= 2) {
    int64_t n = size;
    if (count == 3 * n) return CubeKind::kOneD;
    if (count == 3 * n * n * n) return CubeKind::kThreeD;
  }
  return CubeKind::kIncomplete;
}

std::string DescribeCube(int32_t count, int32_t size) {
  char text[160];
  int64_t n = size;
  switch (ClassifyCube(count, size)) {
    case CubeKind::kOneD:
      std::snprintf(text, sizeof text, "1-D table, size %d, %d entries, complete", size, count / 3);
      break;
    case CubeKind::kThreeD:
      std::snprintf(text, sizeof text, "3-D table, size %d, %d entries, complete", size, count / 3);
      break;
    default:
      std::snprintf(text, sizeof text, "%s table, size %d, %d entries, cut short",
                    count > 3 * n ? "3-D" : "1-D or 3-D", size, count / 3);
      break;
  }
  return text;
}

bool ApplyCube(const float *table, int32_t count, int32_t size, uint8_t *pixels, int width,
               int height) {
  CubeKind kind = ClassifyCube(count, size);
  if (kind == CubeKind::kIncomplete || table == nullptr) return false;
  const size_t total = static_cast<size_t>(width) * height;
  for (size_t p = 0; p < total; ++p) {
    uint8_t *pixel = pixels + 3 * p;
    int32_t at[3];
    float t[3];
    for (int c = 0; c < 3; ++c) Locate(pixel[c], size, &at[c], &t[c]);
    if (kind == CubeKind::kOneD) {
      for (int c = 0; c < 3; ++c)
        pixel[c] = ToByte(Lerp(table[3 * at[c] + c], table[3 * (at[c] + 1) + c], t[c]));
      continue;
    }
    // Entry (r, g, b) is line r + size * (g + size * b).
    auto entry = [&](int dr, int dg, int db) {
      size_t line =
          static_cast<size_t>(at[0] + dr) +
          static_cast<size_t>(size) * (at[1] + dg + static_cast<size_t>(size) * (at[2] + db));
      return table + 3 * line;
    };
    for (int c = 0; c < 3; ++c) {
      float c00 = Lerp(entry(0, 0, 0)[c], entry(1, 0, 0)[c], t[0]);
      float c10 = Lerp(entry(0, 1, 0)[c], entry(1, 1, 0)[c], t[0]);
      float c01 = Lerp(entry(0, 0, 1)[c], entry(1, 0, 1)[c], t[0]);
      float c11 = Lerp(entry(0, 1, 1)[c], entry(1, 1, 1)[c], t[0]);
      pixel[c] = ToByte(Lerp(Lerp(c00, c10, t[1]), Lerp(c01, c11, t[1]), t[2]));
    }
  }
  return true;
}

CubeFile ParseCube(const std::string &path) {
  CubeFile cube;
  cube.table.reset(zk_parse_cube(path.c_str(), &cube.count, &cube.size));
  return cube;
}

CubeApplyStatus ApplyCubeToFile(const CubeFile &cube, const std::string &in, const std::string &out,
                                int *width, int *height) {
  Image image;
  if (!ReadImage(in, PixelLayout::kRgb24, &image)) return CubeApplyStatus::kCannotRead;
  *width = image.width;
  *height = image.height;
  if (!ApplyCube(cube.table.get(), cube.count, cube.size, image.pixels.data(), image.width,
                 image.height))
    return CubeApplyStatus::kCutShort;
  if (!WriteImage(out, image.pixels.data(), image.width, image.height, PixelLayout::kRgb24))
    return CubeApplyStatus::kCannotWrite;
  return CubeApplyStatus::kOk;
}

}  // namespace zktool
