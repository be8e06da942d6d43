#!/usr/bin/env bash
# The desktop program against a bare WebKitGTK program showing the same front-end build:
# milliseconds from the start to the main window's first paint (median of COUNT runs of each,
# alternating), then one run of each left idle for IDLE seconds with the window closed (hidden):
# CPU as a percentage of one core and PSS summed over all their processes. Goals: start-up
# mivor / bare <= 1.2, idle CPU < 0.5 %, memory mivor / bare <= 1.2.
#
# Then the same on a busy machine: both programs on the last two processors beside stress-ng with
# four workers there, COUNT runs each: how long the window stays blank once mapped (first paint
# minus map), and, for mivor, the window picker's shortcut pressed as the main window maps, timed to
# the picker's window, against the capture launcher's shortcut (a window the program shows without
# the main page) in the same run.
#
# Without a GPU render node mivor draws through WebKit's shared-memory renderer while the bare
# program keeps WebKit's default; WEBKIT_DISABLE_DMABUF_RENDERER=1 in the environment puts both on
# the same renderer. mivor shows its main window when the update gate's check is done: with no
# network that is after three failed attempts and their back-off (0.75 s of waits).
#
#   bench/mivor_startup.sh BUILD_DIR [COUNT] [IDLE]
# BENCH_ONLY_BUSY=1 runs only the busy half.
set -euo pipefail
build=${1:?usage: bench/mivor_startup.sh BUILD_DIR [COUNT] [IDLE]}
count=${2:-9}
idle=${3:-30}
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$build/web-dist
[ -f "$dist/index.html" ] || { echo "no front-end build in $dist (build the mivor target first)" >&2; exit 2; }

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The busy half: blank after map, and the shortcuts pressed as the main window maps.
loaded() {
  local cpus
  cpus=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | awk -F- '{ if (NF == 2) for (c = $1; c <= $2; c++) print c; else print $1 }' | tail -2 | paste -sd,)
  stress-ng --cpu 4 --taskset "$cpus" --timeout 600s --quiet &
  local burner=$!
  local mb=() bb=() picker=() launcher=() line
  for ((i = 0; i < count; i++)); do
    # A run that failed (said on stderr) counts in no median.
    if read -r p _ _ mapped < <(taskset -c "$cpus" "$build/bench_mivor_startup" 0 "$build/mivor"); then
      mb+=("$(awk -v p="$p" -v m="$mapped" 'BEGIN { print p - m }')")
    fi
    if read -r p _ _ mapped < <(taskset -c "$cpus" "$build/bench_mivor_startup" 0 "$build/bench_bare_front_end_page" "$dist"); then
      bb+=("$(awk -v p="$p" -v m="$mapped" 'BEGIN { print p - m }')")
    fi
    if line=$(taskset -c "$cpus" "$build/bench_mivor_startup" shortcuts "$build/mivor"); then
      picker+=("${line%% *}")
      launcher+=("${line##* }")
    fi
  done
  kill "$burner"
  wait "$burner" 2>/dev/null || true
  local m b p l
  m=$(median "${mb[@]}")
  b=$(median "${bb[@]}")
  printf 'busy (2 processors, 4 burners), blank after map, median of %d (ms): mivor %s   bare WebKitGTK %s   ratio %.2f\n' \
    "$count" "$m" "$b" "$(awk -v s="$m" -v b="$b" 'BEGIN { print s / b }')"
  p=$(median "${picker[@]}")
  l=$(median "${launcher[@]}")
  printf 'busy, shortcut pressed as the main window maps → its window mapped, median of %d (ms): window picker %s   capture launcher %s   ratio %.2f\n' \
    "$count" "$p" "$l" "$(awk -v s="$p" -v b="$l" 'BEGIN { print s / b }')"
}

run() {
  if [ -n "${BENCH_ONLY_BUSY:-}" ]; then loaded; return; fi
  local m=() b=()
  for ((i = 0; i < count; i++)); do
    m+=("$("$build/bench_mivor_startup" 0 "$build/mivor" | cut -d' ' -f1)")
    b+=("$("$build/bench_mivor_startup" 0 "$build/bench_bare_front_end_page" "$dist" | cut -d' ' -f1)")
  done
  local ms bs
  ms=$(median "${m[@]}")
  bs=$(median "${b[@]}")
  printf 'start to first paint, median of %d (ms): mivor %s   bare WebKitGTK %s   ratio %.2f\n' \
    "$count" "$ms" "$bs" "$(awk -v s="$ms" -v b="$bs" 'BEGIN { print s / b }')"
  read -r _ mc mp < <("$build/bench_mivor_startup" "$idle" "$build/mivor")
  read -r _ bc bp < <("$build/bench_mivor_startup" "$idle" "$build/bench_bare_front_end_page" "$dist")
  printf 'idle %ss, window hidden: CPU mivor %s%%   bare %s%%;   PSS mivor %s KiB   bare %s KiB   ratio %.2f\n' \
    "$idle" "$mc" "$bc" "$mp" "$bp" "$(awk -v s="$mp" -v b="$bp" 'BEGIN { print s / b }')"
  loaded
}
export -f run loaded median
export build count idle dist
"$here/scripts/headless-session" bash -c run
