#!/usr/bin/env bash
# Builds the Debian packages: configures a build of its own for the system's
# places (/usr, GIMP's system plug-in folder, /usr/share), with Debian's
# build flags and without the tests and benchmarks, and runs CPack in it.
# Installs what is missing first, as the other scripts do.
#
#   bash scripts/package.sh [BUILD_DIR]      (default build-package)
#
# The packages land in BUILD_DIR; their paths are the last two lines printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${1:-build-package}
jobs=${JOBS:-$(nproc)}

# Debian's build and hardening flags (all of them, immediate binding too).
# CMake reads no CPPFLAGS, so they go with the compiler flags; the build type
# None adds nothing of its own. The project's own flags keep the arithmetic
# exact whatever comes in here.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
export LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
# The man page's date is the release's, from the change log, not today's.
export SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -STimestamp)

# Two packages: vemo-hough-ellipse (the programs) and python3-vemo-hough (the
# Python module, in the folder of Debian's packaged Python modules).
rm -rf "$build"
cmake -S . -B "$build" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DHOUGH_LOCALE_DIR=/usr/share/locale -DHOUGH_DATA_DIR=/usr/share/vemo-hough-ellipse \
  -DHOUGH_PYTHON_INSTALL_DIR=lib/python3/dist-packages \
  -DHOUGH_BUILD_TESTS=OFF -DHOUGH_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/vemo-hough-ellipse_*.deb "$build"/python3-vemo-hough_*.deb
