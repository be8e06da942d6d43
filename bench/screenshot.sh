#!/usr/bin/env bash
# Compares fullscreen 1920x1080 screenshots (capture + WebP at quality 90) with the ffmpeg
# command line doing the same (x11grab, libwebp at quality 90), on a still desktop with a busy
# picture, then with three windows on it of which the middle one is marked not shared (so the
# screenshot is composed from the windows' own pixels).
#
#   bench/screenshot.sh BUILD_DIR [COUNT]
#
# Starts its own Xvfb. Per picture: wall time (median), CPU of the capturing process and CPU of
# the X server (which copies the pixels and composes). Three pairs:
#   one-off   the screenshot command (everything set up anew each time)  vs  one ffmpeg command
#             per screenshot (its start-up included)
#   repeated  one grabber kept, grab + encode each time                    vs  one ffmpeg run
#             writing WebP files (per frame, its start-up left out)
#   grab only one grabber kept, frames only (a capture stream's cost)     vs  one ffmpeg run
#             grabbing raw frames to /dev/null (likewise)
set -euo pipefail

build=${1:?usage: bench/screenshot.sh BUILD_DIR [COUNT]}
count=${2:-30}
size=1920x1080
source "$(dirname "$0")/common.sh"

Xvfb -displayfd 3 -screen 0 ${size}x24 -nolisten tcp -noreset \
  +extension Composite +extension RENDER +extension MIT-SHM 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
pids+=($xvfb)
until grep -q '^[0-9]' "$work/display" 2>/dev/null; do sleep 0.05; done
export DISPLAY=:$(cat "$work/display")

# A still, busy picture over the whole screen: a test pattern frame shown by ffplay.
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=$size" -frames:v 1 -y "$work/still.png"
ffplay -loglevel quiet -noborder -left 0 -top 0 -x 1920 -y 1080 "$work/still.png" >/dev/null 2>&1 &
pids+=($!)
sleep 2

hz=$(getconf CLK_TCK)
server_ms() { awk -v hz="$hz" '{ printf "%.0f", ($14 + $15) * 1000 / hz }' "/proc/$xvfb/stat"; }

# measure N CMD...: runs CMD, prints "wall_ms cpu_ms server_ms" (totals).
measure() {
  local before_server start end
  before_server=$(server_ms)
  start=$(date +%s%N)
  if ! /usr/bin/time -f "%U %S" -o "$work/time" "$@" >"$work/out" 2>"$work/err"; then
    cat "$work/err" >&2
    return 1
  fi
  end=$(date +%s%N)
  awk -v wall=$(((end - start) / 1000000)) -v server=$(($(server_ms) - before_server)) \
    '{ printf "%d %.0f %d\n", wall, ($1 + $2) * 1000, server }' "$work/time"
}

grab=(ffmpeg -loglevel error -f x11grab -framerate 60 -video_size $size -i "$DISPLAY")

# ours MODE: "median_ms cpu_ms server_ms bytes" per picture (the warm-up picture is in the
# server's total, so it is spread over count + 1).
ours() {
  local totals
  totals=$(measure "$build/bench_screenshot" "$1" "$count" $windows)
  python3 - "$work/out" "$totals" "$count" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
wall, cpu, server = map(float, sys.argv[2].split())
print(r["median_ms"], r["cpu_ms"], server / (float(sys.argv[3]) + 1), r["bytes"])
PY
}

# peer_oneoff: "median_wall_ms cpu_ms server_ms bytes" per one-shot command
peer_oneoff() {
  local lines=() i
  for i in $(seq 10); do
    lines+=("$(measure "${grab[@]}" -frames:v 1 -c:v libwebp -quality 90 -y "$work/one.webp")")
  done
  python3 - "$(stat -c %s "$work/one.webp")" "${lines[@]}" <<'PY'
import sys, statistics
rows = [list(map(float, l.split())) for l in sys.argv[2:]]
print(statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows),
      statistics.median(r[2] for r in rows), sys.argv[1])
PY
}

# peer_run OUTPUT-ARGS...: "- cpu_ms server_ms bytes" per frame: the difference between a run
# of 3 * COUNT frames and one of COUNT, which leaves ffmpeg's start-up out.
peer_run() {
  local short long
  short=$(measure "${grab[@]}" -frames:v "$count" "$@")
  long=$(measure "${grab[@]}" -frames:v "$((3 * count))" "$@")
  awk -v n="$((2 * count))" -v short="$short" '{
    split(short, s, " "); printf "- %.1f %.1f 0\n", ($2 - s[2]) / n, ($3 - s[3]) / n }' <<<"$long"
}

report() {  # label ours-line peer-line
  python3 - "$@" <<'PY'
import sys
label, o, p = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
f = lambda v: float(v)
wall = f"median {f(o[0]):6.1f} ms" if o[0] != "-" else ""
peer_wall = f"median {f(p[0]):6.1f} ms" if p[0] != "-" else "                 "
print(f"  {label}")
print(f"    mivor : {wall}, CPU {f(o[1]):6.1f} ms + X server {f(o[2]):5.1f} ms")
print(f"    ffmpeg: {peer_wall}, CPU {f(p[1]):6.1f} ms + X server {f(p[2]):5.1f} ms")
ratios = []
if p[0] != "-": ratios.append(f"time {f(o[0]) / f(p[0]):.2f}x")
ratios.append(f"CPU {f(o[1]) / f(p[1]):.2f}x")
ratios.append(f"CPU with X server {(f(o[1]) + f(o[2])) / (f(p[1]) + f(p[2])):.2f}x")
print("    mivor / ffmpeg: " + ", ".join(ratios))
PY
}

scene() {
  echo "$1 (per picture, $count pictures):"
  report "one-off screenshot" "$(ours oneoff)" "$(peer_oneoff)"
  report "repeated, grabber kept" "$(ours kept)" \
    "$(peer_run -c:v libwebp -quality 90 -f image2 -y "$work/many%03d.webp")"
  report "grab only, grabber kept" "$(ours grab)" "$(peer_run -f rawvideo -y /dev/null)"
}

windows=
scene "fullscreen 1920x1080, no windows"

# The windows are the measuring process's own (a mark counts only there): ffmpeg's runs in this
# scene see no windows, only the still picture.
windows=windows
scene "fullscreen 1920x1080, three windows, the middle one marked not shared (composed)"
