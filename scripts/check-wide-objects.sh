#!/usr/bin/env bash
# The detector's files built with a wider instruction set than the rest
# (detect/essai_avx2.cpp, detect/essai_avx512.cpp) must define nothing the
# linker could pick for code that runs on every x86-64 processor: no symbol
# but their own entry points (an inline function of a header, or a template,
# would be a weak symbol the linker may keep from this object), and no fused
# multiply-add, which would change the detector's bits.
#   scripts/check-wide-objects.sh BUILD_DIR
# Prints one line per fault and ends with status 1 if there is any.
set -euo pipefail
build=$1
mapfile -t objects < <(find "$build/detect" -name 'essai_avx*.o' | sort)
if [ "${#objects[@]}" -eq 0 ]; then
  echo "no wide object under $build/detect"
  exit 1
fi
status=0
for o in "${objects[@]}"; do
  while read -r _ kind name; do
    case $kind in
      [tbdrn]) ;;  # local to the object
      T) [[ $name == _ZN5hough5large*centre_conique_avx* ]] || { echo "$o: defines $name"; status=1; } ;;
      *) echo "$o: defines $name ($kind)"; status=1 ;;
    esac
  done < <(nm --defined-only "$o")
  if objdump -d --no-show-raw-insn "$o" | grep -qE '\bv?f(n)?m(add|sub)[0-9a-z]*\b'; then
    echo "$o: fused multiply-add"
    status=1
  fi
done
exit $status
