#!/usr/bin/env bash
# Checks a Debian package built by scripts/package.sh: lists it, runs lintian
# on it (errors fail, the rest is shown), unpacks it into a throw-away root and
# runs from there the command-line tool on the bundled sample (its outputs and
# account must equal those of the tested build) and the plug-in inside GIMP.
#
#   bash scripts/check-package.sh PACKAGE [BUILD_DIR]
#
# BUILD_DIR (default build) is a tested build with the in-GIMP tests: its
# hough-ellipse is the reference, its test_gimp_package drives GIMP.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:?usage: check-package.sh PACKAGE [BUILD_DIR]}
build=${2:-build}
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

echo "== lintian"
# As root lintian says it would rather not; the tags are what counts.
lintian --fail-on error --display-info --display-experimental "$deb" 2> >(grep -v 'root privileges' >&2)

root=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$root" "$work"' EXIT
dpkg -x "$deb" "$root"
for path in "${expected[@]}"; do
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
echo "== package checked: $deb"
