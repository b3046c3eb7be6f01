// Whole-track audio loading on a decoder record: the samples of the audio
// stream resampled to interleaved floats in one buffer of the record.
#pragma once

#include <cstdint>

#include "media/decoder.h"

namespace zk_media {

// zk_load_audio on a record (*out_bytes valid): the samples, or null after
// logging why; *out_bytes receives their byte count, 0 on failure.
float *LoadAudio(zk_decoder *decoder, int32_t *out_bytes, int32_t sample_rate,
                 int32_t channel_count);

// The part of the estimated size written so far: 0 before any load, 1.0 once
// the audio outlasts the estimate.
float LoadedFraction(const zk_decoder *decoder);

// Releases the loaded samples; a second call does nothing.
void FreeAudioData(zk_decoder *decoder);

// Releases the working state of a load (packet, frame, resampler, one
// frame's resampled samples) left over when a load was cut short.
void ReleaseLoadState(zk_decoder *decoder);

}  // namespace zk_media
