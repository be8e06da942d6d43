#!/usr/bin/env bash
# Compares the compression export with the ffmpeg command line on the same
# 60 s 1080p recording, on all cores and pinned to two: wall and CPU seconds
# of each and their ratios (ours / ffmpeg's; below 1 is better).
#
#   bench/compress.sh BUILD_DIR [SECONDS] [ROUNDS]
#
# Each round runs the two one after the other; the medians of the rounds are
# reported, so a busy machine skews both sides alike.
#
# The recording is made first like a live one: H.264 at the live writer's
# settings (ultrafast, no B-frames, 13.5 Mbit/s, a key frame every 2 s) with
# a moving test pattern, and AAC stereo audio.
set -euo pipefail

build=${1:?usage: bench/compress.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
rounds=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -map 0:v -map 1:a -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -g 60 -b:v 13478400 \
  -c:a aac -ac 2 -b:a 192k "$work/recording.mov"

# measure LABEL CMD...: prints "wall cpu" of CMD and its children.
measure() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; return 1; }
  awk '{ printf "%.2f %.2f", $1, $2 + $3 }' "$work/time"
}

run_pair() {  # pin-prefix...
  local cli ours
  cli=$(measure "$@" ffmpeg -v error -y -i "$work/recording.mov" -vf scale=1920:-2 -c:v libx264 -preset veryfast \
    -c:a aac "$work/cli.mp4")
  ours=$(measure "$@" "$build/bench_compress" "$work/recording.mov" "$work/ours.mp4")
  echo "$cli $ours $(stat -c %s "$work/cli.mp4") $(stat -c %s "$work/ours.mp4")"
}

rounds_of() {  # pin-prefix...: one line per round
  for _ in $(seq "$rounds"); do run_pair "$@"; done
}

report() {  # label, then the rounds' lines on stdin
  python3 -c '
import statistics, sys
label = sys.argv[1]
rows = [[float(x) for x in line.split()] for line in sys.stdin if line.strip()]
cw, cc, ow, oc, cs, os_ = (statistics.median(col) for col in zip(*rows))
wall = [r[2] / r[0] for r in rows]
cpu = [r[3] / r[1] for r in rows]
print(f"{label} (median of {len(rows)}): ffmpeg CLI {cw:.2f} s wall, {cc:.2f} s CPU, {cs/1e6:.1f} MB; "
      f"export {ow:.2f} s wall, {oc:.2f} s CPU, {os_/1e6:.1f} MB; "
      f"wall ratio {statistics.median(wall):.2f} (rounds {min(wall):.2f}-{max(wall):.2f}), "
      f"CPU ratio {statistics.median(cpu):.2f} (rounds {min(cpu):.2f}-{max(cpu):.2f})")
' "$1"
}

echo "source: $(stat -c %s "$work/recording.mov") bytes, $seconds s of 1920x1080 at 30 fps"
rounds_of | report "all $(nproc) cores"
rounds_of taskset -c 0,1 | report "pinned to 2 cores"
