#!/usr/bin/env bash
# Idle cost of the desktop program with its tray icon docked: CPU of `mivor` over SECONDS after it
# settled, against the peer in the same run, `trayer` (the XEmbed tray showing the icon), on one
# headless session. Goal: mivor below 0.5% of a core. Then memory growth of the tray's recording
# indicator while it blinks (bench_tray_blink). Goal: 0.
#
#   bench/tray_idle.sh BUILD_DIR [SECONDS] [BLINK_SECONDS]
set -euo pipefail
build=${1:?usage: bench/tray_idle.sh BUILD_DIR [SECONDS] [BLINK_SECONDS]}
seconds=${2:-60}
blink_seconds=${3:-120}
here=$(cd "$(dirname "$0")/.." && pwd)

run() {
  source "$here/bench/common.sh"
  hz=$(getconf CLK_TCK)
  cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
  trayer --edge top --align right --widthtype request --height 32 --expand false --transparent false \
    >/dev/null 2>&1 &
  tray=$!
  pids+=($tray)
  sleep 2
  HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state \
    XDG_CACHE_HOME=$work/cache setsid "$build/mivor" >/dev/null 2>&1 &
  mivor=$!
  pids+=(-$mivor)
  # Start-up (web views, the first page) is not idle time.
  sleep 20
  m0=$(cpu_ticks $mivor)
  t0=$(cpu_ticks $tray)
  sleep "$seconds"
  m1=$(cpu_ticks $mivor)
  t1=$(cpu_ticks $tray)
  awk -v m=$((m1 - m0)) -v t=$((t1 - t0)) -v s="$seconds" -v hz="$hz" 'BEGIN {
    mp = m * 100 / hz / s; tp = t * 100 / hz / s;
    printf "idle with the tray docked, %d s: mivor %.3f%% of a core   trayer %.3f%%   ratio %s\n",
      s, mp, tp, (tp > 0 ? sprintf("%.2f", mp / tp) : "n/a (peer at 0)") }'
  kill -TERM $mivor $tray
  wait $mivor $tray 2>/dev/null || true
  "$build/bench_tray_blink" "$blink_seconds"
}
export -f run
export build seconds blink_seconds here
"$here/scripts/headless-session" bash -c run
