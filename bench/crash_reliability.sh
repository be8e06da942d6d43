#!/usr/bin/env bash
# How much of a recording recovery gives back after a crash: recordings of both back-ends (and
# audio-only) killed with SIGKILL at random points and recovered, against the ffmpeg command
# line writing a fragmented movie killed at the same points, in one run on a private headless
# session.
#
#   scripts/headless-session bench/crash_reliability.sh BUILD_DIR [ROUNDS] [SEED] [KIND...]
#
# The recorded content is ffmpeg's test picture in an SDL window over the 640x480 region at the
# origin, with a tone on the virtual microphone. The seed is printed; the same seed draws the
# same kill points.
set -euo pipefail

build=${1:?usage: scripts/headless-session bench/crash_reliability.sh BUILD_DIR [ROUNDS] [SEED] [KIND...]}
rounds=${2:-20}
seed=${3:-$RANDOM}
shift $(($# < 3 ? $# : 3))
: "${DISPLAY:?run inside scripts/headless-session}"
source "$(dirname "$0")/common.sh"

ffmpeg -loglevel quiet -re -f lavfi -i "testsrc2=size=640x480:rate=30" -pix_fmt yuv420p \
  -window_x 0 -window_y 0 -window_borderless 1 -f sdl "bench moving" &
pids+=($!)
# In a process group of its own, so that its ffmpeg and pacat go with it.
setsid "$(dirname "$0")/../scripts/play-tone" mic 36000 440 2>/dev/null &
pids+=(-$!)
sleep 2

"$build/bench_crash_reliability" "$rounds" "$seed" "$@"
