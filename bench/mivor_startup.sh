#!/usr/bin/env bash
# The desktop program against a bare WebKitGTK program showing the same front-end build:
# milliseconds from the start to the main window's first paint (median of COUNT runs of each,
# alternating), then one run of each left idle for IDLE seconds with the window closed (hidden):
# CPU as a percentage of one core and PSS summed over all their processes. Goals: start-up
# mivor / bare <= 1.2, idle CPU < 0.5 %, memory mivor / bare <= 1.2.
#
# Without a GPU render node mivor draws through WebKit's shared-memory renderer while the bare
# program keeps WebKit's default; WEBKIT_DISABLE_DMABUF_RENDERER=1 in the environment puts both on
# the same renderer. mivor shows its main window when the update gate's check is done: with no
# network that is after three failed attempts and their back-off (0.75 s of waits).
#
#   bench/mivor_startup.sh BUILD_DIR [COUNT] [IDLE]
set -euo pipefail
build=${1:?usage: bench/mivor_startup.sh BUILD_DIR [COUNT] [IDLE]}
count=${2:-9}
idle=${3:-30}
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$build/web-dist
[ -f "$dist/index.html" ] || { echo "no front-end build in $dist (build the mivor target first)" >&2; exit 2; }

run() {
  local m=() b=()
  for ((i = 0; i < count; i++)); do
    m+=("$("$build/bench_mivor_startup" 0 "$build/mivor" | cut -d' ' -f1)")
    b+=("$("$build/bench_mivor_startup" 0 "$build/bench_bare_front_end_page" "$dist" | cut -d' ' -f1)")
  done
  median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  local ms bs
  ms=$(median "${m[@]}")
  bs=$(median "${b[@]}")
  printf 'start to first paint, median of %d (ms): mivor %s   bare WebKitGTK %s   ratio %.2f\n' \
    "$count" "$ms" "$bs" "$(awk -v s="$ms" -v b="$bs" 'BEGIN { print s / b }')"
  read -r _ mc mp < <("$build/bench_mivor_startup" "$idle" "$build/mivor")
  read -r _ bc bp < <("$build/bench_mivor_startup" "$idle" "$build/bench_bare_front_end_page" "$dist")
  printf 'idle %ss, window hidden: CPU mivor %s%%   bare %s%%;   PSS mivor %s KiB   bare %s KiB   ratio %.2f\n' \
    "$idle" "$mc" "$bc" "$mp" "$bp" "$(awk -v s="$mp" -v b="$bp" 'BEGIN { print s / b }')"
}
export -f run
export build count idle dist
"$here/scripts/headless-session" bash -c run
