#!/usr/bin/env bash
# One valgrind memcheck pass over a representative part of each family's
# suite: no invalid access, no use of uninitialised memory, no definite leak.
# Usage: scripts/memcheck.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: memcheck.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
command -v valgrind >/dev/null || { echo "valgrind missing" >&2; exit 1; }
# binary : gtest filter
runs=(
  "zk_frame_tests:FileAccess.*"
  "zk_media_tests:DecoderOpen.*:AudioLoad.*:MediaInfo.*:FrameIndex.BadInput:FrameIndex.Truncated*:FrameIndex.Damaged*:FrameAt.BadInput:FrameAt.PlaybackGoesOnFromTheFrame:KeyframeSeek.PlaybackGoesOnFromTheKeyFrame:-AudioLoad.ProgressWatchedFromAnotherThread"
  "zk_encode_tests:Encoder.*"
  "zk_spectrum_tests:*"
  "zk_lut_tests:*"
  "zk_audio_effects_tests:AudioEffectFactory.*:AudioEffectsExports.*"
  "zk_pixel_effects_tests:*"
  "zk_tracking_tests:TrackerExports.*"
  "zk_optical_flow_tests:*Export*:FlowConsistencyTest.ErrorOfEach*:FlowConsistencyTest.Refuses*:FrameInterpolationTest.ReducedFlow*:FrameInterpolationTest.Refuses*:FrameInterpolationTest.FlowsThatAreNot*:-FlowExportsTest.WarmStartFromThePreviousPair*"
  "zk_deform_tests:*"
  "zk_trace_tests:*"
)
failed=0
for run in "${runs[@]}"; do
  binary=${run%%:*}
  filter=${run#*:}
  path="$build/tests/$binary"
  [ -x "$path" ] || { echo "memcheck: $binary not built" >&2; failed=1; continue; }
  log=$(mktemp)
  start=$(date +%s)
  if valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
      --track-origins=yes --suppressions="$root/suppressions/memcheck.supp" \
      "$path" --gtest_filter="$filter" >"$log" 2>&1; then
    echo "memcheck $binary ($filter): clean, $(( $(date +%s) - start )) s"
  else
    echo "memcheck $binary ($filter): FAILED"; tail -n 60 "$log"; failed=1
  fi
  rm -f "$log"
done
exit $failed
