#!/usr/bin/env bash
# Undoes scripts/install-user.sh: removes from GIMP 2.10's personal plug-in
# folder (the same one, see user-plugins.sh) the plug-in's executable, its
# catalogues and its help pages, then the folders this leaves empty. Nothing
# else goes: a file of anyone else keeps its folder in place.
#
#   scripts/uninstall-user.sh
#
# Restart GIMP afterwards; until then it still shows the menu entry.
set -euo pipefail
shopt -s nullglob
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/scripts/user-plugins.sh"

name=vemo-hough-ellipse
dest=$(user_plugins)/$name

if [ -L "$dest" ]; then
  # Removing through a link would reach files that are not the install's.
  echo "uninstall-user.sh: $dest is a link, not the folder install-user.sh makes; left alone" >&2
  exit 1
fi
if [ ! -d "$dest" ]; then
  echo "Nothing to remove: $dest does not exist"
  exit 0
fi

# What the install copies: the executable, one catalogue per po/DOMAIN/LANG.po,
# and the help map and page of each help/LANG/.
files=("$dest/$name")
for po in "$repo"/po/*/*.po; do
  domain=$(basename "$(dirname "$po")")
  files+=("$dest/locale/$(basename "$po" .po)/LC_MESSAGES/$domain.mo")
done
for page in "$repo"/help/*/gimp-help.xml "$repo"/help/*/index.html; do
  files+=("$dest/${page#"$repo"/}")
done

# A file is removed only where the install put it: not through a folder
# that is a link to somewhere else.
real_dest=$(cd "$dest" && pwd -P)
in_place() {
  local dir
  dir=$(dirname "$1")
  [ "$(cd "$dir" 2>/dev/null && pwd -P)" = "$real_dest${dir#"$dest"}" ]
}
for f in "${files[@]}"; do
  if { [ -f "$f" ] || [ -L "$f" ]; } && in_place "$f"; then
    rm -f -- "$f"
  fi
done
# The folders, deepest first; one that still holds something stays.
for dir in "$dest"/locale/*/LC_MESSAGES "$dest"/locale/* "$dest"/locale "$dest"/help/* "$dest"/help "$dest"; do
  if [ -d "$dir" ] && [ ! -L "$dir" ]; then
    rmdir --ignore-fail-on-non-empty -- "$dir"
  fi
done

if [ -e "$dest" ]; then
  echo "Removed the plug-in; $dest kept, it holds files the install did not put there"
else
  echo "Removed $dest"
fi
