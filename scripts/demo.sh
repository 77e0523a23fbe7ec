#!/usr/bin/env bash
# Installs what is missing, builds, and runs the command-line detector on the
# bundled sample image. The outputs go to out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

mkdir -p out
sample=data/sample_three.pgm
echo "== hough-ellipse on $sample (true ellipses: data/sample_three.ellipses)"
build/cli/hough-ellipse --edges out/sample_three_edges.pgm --json out/sample_three.json \
  --overlay out/sample_three_overlay.png "$sample" out/sample_three_result.pgm
cat <<MSG
== outputs
  out/sample_three_result.pgm   the traced ellipses (255 on 0)
  out/sample_three_edges.pgm    the edge map
  out/sample_three_overlay.png  the ellipses drawn over the image
  out/sample_three.json         the ellipse table
The GIMP plug-in was built as build/plugin/vemo-hough-ellipse; to install it
for yourself run: bash scripts/install-user.sh
MSG
