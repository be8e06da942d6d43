#!/usr/bin/env bash
# Page load to first paint from the embedded asset table against the same folder served by a
# loopback HTTP server (see bench/asset_page_load.cpp). Goal: embedded / HTTP <= 1.0.
#
#   bench/asset_page_load.sh BUILD_DIR [PAIRS] [FOLDER]
#
# FOLDER defaults to the web build's output (BUILD_DIR/web-dist) when there is one, otherwise to a
# made-up front end of the same shape: one document with an inline script, a 1.2 MB main module,
# a style sheet and a few images.
set -euo pipefail
build=${1:?usage: bench/asset_page_load.sh BUILD_DIR [PAIRS] [FOLDER]}
pairs=${2:-15}
folder=${3:-}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/common.sh"

if [ -z "$folder" ] && [ -d "$build/web-dist" ]; then folder=$build/web-dist; fi
if [ -z "$folder" ]; then
  folder=$work/front-end
  mkdir -p "$folder/assets" "$folder/brand"
  python3 - "$folder" <<'PY'
import random, sys, os
root = sys.argv[1]
random.seed(7)
lines = []
for i in range(9000):
    a, b = random.randrange(1 << 30), random.randrange(1 << 30)
    lines.append(f"export function f{i}(x){{return x*{a}+{b}^(x>>{i % 31});}}")
lines.append("const root=document.getElementById('root');"
             "for(let i=0;i<200;i++){const d=document.createElement('div');d.className='row';"
             "d.textContent='recording '+i;root.appendChild(d);}")
open(os.path.join(root, "assets/index.js"), "w").write("\n".join(lines))
css = "".join(f".c{i}{{margin:{i % 17}px;color:#{random.randrange(1 << 24):06x}}}\n" for i in range(3000))
open(os.path.join(root, "assets/index.css"), "w").write(css)
for name in ("icon-dark", "icon-light", "glyph"):
    open(os.path.join(root, f"brand/{name}.png"), "wb").write(b"\x89PNG\r\n\x1a\n" + os.urandom(40000))
open(os.path.join(root, "index.html"), "w").write(
    "<!doctype html><html><head><meta charset=\"utf-8\">"
    "<script>document.documentElement.dataset.theme=localStorage.getItem('mivor-theme-cache')||'auto';</script>"
    "<title>Mivor</title><link rel=\"stylesheet\" href=\"/assets/index.css\">"
    "<script type=\"module\" src=\"/assets/index.js\"></script></head>"
    "<body><img src=\"/brand/icon-dark.png\"><img src=\"/brand/glyph.png\"><div id=\"root\"></div></body></html>")
PY
fi

echo "folder: $folder ($(du -sh "$folder" | cut -f1))"
"$here/scripts/headless-session" "$build/bench_asset_page_load" "$folder" "$pairs"
