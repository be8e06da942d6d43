#!/usr/bin/env bash
# The screen recorder against the ffmpeg command line, in one run on a private headless session:
# CPU per recorded second of a 1920x1080 region with moving content, and the start and stop
# latencies of both back-ends.
#
#   scripts/headless-session bench/screen_recorder.sh BUILD_DIR [SECONDS] [ROUNDS]
#
# The moving content is ffmpeg's test picture in an SDL window over the region, 30 frames per
# second; its own CPU is not counted. The X server's CPU is reported apart for every run.
set -euo pipefail

build=${1:?usage: scripts/headless-session bench/screen_recorder.sh BUILD_DIR [SECONDS] [ROUNDS]}
seconds=${2:-20}
rounds=${3:-5}
: "${DISPLAY:?run inside scripts/headless-session}"
source "$(dirname "$0")/common.sh"

ffmpeg -loglevel quiet -re -f lavfi -i "testsrc2=size=1920x1080:rate=30" -pix_fmt yuv420p \
  -window_x 0 -window_y 0 -window_borderless 1 -f sdl "bench moving" &
pids+=($!)
sleep 2

# The X server of this session: the process listening on its socket.
server=$(ss -xlp | awk -v socket="/tmp/.X11-unix/X${DISPLAY#:}" '$5 == socket' | grep -o 'pid=[0-9]*' | head -1 | cut -d= -f2)

echo "CPU per recorded second, ${seconds} s each, 1920x1080 region:"
"$build/bench_screen_recorder" cpu "$seconds" "${server:-0}"
echo "Latencies, 640x480 region:"
"$build/bench_screen_recorder" latency "$rounds"
