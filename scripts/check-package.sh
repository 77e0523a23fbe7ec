#!/usr/bin/env bash
# Checks the Debian packages built by scripts/package.sh: lists them, runs
# lintian on them (errors fail, the rest is shown), unpacks them into a
# throw-away root and runs from there the command-line tool on the bundled
# sample (its outputs and account must equal those of the tested build), the
# plug-in inside GIMP, and the Python module (imported from the root, its
# summary of the sample equal to the tested build's JSON).
#
#   bash scripts/check-package.sh PACKAGE PYTHON_PACKAGE [BUILD_DIR]
#
# BUILD_DIR (default build) is a tested build with the in-GIMP tests: its
# hough-ellipse is the reference, its test_gimp_package drives GIMP.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: check-package.sh PACKAGE PYTHON_PACKAGE [BUILD_DIR]"
deb=${1:?$usage}
pydeb=${2:?$usage}
build=${3:-build}
for file in "$deb" "$pydeb"; do
  if [ ! -f "$file" ]; then
    echo "check-package.sh: $file is not a package file; $usage" >&2
    exit 1
  fi
done
plugins=/usr/lib/gimp/2.0/plug-ins
folder=$plugins/vemo-hough-ellipse
for exe in "$build"/cli/hough-ellipse "$build"/tests/gimp/test_gimp_package; do
  if [ ! -x "$exe" ]; then
    echo "check-package.sh: no $exe; build $build with the tests, the in-GIMP ones included" >&2
    exit 1
  fi
done

echo "== package contents"
dpkg-deb -f "$deb"
listing=$(dpkg-deb -c "$deb")
echo "$listing"
# Every file the install puts in place, and nothing outside /usr.
expected=(
  /usr/bin/hough-ellipse
  /usr/share/man/man1/hough-ellipse.1.gz
  /usr/share/doc/vemo-hough-ellipse/copyright
  /usr/share/doc/vemo-hough-ellipse/changelog.gz
  "$folder"/vemo-hough-ellipse
)
for lang in en fr; do
  for domain in vemo-hough-ellipse gimp20-tessaly; do
    expected+=("/usr/share/locale/$lang/LC_MESSAGES/$domain.mo" "$folder/locale/$lang/LC_MESSAGES/$domain.mo")
  done
  for page in gimp-help.xml index.html; do
    expected+=("/usr/share/vemo-hough-ellipse/help/$lang/$page" "$folder/help/$lang/$page")
  done
done
paths=$(awk '{print $6}' <<<"$listing" | sed 's|^\.||')
if grep -qv '^/usr/' <<<"$paths"; then
  echo "check-package.sh: files outside /usr:" >&2
  grep -v '^/usr/' <<<"$paths" >&2
  exit 1
fi

echo "== python package contents"
dpkg-deb -f "$pydeb"
pylisting=$(dpkg-deb -c "$pydeb")
echo "$pylisting"
modules=/usr/lib/python3/dist-packages/vemo_hough
pyexpected=(
  "$modules"/__init__.py
  "$modules"/dask.py
  /usr/share/doc/python3-vemo-hough/copyright
  /usr/share/doc/python3-vemo-hough/changelog.gz
)
pypaths=$(awk '{print $6}' <<<"$pylisting" | sed 's|^\.||')
if grep -qv '^/usr/' <<<"$pypaths"; then
  echo "check-package.sh: files outside /usr in $pydeb:" >&2
  grep -v '^/usr/' <<<"$pypaths" >&2
  exit 1
fi
# The extension is named for the interpreter it was built for.
if ! grep -q "^$modules/_core\.cpython-[0-9]*-x86_64-linux-gnu\.so\$" <<<"$pypaths"; then
  echo "check-package.sh: no extension vemo_hough/_core in $pydeb" >&2
  exit 1
fi

echo "== lintian"
# As root lintian says it would rather not; the tags are what counts.
lintian --fail-on error --display-info --display-experimental "$deb" "$pydeb" 2> >(grep -v 'root privileges' >&2)

root=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$root" "$work"' EXIT
dpkg -x "$deb" "$root"
dpkg -x "$pydeb" "$root"
for path in "${expected[@]}" "${pyexpected[@]}"; do
  # -e follows the links beside the plug-in, which must resolve inside the root.
  if [ ! -e "$root$path" ]; then
    echo "check-package.sh: $path missing from the package" >&2
    exit 1
  fi
done

echo "== hough-ellipse from the package"
sample=data/sample_three.pgm
"$root"/usr/bin/hough-ellipse --json "$work/pkg.json" "$sample" "$work/pkg.pgm" 2>"$work/pkg.err"
"$build"/cli/hough-ellipse --json "$work/ref.json" "$sample" "$work/ref.pgm" 2>"$work/ref.err"
cmp "$work/pkg.pgm" "$work/ref.pgm"
cmp "$work/pkg.err" "$work/ref.err"
# The JSON table names its input, the same file for both.
cmp "$work/pkg.json" "$work/ref.json"
grep '^Parametres ellipse' "$work/pkg.err"
"$root"/usr/bin/hough-ellipse --version

echo "== the plug-in from the package, inside GIMP"
HOUGH_PACKAGE_PLUGINS=$root$plugins "$build"/tests/gimp/test_gimp_package
echo "== the Python module from the package"
# With Debian's python3, the one the package is for, from an empty folder,
# with the root's modules alone on the path: nothing of the source tree or
# the build can stand in for them.
top=$(pwd)
(cd "$work" && PYTHONPATH="$root$modules/.." PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - "$root" "$top/$sample" ref.json <<'PY'
import json
import sys

import vemo_hough
import vemo_hough.dask

root, sample, reference = sys.argv[1:]
if not vemo_hough.__file__.startswith(root + "/"):
    sys.exit(f"vemo_hough imported from {vemo_hough.__file__}, not from the package")
summary = vemo_hough.detect(vemo_hough.read_image(sample)).summary()
expected = json.load(open(reference))
del expected["input"]
if summary != expected:
    sys.exit("the module's summary of the sample differs from hough-ellipse's JSON")
print(f"vemo_hough imported from the unpacked package: {len(summary['ellipses'])} ellipses in the sample, "
      "as hough-ellipse finds them")
PY
)
echo "== package checked: $deb"
echo "== package checked: $pydeb"
