#!/usr/bin/env bash
# Compares one poster of a long 1080p recording (the poster command's path:
# the qlmanage helper, a frame a tenth in, scaled to 512) with the ffmpeg
# command line seeking to the same time: wall seconds of each and their
# ratio (ours / ffmpeg's; below 1 is better).
#
#   bench/poster.sh BUILD_DIR [MINUTES] [ROUNDS]
#
# The recording is made cheaply: 10 s of a moving 1080p test pattern at the
# live writer's settings (30 fps, no B-frames, a key frame every 2 s) and
# AAC audio, copied end to end until it lasts MINUTES (default 60).
# Each round runs the two one after the other; medians are reported.
set -euo pipefail

build=${1:?usage: bench/poster.sh BUILD_DIR [MINUTES] [ROUNDS]}
minutes=${2:-60}
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=10" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
  -map 0:v -map 1:a -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -g 60 -b:v 2M \
  -c:a aac -ac 2 "$work/piece.mov"
for _ in $(seq $((minutes * 6))); do echo "file '$work/piece.mov'"; done >"$work/list.txt"
ffmpeg -v error -y -f concat -safe 0 -i "$work/list.txt" -c copy "$work/recording.mov"
rm "$work/piece.mov"
at=$((minutes * 6))  # a tenth in, in seconds

measure() {  # prints the wall seconds of CMD
  /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; return 1; }
  cat "$work/time"
}

for _ in $(seq "$rounds"); do
  cli=$(measure ffmpeg -v error -y -ss "$at" -i "$work/recording.mov" -frames:v 1 -vf scale=512:-2 "$work/cli.png")
  ours=$(measure "$build/bench_poster" "$work/recording.mov" 512)
  echo "$cli $ours"
done | python3 -c '
import statistics, sys
rows = [[float(x) for x in line.split()] for line in sys.stdin if line.strip()]
cli, ours = (statistics.median(col) for col in zip(*rows))
ratios = [r[1] / r[0] for r in rows]
print(f"poster of {sys.argv[1]} min 1080p at {sys.argv[2]} s (median of {len(rows)}): "
      f"ffmpeg -ss {cli:.2f} s, ours {ours:.2f} s, ratio {statistics.median(ratios):.2f} "
      f"(rounds {min(ratios):.2f}-{max(ratios):.2f})")
' "$minutes" "$at"
echo "recording: $(stat -c %s "$work/recording.mov") bytes"
