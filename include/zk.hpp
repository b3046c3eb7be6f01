/*
 * zk.hpp: optional C++ owners for what the library hands out. Each owner
 * releases its object with the family's own call when it goes out of scope,
 * on every path. Header-only, on top of zk.h; nothing here is part of the
 * library's ABI.
 */
#ifndef ZK_HPP
#define ZK_HPP

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "zk.h"

namespace zk {

// A unique_ptr deleter calling `Release` (skipped for null, as unique_ptr does).
template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T *object) const {
    Release(object);
  }
};

using DecoderHandle = std::unique_ptr<void, ReleaseWith<zk_free_decoder>>;
// Releasing an encoder finishes the file; FinishEncoder reports how that went.
using EncoderHandle = std::unique_ptr<void, ReleaseWith<zk_finish_encode>>;
using SpectrumHandle = std::unique_ptr<void, ReleaseWith<zk_free_spectrum_context>>;
using TrackerHandle = std::unique_ptr<void, ReleaseWith<zk_free_tracker>>;
using EffectHandle = std::unique_ptr<void, ReleaseWith<zk_af_close>>;
using DeformerHandle = std::unique_ptr<void, ReleaseWith<zk_arap_free>>;
using ScratchFileHandle = std::unique_ptr<void, ReleaseWith<zk_file_free>>;
// The float array of zk_parse_cube.
using CubeTable = std::unique_ptr<float, ReleaseWith<zk_free_cube>>;
// A table loaded by zk_load_cube.
using LoadedCube = std::unique_ptr<void, ReleaseWith<zk_free_loaded_cube>>;
// The traced-path buffer of zk_bpath_generate.
using PathBuffer = std::unique_ptr<uint8_t, ReleaseWith<zk_bpath_free>>;
// The flow buffer of zk_compute_of.
using FlowBuffer = std::unique_ptr<float, ReleaseWith<zk_free_of>>;

inline void FreeText(char *text) { std::free(text); }
// The information text of zk_dump_info, released with the C runtime's free().
using InfoText = std::unique_ptr<char, ReleaseWith<FreeText>>;

// The samples zk_load_audio keeps inside a decoder: holds the decoder and
// releases only the samples (zk_free_audio_data). Must go before the decoder.
using AudioSamplesOwner = std::unique_ptr<void, ReleaseWith<zk_free_audio_data>>;

// Finishes and releases the encoder; zk_finish_encode's result (1 on success).
inline int32_t FinishEncoder(EncoderHandle &encoder) { return zk_finish_encode(encoder.release()); }

}  // namespace zk

#endif /* ZK_HPP */
