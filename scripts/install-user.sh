#!/usr/bin/env bash
# Installs the built plug-in for the current user only, the way
# `gimptool-2.0 --install-bin` does: into GIMP 2.10's personal plug-in folder,
# in a sub-folder of its own name, with the execute bit set (GIMP silently
# skips a plug-in file that it cannot execute).
#
#   scripts/install-user.sh [BUILD_DIR | PATH_TO_EXECUTABLE]
#
# Given a build folder it installs the plug-in built there; given an
# executable it installs that one, under its own name.
#
# BUILD_DIR defaults to ./build. The personal folder is the one GIMP itself
# uses: $GIMP2_DIRECTORY when set (relative to the home folder unless
# absolute), else $XDG_CONFIG_HOME/GIMP/2.10 (with
# XDG_CONFIG_HOME defaulting to ~/.config). Restart GIMP afterwards: it looks
# for plug-ins only when it starts.
set -euo pipefail

name=vemo-hough-ellipse
arg=${1:-build}

if [ -f "$arg" ]; then
  exe=$arg
else
  exe=$arg/plugin/$name
fi
if [ ! -f "$exe" ]; then
  echo "install-user.sh: no plug-in at $exe; build it first (cmake --build $arg)" >&2
  exit 1
fi

if [ -n "${GIMP2_DIRECTORY:-}" ]; then
  profile=$GIMP2_DIRECTORY
  # GIMP reads a relative GIMP2_DIRECTORY from the home folder.
  case $profile in /*) ;; *) profile=$HOME/$profile ;; esac
else
  profile=${XDG_CONFIG_HOME:-$HOME/.config}/GIMP/2.10
fi
# A plug-in's folder carries the name of its executable.
name=$(basename "$exe")
dest=$profile/plug-ins/$name

mkdir -p "$dest"
install -m 755 "$exe" "$dest/$name"
echo "Installed $dest/$name"
