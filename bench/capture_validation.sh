#!/usr/bin/env bash
# The capture validation's wall time against its floor: the sum of the fixed waits of the run,
# 9.6 s with the camera granted at once: the scenario's own (0.7 + 2.3 + 1.2 + 2.3 + 0.5 + 0.5 =
# 7.5 s) and the recorder's (0.3 s for the capture tool to prove it started; at the stop, the
# movie's size the same on four looks 100 ms apart and again 1.5 s later: 1.8 s). Each run is mivor
# in validation mode with the fake camera and a tone in the microphone (scripts/run-capture-
# validation) on one headless session; reported: the median whole run (process start to exit) and
# the median from the validation's start time to its manifest, each as a ratio to the floor.
# Goal: whole run / floor <= 1.3.
#
#   bench/capture_validation.sh BUILD_DIR [COUNT]
set -euo pipefail
build=${1:?usage: bench/capture_validation.sh BUILD_DIR [COUNT]}
count=${2:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/common.sh"

run() {
  local whole=() task=() i start end dir manifest started written
  for ((i = 0; i < count; i++)); do
    dir=$work/run-$i
    start=$(date +%s%N)
    MIVOR_BUILD_DIR=$build "$here/scripts/run-capture-validation" "$dir" >/dev/null || true
    end=$(date +%s%N)
    manifest=$dir/app-validation-manifest.json
    [ -f "$manifest" ] || { echo "run $i wrote no manifest" >&2; exit 1; }
    grep -q '^  "passed": true' "$manifest" || echo "run $i: not every check passed" >&2
    started=$(sed -n 's/^  "started_at_ms": \([0-9]*\),$/\1/p' "$manifest")
    written=$(($(stat -c %.3Y "$manifest" | tr -d .)))
    whole+=($(((end - start) / 1000000)))
    task+=($((written - started)))
  done
  median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  local w t
  w=$(median "${whole[@]}")
  t=$(median "${task[@]}")
  printf 'capture validation, median of %d (ms): whole run %s (%.2fx the 9600 ms of waits), start to manifest %s (%.2fx)\n' \
    "$count" "$w" "$(awk -v v="$w" 'BEGIN { print v / 9600 }')" "$t" "$(awk -v v="$t" 'BEGIN { print v / 9600 }')"
}
export -f run
export build count here work
"$here/scripts/headless-session" bash -c run
