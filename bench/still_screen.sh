#!/usr/bin/env bash
# What recording a still screen costs, in one run on a private headless session: CPU per recorded
# second of a 1920x1080 region where nothing moves, against the same recording of moving content
# (ffmpeg's test picture in an SDL window, 30 frames per second, its own CPU not counted) and
# against ffmpeg's x11grab of the same still screen. Ratios of the recorder's own CPU, and of its
# CPU with the X server's.
#
#   scripts/headless-session bench/still_screen.sh BUILD_DIR [SECONDS]
set -euo pipefail

build=${1:?usage: scripts/headless-session bench/still_screen.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
: "${DISPLAY:?run inside scripts/headless-session}"
source "$(dirname "$0")/common.sh"

# The X server of this session: the process listening on its socket.
server=$(ss -xlp | awk -v socket="/tmp/.X11-unix/X${DISPLAY#:}" '$5 == socket' | grep -o 'pid=[0-9]*' | head -1 | cut -d= -f2)

echo "Still 1920x1080 region, ${seconds} s each:"
"$build/bench_screen_recorder" still "$seconds" "${server:-0}" | tee "$work/figures"

ffmpeg -loglevel quiet -re -f lavfi -i "testsrc2=size=1920x1080:rate=30" -pix_fmt yuv420p \
  -window_x 0 -window_y 0 -window_borderless 1 -f sdl "bench moving" &
pids+=($!)
sleep 2
echo "Moving content over the same region, ${seconds} s each:"
"$build/bench_screen_recorder" moving "$seconds" "${server:-0}" | tee -a "$work/figures"

echo "Ratios (own CPU; with the X server's):"
# Whole runs (start and stop included); then the back-ends while they run ("steady"), against
# the moving runs measured the same way.
awk '
  $1 == "figure" { own[$2] = $3; all[$2] = $3 + $4 }
  $1 == "steady" { own["steady-" $2] = $3; all["steady-" $2] = $3 + $4 }
  function ratio(label, a, b) {
    if (own[b] > 0 && all[b] > 0) printf "%-52s %.3fx; %.3fx\n", label, own[a] / own[b], all[a] / all[b]
  }
  END {
    ratio("recorder tool, still / moving", "still-tool", "moving-tool")
    ratio("capture stream + audio, still / moving", "still-stream", "moving-stream")
    ratio("recorder tool still / ffmpeg x11grab still", "still-tool", "still-ffmpeg")
    ratio("capture stream still / ffmpeg + pulse still", "still-stream", "still-ffmpeg-audio")
    ratio("while running: recorder tool, still / moving", "steady-still-tool", "steady-moving-tool")
    ratio("while running: capture stream, still / moving", "steady-still-stream", "steady-moving-stream")
  }' "$work/figures"
