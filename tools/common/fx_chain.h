// Effects of the library run in a chain over interleaved stereo samples, with
// parameters given by identifier ("highpass cutoff=80 | eq10 | reverb
// room=0.6"), checked against the library's descriptions, and the chain's
// latency taken out of the result.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/fx_description.h"

namespace zk::tool {

// One effect of a chain and the values given for it, already checked against
// its description's ranges.
struct FxStage {
  const FxEffect *effect = nullptr;
  std::vector<std::pair<const FxParam *, double>> settings;
  // How messages name this stage: the effect's id, or "chain element N (id)".
  std::string label;
};

// Reads one stage from `words`: an effect id (or number) and "id=value"
// settings. `label` names the stage in messages (empty: the effect's id).
// Returns false with a message naming the culprit in `error`.
bool ParseFxStage(const std::vector<std::string> &words, const std::string &label, FxStage *stage,
                  std::string *error);

// Reads a chain of stages separated by '|'. An empty chain or element is an
// error.
bool ParseFxChain(const std::string &text, std::vector<FxStage> *stages, std::string *error);

// The parameter block of `stage` for input at `rate` Hz: the description's
// defaults (a frequency default above half the rate is lowered to half the
// rate), the stage's settings, and the rate in the sample-rate element.
// Returns false when the rate lies outside the effect's range, a setting
// exceeds half the rate or the block breaks an "above" relation.
bool FxStageBlock(const FxStage &stage, int rate, std::vector<float> *block, std::string *error);

// Runs `stages` in order over `in` (interleaved stereo at `rate` Hz) in
// blocks of `block_frames` frames, each stage over the whole signal through
// zk_af_init, zk_af_update and zk_af_process. `latency` receives the sum of
// the stages' zk_af_latency; unless `keep_latency`, the input is followed by
// that many frames of silence and the output starts that much later, so that
// it lines up with the input (same length either way). Returns false with a
// message naming the stage when a block is refused or an effect cannot be
// created; `out` is then left alone.
bool RunFxChain(const std::vector<FxStage> &stages, int rate, const std::vector<float> &in,
                int block_frames, bool keep_latency, std::vector<float> *out, int32_t *latency,
                std::string *error);

}  // namespace zk::tool
