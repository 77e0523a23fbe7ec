#!/usr/bin/env bash
# scripts/check-includes.sh on a small tree with one include or link across
# each kind of wall beside those that are allowed (its own floor, a floor
# below, a commented line): it names every crossing and nothing else, and
# fails.
set -uo pipefail
check=$(cd "$(dirname "$0")/../../scripts" && pwd)/check-includes.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"
mkdir -p detect/verif image io cli python plugin
printf '#pragma once\n#include <vector>\n#include "detect/etat.h"\n#include "io/image_file.h"\n' >detect/mauvais.h
printf '#include "../../cli/options.h"\n#include "detect/mauvais.h"\n' >detect/verif/mauvais.cpp
printf '#  include <python/module.h>\n' >image/mauvais.cpp
printf '#include "io/input_error.h"\n#include "../plugin/paths.h"\n#include "detect/mauvais.h"\n' >io/bad.cpp
printf '#include "cli/options.h"\n#include "io/summary.h"\n// #include "plugin/paths.h" is named, not included\n' >cli/good.cpp
printf '#include "io/summary.h"\n#include "cli/report.h"\n' >python/bad.cpp
printf '#include "plugin/paths.h"\n#include "io/image_file.h"\n#include "python/module.h"\n' >plugin/bad.h
printf 'add_library(hough_cli STATIC a.cpp)\ntarget_link_libraries(hough_cli PUBLIC hough_core hough_io)\n' >cli/CMakeLists.txt
printf '# once linked hough_cli\ntarget_link_libraries(vemo_hough_core PRIVATE hough_io\n  hough_cli)\n' >python/CMakeLists.txt
printf 'target_link_libraries(hough_core PUBLIC hough_image hough_io_extra)\ntarget_link_libraries(x hough_io)\n' >detect/CMakeLists.txt

out=$(bash "$check" "$tree")
status=$?
expected='plugin/bad.h:3: includes python/module.h; plugin/ may not include python/
python/bad.cpp:2: includes cli/report.h; python/ may not include cli/
python/CMakeLists.txt:3: links hough_cli; python/ may not link cli/
io/bad.cpp:2: includes plugin/paths.h; io/ may not include plugin/
detect/mauvais.h:4: includes io/image_file.h; detect/ may not include io/
detect/verif/mauvais.cpp:1: includes cli/options.h; detect/ may not include cli/
detect/CMakeLists.txt:2: links hough_io; detect/ may not link io/
image/mauvais.cpp:1: includes python/module.h; image/ may not include python/'
[ "$status" -eq 1 ] || { echo "status $status, not 1"; exit 1; }
diff <(echo "$expected") <(echo "$out") || exit 1
