/*
 * zk.hpp: optional C++17 helpers on top of zk.h, header-only; nothing here is
 * part of the library's ABI.
 *
 * - Owners. One std::unique_ptr per handle kind and per buffer the library
 *   hands over, each releasing its object with the family's own call when it
 *   goes out of scope, on every path (null is skipped). They work with and
 *   without ZK_TYPED_HANDLES: the owned type is the handle kind's name
 *   (zk_decoder, ...), void by default. Take the raw handle with get() for the
 *   calls, release() to hand it on.
 * - Homographies. The row-major 3x3 matrices of zk_track_perspective and of
 *   zk_track's motion modes, with the small helpers every user of them needs:
 *   identity, mapping a point, composition, inversion, normalisation and the
 *   matrix of a zk_track result.
 */
#ifndef ZK_HPP
#define ZK_HPP

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zk.h"

namespace zk {

/* ==== Owners ============================================================= */

// A unique_ptr deleter calling `Release` (unique_ptr skips it for null).
template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T *object) const {
    Release(object);
  }
};

// zk_file_init, released with zk_file_free.
using ScratchFileHandle = std::unique_ptr<zk_scratch_file, ReleaseWith<zk_file_free>>;
// zk_init_decoder, released with zk_free_decoder (its pictures, index and
// loaded audio with it).
using DecoderHandle = std::unique_ptr<zk_decoder, ReleaseWith<zk_free_decoder>>;
// zk_init_encoder or zk_encoder_create (one handle kind), released with
// zk_finish_encode, which also finishes the file; FinishEncoder below reports
// how that went, StartEncoder makes one from named settings.
using EncoderHandle = std::unique_ptr<zk_encoder, ReleaseWith<zk_finish_encode>>;
// zk_init_spectrum_context, released with zk_free_spectrum_context.
using SpectrumHandle = std::unique_ptr<zk_spectrum, ReleaseWith<zk_free_spectrum_context>>;
// zk_load_cube, released with zk_free_loaded_cube.
using LoadedCube = std::unique_ptr<zk_loaded_cube, ReleaseWith<zk_free_loaded_cube>>;
// zk_af_init, released with zk_af_close.
using EffectHandle = std::unique_ptr<zk_effect, ReleaseWith<zk_af_close>>;
// zk_init_tracker, released with zk_free_tracker.
using TrackerHandle = std::unique_ptr<zk_tracker, ReleaseWith<zk_free_tracker>>;
// zk_arap_init, released with zk_arap_free.
using DeformerHandle = std::unique_ptr<zk_deformer, ReleaseWith<zk_arap_free>>;
// zk_tempo_create, released with zk_tempo_free.
using TempoHandle = std::unique_ptr<zk_tempo, ReleaseWith<zk_tempo_free>>;

// The samples zk_load_audio keeps inside a decoder: holds the decoder (not
// owning it) and releases only the samples, with zk_free_audio_data. It must
// go before the decoder's own owner.
using AudioSamplesOwner = std::unique_ptr<zk_decoder, ReleaseWith<zk_free_audio_data>>;

inline void FreeText(char *text) { std::free(text); }
// The information text of zk_dump_info, released with the C runtime's free().
using InfoText = std::unique_ptr<char, ReleaseWith<FreeText>>;
// The JSON description of zk_describe_media, released with zk_free_text.
using DescriptionText = std::unique_ptr<char, ReleaseWith<zk_free_text>>;
// The float array of zk_parse_cube, released with zk_free_cube.
using CubeTable = std::unique_ptr<float, ReleaseWith<zk_free_cube>>;
// A flow buffer of zk_compute_of, zk_compute_of_progress, zk_compute_of2,
// zk_compute_of_warm or zk_flow_consistency, released with zk_free_of.
using FlowBuffer = std::unique_ptr<float, ReleaseWith<zk_free_of>>;
// The traced-path buffer of zk_bpath_generate, released with zk_bpath_free.
using PathBuffer = std::unique_ptr<uint8_t, ReleaseWith<zk_bpath_free>>;

// Finishes and releases the encoder: zk_finish_encode's result (1 on
// success, -1 when the file could not be finished; -1 for an empty owner).
inline int32_t FinishEncoder(EncoderHandle &encoder) { return zk_finish_encode(encoder.release()); }

// Settings for zk_encoder_set as (key, value) pairs, given in order.
using EncoderOptions = std::vector<std::pair<std::string, std::string>>;

