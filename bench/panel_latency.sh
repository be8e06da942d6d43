#!/usr/bin/env bash
# Request → the panel's own content on screen (bench/first_content.h) for the panels and sheets the
# user waits on (window picker, region sheet, display picker, recorder controls, post-capture
# panel) against the capture launcher's, with the
# program on two processors beside stress-ng's four workers there, ROUNDS times each (the first is
# a cold start, the rest reuse), as milliseconds and as ratios to the launcher's median; then the
# PSS of mivor and its web processes idle in the tray and after every panel was used, and their
# private memory: PSS shares a library's pages among every process on the machine that maps it, so
# it moves by tens of megabytes with what else runs (other WebKit programs, tests); private memory
# does not, and is what compares across runs; then the CPU time the program takes idle in the
# tray, a minute before any panel and the minute after their use, and its memory at the end of
# that minute.
# The region sheet is timed from the Enter on the display picker that comes first. Goals: every
# panel painted within about a second of its request; memory after use not above the program's
# before this work (253 MB idle, about 570 MB after the launcher and the post-capture panel).
#
#   scripts/headless-session bench/panel_latency.sh BUILD_DIR [ROUNDS]
# On a machine busy already (another run's burners), MIVOR_LOADED_ALREADY=1 starts no burner and
# pins nothing: pin the run yourself (taskset -c N).
set -euo pipefail
build=${1:?usage: bench/panel_latency.sh BUILD_DIR [ROUNDS]}
rounds=${2:-3}
out=$("$build/bench_panel_latency" "$build/mivor" "$rounds")
echo "$out"
echo "$out" | awk '
  function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return a[int((n + 1) / 2)]
  }
  $1 == "pss_by_process" { next }
  $1 == "pss_kib" { printf "PSS: idle %.0f MB, after every panel %.0f MB\n", $3 / 1024, $5 / 1024; next }
  $1 == "private_kib" { printf "private: idle %.0f MB, after every panel %.0f MB\n", $3 / 1024, $5 / 1024; next }
  $1 == "idle_cpu_s" { printf "CPU idle in the tray: %s s a minute before any panel, %s s the minute after\n", $3, $5; next }
  $1 == "settled_kib" { printf "a minute after use: PSS %.0f MB, private %.0f MB\n", $3 / 1024, $5 / 1024; next }
  { name[++rows] = $1; n = 0; delete v; for (i = 2; i <= NF; i++) v[++n] = $i; med[rows] = median(v, n); first[rows] = $2 }
  END {
    for (r = 1; r <= rows; r++) if (name[r] == "capture_launcher") base = med[r]
    for (r = 1; r <= rows; r++)
      printf "%-20s first %6.0f ms  median %6.0f ms  ratio to the launcher %.2f\n", name[r], first[r], med[r], med[r] / base
  }'
