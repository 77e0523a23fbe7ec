#!/usr/bin/env bash
# Installs the built plug-in for the current user only, the way
# `gimptool-2.0 --install-bin` does: into GIMP 2.10's personal plug-in folder,
# in a sub-folder of its own name, with the execute bit set (GIMP silently
# skips a plug-in file that it cannot execute). Beside the executable go the
# compiled message catalogues (locale/<lang>/LC_MESSAGES/*.mo, from the build
# folder's po/locale) and the help pages (help/<lang>/), where the plug-in
# looks for them first:
#
#   <plug-ins>/vemo-hough-ellipse/vemo-hough-ellipse
#   <plug-ins>/vemo-hough-ellipse/locale/{en,fr}/LC_MESSAGES/{vemo-hough-ellipse,gimp20-tessaly}.mo
#   <plug-ins>/vemo-hough-ellipse/help/{en,fr}/{gimp-help.xml,index.html}
#
#   scripts/install-user.sh [BUILD_DIR | PATH_TO_EXECUTABLE]
#
# Given a build folder it installs the plug-in built there; given an
# executable it installs that one, under its own name (with the catalogues
# of the build folder it lies in, when it is the plug-in built here).
#
# BUILD_DIR defaults to ./build. The personal folder is the one GIMP itself
# uses: $GIMP2_DIRECTORY when set (relative to the home folder unless
# absolute), else $XDG_CONFIG_HOME/GIMP/2.10 (with
# XDG_CONFIG_HOME defaulting to ~/.config). Restart GIMP afterwards: it looks
# for plug-ins only when it starts.
set -euo pipefail

name=vemo-hough-ellipse
arg=${1:-build}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

if [ -f "$arg" ]; then
  exe=$arg
  build=$(dirname "$exe")/..
else
  exe=$arg/plugin/$name
  build=$arg
fi
if [ ! -f "$exe" ]; then
  echo "install-user.sh: no plug-in at $exe; build it first (cmake --build $arg)" >&2
  exit 1
fi

. "$(dirname "$0")/user-plugins.sh"
# A plug-in's folder carries the name of its executable.
plugin=$name
name=$(basename "$exe")
dest=$(user_plugins)/$name

mkdir -p "$dest"
install -m 755 "$exe" "$dest/$name"
echo "Installed $dest/$name"

# Another executable (a test's) gets no catalogues nor help pages.
[ "$name" = "$plugin" ] || exit 0

# Catalogues and help pages: replaced whole, so that none of an older
# install stays behind.
locale=$build/po/locale
if [ -d "$locale" ]; then
  rm -rf "$dest/locale"
  for mo in "$locale"/*/LC_MESSAGES/*.mo; do
    [ -f "$mo" ] || continue
    lang=$(basename "$(dirname "$(dirname "$mo")")")
    install -D -m 644 "$mo" "$dest/locale/$lang/LC_MESSAGES/$(basename "$mo")"
  done
  echo "Installed the catalogues in $dest/locale"
else
  echo "install-user.sh: no catalogues in $locale; the plug-in will speak English" >&2
fi
rm -rf "$dest/help"
for page in "$source_dir"/help/*/gimp-help.xml "$source_dir"/help/*/index.html; do
  [ -f "$page" ] || continue
  lang=$(basename "$(dirname "$page")")
  install -D -m 644 "$page" "$dest/help/$lang/$(basename "$page")"
done
echo "Installed the help pages in $dest/help"
