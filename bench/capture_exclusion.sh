#!/usr/bin/env bash
# Windows left out of recordings, on a private headless session: frames that show a marked
# window while it is hidden and shown again during a recording (goal 0), and the CPU a marked
# window on screen adds per recorded second against none, over a moving picture and over a still
# desktop, and of a marked window playing a moving picture over the still desktop against none and
# against the same picture off the screen (goal at most 1.1x).
#
#   scripts/headless-session bench/capture_exclusion.sh BUILD_DIR [TOGGLES] [SECONDS]
set -euo pipefail

build=${1:?usage: scripts/headless-session bench/capture_exclusion.sh BUILD_DIR [TOGGLES] [SECONDS]}
toggles=${2:-200}
seconds=${3:-15}
: "${DISPLAY:?run inside scripts/headless-session}"

# The X server of this session: the process listening on its socket.
server=$(ss -xlp | awk -v socket="/tmp/.X11-unix/X${DISPLAY#:}" '$5 == socket' | grep -o 'pid=[0-9]*' | head -1 | cut -d= -f2)

echo "Show/hide toggles while recording a 640x480 region over a textured root:"
"$build/bench_capture_exclusion" toggles "$toggles"
echo "CPU per recorded second, ${seconds} s each, 1280x720 region over a moving picture, a still desktop and a marked moving picture:"
"$build/bench_capture_exclusion" cpu "$seconds" "${server:-0}"
