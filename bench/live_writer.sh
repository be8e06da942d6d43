#!/usr/bin/env bash
# Compares the live writer with the ffmpeg command line on the same moving
# screen: CPU seconds per recorded second and frames dropped, on all cores
# and pinned to two.
#
#   bench/live_writer.sh BUILD_DIR [SECONDS]
#
# Starts its own Xvfb with moving content (ffplay showing a test pattern, on
# cores the measured programs do not use when pinned). The writer is fed by
# `ffmpeg -f x11grab ... -f rawvideo` through a pipe; its own CPU and the
# feeder's are reported apart.
set -euo pipefail

build=${1:?usage: bench/live_writer.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
size=1920x1080
display=:$((RANDOM % 400 + 500))
source "$(dirname "$0")/common.sh"

cores=$(nproc)
other_cores="2-$((cores - 1))"
[ "$cores" -gt 2 ] || other_cores="0-$((cores - 1))"

Xvfb "$display" -screen 0 ${size}x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY=$display taskset -c "$other_cores" ffplay -loglevel quiet -an -noborder -left 0 -top 0 -x 1920 -y 1080 \
  -f lavfi "testsrc2=size=${size}:rate=30" >/dev/null 2>&1 &
pids+=($!)
sleep 2

# cpu_of CMD...: runs CMD, prints "user+system seconds" of it and its children.
cpu_of() {
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; return 1; }
  awk '{ printf "%.3f", $1 + $2 }' "$work/time"
}

grab=(ffmpeg -loglevel error -f x11grab -framerate 30 -video_size $size -i "$display")

run_cli() {  # pin-prefix...
  local cpu
  cpu=$(cpu_of "$@" "${grab[@]}" -t "$seconds" -c:v libx264 -preset ultrafast -y "$work/cli.mp4")
  local frames
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$work/cli.mp4")
  echo "$cpu $frames"
}

run_writer() {  # pin-prefix...
  "$@" /usr/bin/time -f "%U %S" -o "$work/feeder-time" "${grab[@]}" -t "$seconds" -f rawvideo -pix_fmt bgra - 2>/dev/null \
    | "$@" "$build/bench_live_writer" "$work/writer.mov" 1920 1080 >"$work/writer.json"
  local feeder
  feeder=$(awk '{ printf "%.3f", $1 + $2 }' "$work/feeder-time")
  echo "$feeder $(cat "$work/writer.json")"
}

report() {  # label cli-line writer-line
  python3 - "$@" <<'PY'
import json, sys
label, cli, writer = sys.argv[1], sys.argv[2].split(), sys.argv[3].split(" ", 1)
cli_cpu, cli_frames = float(cli[0]), int(cli[1])
feeder_cpu, w = float(writer[0]), json.loads(writer[1])
rec = w["recorded_seconds"]
cli_rate = cli_cpu / rec
writer_rate = w["cpu_seconds"] / rec
both_rate = (w["cpu_seconds"] + feeder_cpu) / rec
print(f"{label}: ffmpeg CLI {cli_rate:.3f} CPU-s per recorded s ({cli_frames} frames); "
      f"writer {writer_rate:.3f} ({w['frames_written']} frames, {w['dropped_not_ready']} dropped not ready, "
      f"{w['pool_empty']} skipped for want of a buffer); writer / CLI = {writer_rate / cli_rate:.2f}x; "
      f"writer + its x11grab feeder / CLI = {both_rate / cli_rate:.2f}x")
PY
}

report "all $cores cores" "$(run_cli)" "$(run_writer)"
report "pinned to 2 cores" "$(run_cli taskset -c 0,1)" "$(run_writer taskset -c 0,1)"