// zk_encoder_create for `path`, zk_encoder_set for each setting in order and
// zk_encoder_start: the started encoder, or an empty owner as soon as one of
// the calls fails (its log line says why; nothing is left open or written).
inline EncoderHandle StartEncoder(const std::string &path, const EncoderOptions &options) {
  EncoderHandle encoder(zk_encoder_create(path.c_str()));
  if (!encoder) return encoder;
  for (const auto &option : options)
    if (zk_encoder_set(encoder.get(), option.first.c_str(), option.second.c_str()) != 1)
      return EncoderHandle();
  if (zk_encoder_start(encoder.get()) != 1) return EncoderHandle();
  return encoder;
}

/* ==== Homographies ======================================================= */

// Row-major 3x3 matrix mapping a reference position (x along columns, y along
// rows) to (h0 x + h1 y + h2, h3 x + h4 y + h5) / (h6 x + h7 y + h8): the
// layout of zk_track_perspective's inout_homography.
using Homography = std::array<double, 9>;

inline Homography IdentityHomography() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

// Where `h` maps (x, y); false (outputs untouched) when the point maps to the
// line at infinity or behind it (denominator not above 0) or to a value that
// is not finite.
inline bool MapPoint(const Homography &h, double x, double y, double *ox, double *oy) {
  const double w = h[6] * x + h[7] * y + h[8];
  if (!(w > 0)) return false;
  const double mx = (h[0] * x + h[1] * y + h[2]) / w;
  const double my = (h[3] * x + h[4] * y + h[5]) / w;
  if (!std::isfinite(mx) || !std::isfinite(my)) return false;
  *ox = mx;
  *oy = my;
  return true;
}

// a * b: b applied first.
inline Homography Compose(const Homography &a, const Homography &b) {
  Homography out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
  return out;
}

// Scales `h` so that element 8 is 1; false (h untouched) when an element is
// not finite or element 8 is 0.
inline bool NormaliseHomography(Homography *h) {
  for (double v : *h)
    if (!std::isfinite(v)) return false;
  const double last = (*h)[8];
  if (last == 0) return false;
  Homography scaled;
  for (int i = 0; i < 9; ++i) scaled[i] = (*h)[i] / last;
  for (double v : scaled)
    if (!std::isfinite(v)) return false;
  scaled[8] = 1;
  *h = scaled;
  return true;
}

// The inverse scaled so that element 8 is 1; false (inverse untouched) when
// `h` is singular or the inverse cannot be scaled that way.
inline bool Invert(const Homography &h, Homography *inverse) {
  // The adjugate; the determinant only decides whether there is an inverse,
  // since the result is scaled afterwards.
  Homography adj = {
      h[4] * h[8] - h[5] * h[7], h[2] * h[7] - h[1] * h[8], h[1] * h[5] - h[2] * h[4],
      h[5] * h[6] - h[3] * h[8], h[0] * h[8] - h[2] * h[6], h[2] * h[3] - h[0] * h[5],
      h[3] * h[7] - h[4] * h[6], h[1] * h[6] - h[0] * h[7], h[0] * h[4] - h[1] * h[3]};
  const double det = h[0] * adj[0] + h[1] * adj[3] + h[2] * adj[6];
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return false;
  if (!NormaliseHomography(&adj)) return false;
  *inverse = adj;
  return true;
}

// The motion zk_track reports for `mode` (a ZK_TRACK_* value) as a
// homography, from its four outputs, about the centre (width / 2, height / 2)
// in integer division: ZK_TRACK_RIGID turns by aux_a, ZK_TRACK_SIMILARITY and
// ZK_TRACK_SCALE apply the linear part [[1 + aux_a, -aux_b], [aux_b,
// 1 + aux_a]], any other mode is the translation (dx, dy) alone.
inline Homography ModeHomography(int32_t mode, int32_t width, int32_t height, float dx, float dy,
                                 float aux_a, float aux_b) {
  const double cx = width / 2, cy = height / 2;
  double a = 1, b = 0;
  if (mode == ZK_TRACK_RIGID) {
    a = std::cos(aux_a);
    b = std::sin(aux_a);
  } else if (mode == ZK_TRACK_SIMILARITY || mode == ZK_TRACK_SCALE) {
    a = 1.0 + aux_a;
    b = aux_b;
  }
  // p -> A (p - c) + c + d.
  return {a, -b, cx - a * cx + b * cy + dx, b, a, cy - b * cx - a * cy + dy, 0, 0, 1};
}

}  // namespace zk

#endif /* ZK_HPP */
