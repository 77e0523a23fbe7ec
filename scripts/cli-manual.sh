#!/usr/bin/env bash
# The part of docs/cli.md made from the command line's own tables (options,
# input formats, exit statuses), the tables --help and the man page are made
# from: puts the current text between its two marker lines, or with --check
# only says whether it is there already (the test suite runs that).
#
#   bash scripts/cli-manual.sh [--check] [MANUAL_TOOL] [DOC]
#
# MANUAL_TOOL defaults to build/cli/hough-ellipse-manual, DOC to docs/cli.md.
set -euo pipefail
check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/cli/hough-ellipse-manual}
doc=${2:-$root/docs/cli.md}
begin='<!-- generated from cli/manual.cpp: begin -->'
end='<!-- generated from cli/manual.cpp: end -->'

grep -qxF "$begin" "$doc" && grep -qxF "$end" "$doc" || { echo "$doc: no generated section (marker lines missing)" >&2; exit 1; }
new=$(mktemp)
trap 'rm -f "$new"' EXIT
generated=$("$tool")
awk -v begin="$begin" -v end="$end" -v text="$generated" '
  $0 == begin { print text; skip = 1; next }
  $0 == end { skip = 0; next }
  !skip { print }' "$doc" > "$new"
if [ "$check" = 1 ]; then
  if ! diff -u "$doc" "$new"; then
    echo "$doc: the generated section differs from cli/manual.cpp; run: bash scripts/cli-manual.sh" >&2
    exit 1
  fi
  exit 0
fi
cat "$new" > "$doc"
