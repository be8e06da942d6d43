#!/usr/bin/env bash
# What the main job costs to build from nothing, against the whole build: a fresh clone of REPO,
# no compiler cache, `scripts/build main-job` (setup, front end, the program and its tools), then
# the rest of the targets in the same build folder. Wall minutes and CPU minutes of each step, and
# the main job's share of the whole build's CPU.
#
#   bench/build_share.sh [REPO]
set -euo pipefail
repo=${1:-$(cd "$(dirname "$0")/.." && pwd)}
source "$(dirname "$0")/common.sh"

git clone -q "$repo" "$work/mivor"
cd "$work/mivor"
# Cold: nothing from a compiler cache, whatever the caller's environment says.
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
export CCACHE_DISABLE=1

step() {  # step NAME COMMAND...: prints "NAME wall_s cpu_s"
  local name=$1; shift
  /usr/bin/time -f "$name %e %U %S" -o "$work/$name.time" "$@" >"$work/$name.log" 2>&1 ||
    { tail -20 "$work/$name.log"; exit 1; }
  awk '{ printf "%s %.0f %.0f\n", $1, $2, $3 + $4 }' "$work/$name.time"
}
{
  step main-job bash scripts/build main-job
  step rest cmake --build build
} | tee "$work/figures"
awk '
  { wall[$1] = $2; cpu[$1] = $3 }
  END {
    total = cpu["main-job"] + cpu["rest"]
    printf "main job: %.1f min wall, %.1f CPU-min\n", wall["main-job"] / 60, cpu["main-job"] / 60
    printf "rest:     %.1f min wall, %.1f CPU-min\n", wall["rest"] / 60, cpu["rest"] / 60
    printf "main job share of the whole build: %.2f of the CPU, %.2f of the wall time\n",
      cpu["main-job"] / total, wall["main-job"] / (wall["main-job"] + wall["rest"])
  }' "$work/figures"
