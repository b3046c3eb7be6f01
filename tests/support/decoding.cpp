/*
 * Opens clips through the C decoder API for the tests and collects their pictures: AllPictures
 * opens with Open, then pulls frames until zk_next_frame returns null.
 */
#include "support/decoding.h"

#include "zk.h"

namespace zk::test {

Opened Open(const std::string &path, float scale) {
  Opened o;
  o.handle.reset(zk_init_decoder(path.c_str(), scale, &o.width, &o.height, &o.duration, &o.video,
                                 &o.audio, &o.rotation, &o.frame_rate, &o.kbps, &o.pixel_format));
  return o;
}

std::vector<std::vector<uint8_t>> AllPictures(const std::string &path, float scale) {
  std::vector<std::vector<uint8_t>> pictures;
  const Opened o = Open(path, scale);
  if (o.handle == nullptr) return pictures;
  const size_t bytes = o.picture_bytes();
  double t = 0;
  // Each picture is copied out before the next call, so no decoder pointer outlives the handle.
  while (uint8_t *p = zk_next_frame(o.handle.get(), -1.0, 0, &t))
    pictures.emplace_back(p, p + bytes);
  return pictures;
}

}  // namespace zk::test
