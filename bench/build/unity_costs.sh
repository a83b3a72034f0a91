#!/usr/bin/env bash
# Measures what each source of the C++ core adds to a unity unit's compile,
# for the build script's balancing: the compile of the file alone less the
# compile of its #include lines alone (the headers, which a unit parses once
# for all its files), at the level the build script gives the file,
# in instructions counted by cachegrind (times on a shared machine are too
# noisy for this). Writes memoed_proc_macro/unity_costs.txt; given file names
# (relative to core/src), measures only those again and keeps the others.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
core=$root/memoed_proc_macro/core
out=$root/memoed_proc_macro/unity_costs.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=${CXX:-c++}
# The build script's HOT_SOURCES: files, and folders ending in `/`.
hot_sources=$(sed -n '/^const HOT_SOURCES/,/\];/p' "$root/memoed_proc_macro/build.rs" | grep -o '"[^"]*"' | tr -d '"')

level_of() { # name -> -O1 or -Og
  local hot
  for hot in $hot_sources; do
    case $hot in
    */) [[ $1 == "$hot"* ]] && { echo -O1; return; } ;;
    *) [ "$1" = "$hot" ] && { echo -O1; return; } ;;
    esac
  done
  echo -Og
}
instructions() { # level file folder count-file -> instructions of one compile, in millions
  rm -f "$4".*
  valgrind --tool=cachegrind --cache-sim=no --trace-children=yes --cachegrind-out-file="$4.%p" \
    "$cxx" -std=c++20 -fPIC -ffunction-sections -fdata-sections \
    "$1" -iquote "$3" -I "$core/include" -I "$core/src" -c "$2" -o /dev/null >/dev/null 2>&1
  cat "$4".* | awk '/^summary:/ { n += $2 } END { printf "%.0f", n / 1e6 }'
}
measure() { # name -> "name cost"
  local name=$1 level file folder whole head
  level=$(level_of "$name")
  file=$work/${name//\//__}
  folder=$(dirname "$core/src/$name")
  grep -E '^#include (<|".*\.h")' "$core/src/$name" >"$file.cc"
  whole=$(instructions "$level" "$core/src/$name" "$folder" "$file.whole")
  head=$(instructions "$level" "$file.cc" "$folder" "$file.head")
  echo "$name $(awk -v w="$whole" -v h="$head" 'BEGIN { c = w - h; print c < 1 ? 1 : c }')"
}
export -f measure level_of instructions
export core work cxx hot_sources

all=$(cd "$core/src" && find . -name '*.cc' | sed 's|^\./||' | sort)
names=${*:-$all}
kept() { # the measured lines of files that still exist and are not measured again
  [ $# -gt 0 ] && [ -f "$out" ] || return 0
  awk -v all="$all" -v again="$names" 'BEGIN {
      n = split(all, a); for (i = 1; i <= n; i++) exists[a[i]] = 1
      n = split(again, m); for (i = 1; i <= n; i++) redo[m[i]] = 1
    }
    !/^#/ && ($1 in exists) && !($1 in redo)' "$out"
}
{
  echo "# What each file adds to a unity unit's compile, in millions of compiler"
  echo "# instructions: the file alone less its includes alone, at its build level."
  echo "# Written by bench/build/unity_costs.sh; the build script estimates unlisted"
  echo "# files from their size. (headers) is what each unit costs before its first"
  echo "# file: every include of the sources, parsed once."
  {
    kept "$@"
    printf '%s\n' $names | xargs -P "${JOBS:-8}" -I{} bash -c 'measure {}'
  } | sort
  # What a unit costs before its first file: all the sources' includes.
  (cd "$core/src" && find . -name '*.cc' -exec grep -h -E '^#include (<|".*\.h")' {} + | sort -u) >"$work/headers.cc"
  echo "(headers) $(instructions -Og "$work/headers.cc" "$core/src" "$work/headers.count")"
} >"$out.new"
mv "$out.new" "$out"
cat "$out"
