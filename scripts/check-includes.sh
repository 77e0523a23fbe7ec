#!/usr/bin/env bash
# The floors of the house, read from the include lines: no shell (plugin/,
# cli/, python/) includes another shell's header; io/ and the core (detect/,
# image/, numeric/) include no shell's header; the core does not include io/.
#   scripts/check-includes.sh [ROOT]      ROOT: the tree to check (default: this one)
# Prints one line per include across a wall and ends with status 1 if there
# is any. Includes are written from the root ("cli/options.h") or relative
# to the file; both forms are read.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The folders whose headers the files under $1 may not include.
walls() {
  case $1 in
    plugin) echo "cli python" ;;
    cli) echo "plugin python" ;;
    python) echo "plugin cli" ;;
    io) echo "plugin cli python" ;;
    detect | image | numeric) echo "plugin cli python io" ;;
  esac
}

found=$(
  for dir in plugin cli python io detect image numeric; do
    [ -d "$dir" ] || continue
    pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]([.][.]/)*($(walls "$dir" | tr ' ' '|'))/"
    grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' --include='*.cpp' \
      "$pattern" "$dir" || true
  done | sort -t: -k1,1 -k2,2n
)
[ -z "$found" ] && exit 0
while IFS=: read -r file line text; do
  header=$(sed -E 's/^[^"<]*["<](\.\.\/)*([^">]*).*/\2/' <<<"$text")
  echo "$file:$line: includes $header; ${file%%/*}/ may not include ${header%%/*}/"
done <<<"$found"
exit 1
