# Sourced by the bench scripts: a work folder ($work) and a list of background processes
# ($pids; a negative entry is a process group) that are killed, and the folder removed, when
# the script exits.
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -- "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
