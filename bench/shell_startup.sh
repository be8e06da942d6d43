#!/usr/bin/env bash
# Start-up of the shell against a bare WebKitGTK program loading the same page: milliseconds from
# entering main to the page's script reporting to native code, median of COUNT runs of each,
# alternating, on one headless session. Goal: shell / bare <= 1.2.
#
#   bench/shell_startup.sh BUILD_DIR [COUNT]
set -euo pipefail
build=${1:?usage: bench/shell_startup.sh BUILD_DIR [COUNT]}
count=${2:-15}
here=$(cd "$(dirname "$0")/.." && pwd)

run() {
  local shell=() bare=()
  for ((i = 0; i < count; i++)); do
    shell+=("$("$build/bench_shell_startup" 2>/dev/null)")
    bare+=("$("$build/bench_bare_webkit_startup" 2>/dev/null)")
  done
  median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  local s b
  s=$(median "${shell[@]}")
  b=$(median "${bare[@]}")
  printf 'start-up to first page report, median of %d (ms): shell %s   bare WebKitGTK %s   ratio %.2f\n' \
    "$count" "$s" "$b" "$(awk -v s="$s" -v b="$b" 'BEGIN { print s / b }')"
}
export -f run
export build count
"$here/scripts/headless-session" bash -c run
