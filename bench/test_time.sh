#!/usr/bin/env bash
# What running the integration tests side by side saves, in one run on one build: the wall time
# of `ctest -L integration -j1` against the same tests run as scripts/test runs them (JOBS at
# once, default half the cores, at least 2; the `alone` ones while nothing else runs), and the
# ratio. Ends with the ten longest tests of the parallel run and the serial tail of `alone` tests.
# The build must be complete (scripts/build); the machine should be otherwise quiet.
#
#   bench/test_time.sh [BUILD_DIR] [JOBS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
jobs=${2:-${CTEST_PARALLEL_LEVEL:-$(($(nproc) / 2))}}
[ "$jobs" -ge 2 ] 2>/dev/null || jobs=2
source "$(dirname "$0")/common.sh"
cd "$build"

# Wall seconds of one ctest run over the integration tests; its log goes to $work/<name>.log.
timed_run() {
  local name=$1 level=$2 began ended status=0
  began=$(date +%s.%N)
  ctest -L integration -j "$level" --timeout 600 --output-on-failure >"$work/$name.log" 2>&1 || status=$?
  ended=$(date +%s.%N)
  grep -E "tests passed|\(Failed\)|\(Timeout\)" "$work/$name.log" | sed "s/^/  $name: /" >&2
  # A failing run's log (with each failure's output) outlives the work folder.
  if [ "$status" -ne 0 ]; then
    cp "$work/$name.log" "$PWD/test-time-$name.log"
    echo "  $name: its log is $PWD/test-time-$name.log" >&2
  fi
  awk -v a="$began" -v b="$ended" 'BEGIN { printf "%.0f\n", b - a }'
  return "$status"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
serial=$(timed_run serial 1) || echo "the serial run had failures (above)"
echo "load between: $(cut -d' ' -f1-3 /proc/loadavg)"
parallel=$(timed_run parallel "$jobs") || echo "the parallel run had failures (above)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "integration tests: $(ctest -N -L integration | awk '/Total Tests/ { print $3 }'), alone: $(ctest -N -L alone | awk '/Total Tests/ { print $3 }')"
echo "serial (-j1):      ${serial} s"
echo "parallel (-j$jobs):   ${parallel} s"
awk -v s="$serial" -v p="$parallel" 'BEGIN { printf "parallel / serial: %.2fx (goal: at most 0.50x)\n", p / s }'

# Per-test seconds of the parallel run, from its log ("N/M Test #K: NAME ... Passed S sec").
per_test() { sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+).* ([0-9.]+) sec$/\2 \1/p' "$work/$1.log"; }
echo "longest in the parallel run:"
per_test parallel | sort -rn | head -10 | sed 's/^/  /'
ctest -N -L alone | sed -nE 's/^ *Test +#[0-9]+: ([^ ]+).*/\1/p' >"$work/alone"
per_test parallel | awk 'NR == FNR { alone[$1] = 1; next } ($2 in alone) { sum += $1 } END { printf "alone tail in the parallel run: %.0f s\n", sum }' "$work/alone" -
