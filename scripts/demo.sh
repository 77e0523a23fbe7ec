#!/usr/bin/env bash
# Installs what is missing, builds, and runs the command-line detector on the
# bundled sample image, once in the standard mode and once in the verified
# mode (--verify). The outputs go to out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

tool=$PWD/build/cli/hough-ellipse
mkdir -p out
sample=data/sample_three.pgm
echo "== hough-ellipse on $sample (true ellipses: data/sample_three.ellipses)"
"$tool" --edges out/sample_three_edges.pgm --json out/sample_three.json \
  --overlay out/sample_three_overlay.png "$sample" out/sample_three_result.pgm
echo "== the same with --verify"
"$tool" --verify --json out/sample_three_verified.json \
  --overlay out/sample_three_verified_overlay.png "$sample" out/sample_three_verified.pgm

# Every ellipse of a summary has one "record".
found() { grep -c '"record"' "$1" || true; }
standard=$(found out/sample_three.json)
verified=$(found out/sample_three_verified.json)
plural() { if [ "$1" = 1 ]; then echo "$2"; else echo "$2s"; fi; }
cat <<MSG
== standard mode: $standard $(plural "$standard" bin) above the noise threshold; verified mode: $verified $(plural "$verified" ellipse)
== outputs
  out/sample_three_result.pgm            the traced bins (255 on 0)
  out/sample_three_edges.pgm             the edge map
  out/sample_three_overlay.png           the bins drawn over the image
  out/sample_three.json                  the table of bins
  out/sample_three_verified.pgm          the verified ellipses (255 on 0)
  out/sample_three_verified_overlay.png  the verified ellipses drawn over the image
  out/sample_three_verified.json         the verified ellipses, refined
The command-line tool is $tool (manual: docs/cli.md).
The GIMP plug-in was built as $PWD/build/plugin/vemo-hough-ellipse; to install it
for yourself run: bash scripts/install-user.sh
MSG
