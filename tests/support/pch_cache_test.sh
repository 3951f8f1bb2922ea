#!/usr/bin/env bash
# The precompiled headers' compiler launcher (ORVEX_TEST_PCH_LAUNCHER, cmake/orvex.cmake) against a
# real compiler cache: a header changed and made again in a build folder that still held the one it
# replaces is served from the cache to a folder that never made it (a fresh clone of the changed
# tree), as the files compiled with it are only when it is.
#   pch_cache_test.sh COMPILER LAUNCHER...
set -eu
compiler=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CCACHE_DIR=$work/cache
dir=$work/build
mkdir -p "$dir"
: > "$dir/cmake_pch.hxx.cxx"
make_header() {
  "$@" "$compiler" -std=c++20 -x c++-header -include "$dir/cmake_pch.hxx" -o "$dir/cmake_pch.hxx.gch" \
    -c "$dir/cmake_pch.hxx.cxx"
}
hits() { ccache --print-stats | awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" {n += $2} END {print n + 0}'; }

printf '#include <vector>\n' > "$dir/cmake_pch.hxx"
make_header "$@"
# The header's text changes; the folder still has the header made of the old text.
printf '#include <vector>\n#include <map>\n' > "$dir/cmake_pch.hxx"
make_header "$@"
[ -s "$dir/cmake_pch.hxx.gch" ] || { echo "no precompiled header was made"; exit 1; }
# A fresh clone of the changed tree has no header yet.
rm "$dir/cmake_pch.hxx.gch"
before=$(hits)
make_header "$@"
after=$(hits)
[ "$after" -gt "$before" ] || {
  echo "the changed header, made where no older one lay, missed the cache that stored it"
  ccache -s
  exit 1
}
