// Whole-track audio loading on a decoder record: the samples of the audio
// stream resampled to interleaved floats in one buffer of the record.
#pragma once

#include <cstdint>

#include "media/decoder.h"

namespace zk::media {

// zk_load_audio on a record (*out_bytes valid): the samples, or null after
// logging why; *out_bytes receives their byte count, 0 on failure.
float *LoadAudio(zk_decoder *decoder, int32_t *out_bytes, int32_t sample_rate,
                 int32_t channel_count);

// The progress of the load: 0 before any load, rising below 1 while it runs
// (never falling), exactly 1 once it has finished.
float LoadedFraction(const zk_decoder *decoder);

// Where the track's first sample lies relative to the first video frame in
// seconds (0 without video): the loaded track's, else the one a read by
// range placed; NaN while neither is held.
double AudioStartOffset(zk_decoder *decoder);

// Releases the loaded samples; a second call does nothing.
void FreeAudioData(zk_decoder *decoder);

}  // namespace zk::media
