#!/usr/bin/env bash
# The floors of the house, read from the include lines and the CMake links:
# no shell (plugin/, cli/, python/) includes another shell's header or links
# its library; io/ and the core (detect/, image/, numeric/) include and link
# no shell; the core does not include or link io/.
#   scripts/check-includes.sh [ROOT]      ROOT: the tree to check (default: this one)
# Prints one line per crossing and ends with status 1 if there is any.
# Includes are written from the root ("cli/options.h") or relative to the
# file; both forms are read.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The folders whose headers and libraries the files under $1 may not use.
walls() {
  case $1 in
    plugin) echo "cli python" ;;
    cli) echo "plugin python" ;;
    python) echo "plugin cli" ;;
    io) echo "plugin cli python" ;;
    detect | image | numeric) echo "plugin cli python io" ;;
  esac
}

# The CMake libraries each folder builds.
library() {
  case $1 in
    plugin) echo "hough_plugin[a-z_]*" ;;
    cli) echo "hough_cli" ;;
    python) echo "vemo_hough_core" ;;
    io) echo "hough_io" ;;
  esac
}

status=0
for dir in plugin cli python io detect image numeric; do
  [ -d "$dir" ] || continue
  read -ra others <<<"$(walls "$dir")"

  pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]([.][.]/)*($(IFS='|'; echo "${others[*]}"))/"
  while IFS=: read -r file line text; do
    header=$(sed -E 's/^[^"<]*["<](\.\.\/)*([^">]*).*/\2/' <<<"$text")
    echo "$file:$line: includes $header; $dir/ may not include ${header%%/*}/"
    status=1
  done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' --include='*.cpp' \
             "$pattern" "$dir" | sort -t: -k1,1 -k2,2n || true)

  for other in "${others[@]}"; do
    lib=$(library "$other")
    while IFS=: read -r file line _; do
      echo "$file:$line: links $(grep -oE "\\b$lib\\b" <<<"$(sed -n "${line}p" "$file")" | head -1); $dir/ may not link $other/"
      status=1
    done < <(grep -rnE --include='CMakeLists.txt' --include='*.cmake' "^[^#]*\\b$lib\\b" "$dir" | sort -t: -k1,1 -k2,2n || true)
  done
done
exit $status
