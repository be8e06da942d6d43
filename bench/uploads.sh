#!/usr/bin/env bash
# Upload throughput on loopback against `curl -T` to the same storage service: the whole-file
# upload and the resumable one (8 MiB chunks), each against curl's one PUT of the file, and the
# peak memory (maximum resident set) of the uploading process.
#
#   bench/uploads.sh BUILD_DIR [MIB] [ROUNDS]
#
# Every upload gets a fresh service process. The medians of the rounds are reported; the
# throughput ratio is curl's time over ours (at least 0.9 is the goal), memory is ours alone.
set -euo pipefail

build=${1:?usage: bench/uploads.sh BUILD_DIR [MIB] [ROUNDS]}
mib=${2:-1024}
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
export no_proxy='*'

head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/recording.mp4"

# with_service curl|whole|resumable: one upload to a fresh service; prints "wall_seconds max_rss_kib".
with_service() {
  local fifo="$work/serve.in" server
  rm -f "$fifo"
  mkfifo "$fifo"
  "$build/bench_uploads" serve <"$fifo" >"$work/url" &
  server=$!
  exec {keep}>"$fifo"
  until [ -s "$work/url" ]; do sleep 0.01; done
  url=$(head -n 1 "$work/url")
  local cmd
  if [ "$1" = curl ]; then
    # No "Expect: 100-continue": the service never sends 100, and curl would wait a second for it.
    cmd=(curl -sS -o /dev/null -T "$work/recording.mp4" -H 'content-type: video/mp4' -H 'Expect:' "$url")
  else
    cmd=("$build/bench_uploads" upload "$url" "$work/recording.mp4" "$1")
  fi
  /usr/bin/time -f "%e %M" -o "$work/time" "${cmd[@]}" >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  exec {keep}>&-
  wait "$server"
  rm -f "$work/url"
  cat "$work/time"
}

for _ in $(seq "$rounds"); do
  echo "$(with_service curl) $(with_service whole) $(with_service resumable)"
done | python3 -c '
import statistics, sys
mib = float(sys.argv[1])
rows = [[float(x) for x in line.split()] for line in sys.stdin if line.strip()]
med = lambda i: statistics.median(r[i] for r in rows)
cw, cm, ww, wm, rw, rm = (med(i) for i in range(6))
whole = [r[0] / r[2] for r in rows]
res = [r[0] / r[4] for r in rows]
print(f"{mib:.0f} MiB over loopback (median of {len(rows)}):")
print(f"  curl -T      {cw:6.2f} s  {mib / cw:7.0f} MiB/s  peak {cm / 1024:6.1f} MiB")
print(f"  whole file   {ww:6.2f} s  {mib / ww:7.0f} MiB/s  peak {wm / 1024:6.1f} MiB  "
      f"throughput ratio {statistics.median(whole):.2f} (rounds {min(whole):.2f}-{max(whole):.2f})")
print(f"  resumable    {rw:6.2f} s  {mib / rw:7.0f} MiB/s  peak {rm / 1024:6.1f} MiB  "
      f"throughput ratio {statistics.median(res):.2f} (rounds {min(res):.2f}-{max(res):.2f})")
' "$mib"
