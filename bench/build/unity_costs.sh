#!/usr/bin/env bash
# Measures what each source of the C++ core adds to a unity unit's compile,
# for the build script's planning, at the level the build script gives it
# (the hot files at -O1, the light ones at -Og), in instructions counted by
# cachegrind (times on a shared machine are too noisy for this). Two
# measures bound it: the file alone less its includes alone, which also
# counts the template instantiations it shares with other files, and a unit
# of all the files of its level less the same unit without the file, which
# counts none of them, though a unit of a few files pays for them too. Their
# mean predicted the compile times of the build script's units best. What a
# unit costs before its first file, `(unit-O1)` and `(unit-Og)`, is the
# compile of all the includes of that level's files. Writes
# memoed_proc_macro/unity_costs.txt; JOBS compiles at once (default 8).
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
instructions() { # level file count-file [folder] -> instructions of one compile, in millions
  rm -f "$3".*
  valgrind --tool=cachegrind --cache-sim=no --trace-children=yes --cachegrind-out-file="$3.%p" \
    "$cxx" -std=c++20 -fPIC -ffunction-sections -fdata-sections \
    "$1" ${4:+-iquote "$4"} -I "$core/include" -I "$core/src" -c "$2" -o /dev/null >/dev/null 2>&1
  cat "$3".* | awk '/^summary:/ { n += $2 } END { printf "%.0f", n / 1e6 }'
}
alone() { # level name -> "level name alone-cost": the file less its includes
  local file=$work/alone-${2//\//__} folder
  folder=$(dirname "$core/src/$2")
  grep -E '^#include (<|".*\.h")' "$core/src/$2" >"$file.cc" || true
  echo "$1 $2 alone $(($(instructions "$1" "$core/src/$2" "$file.whole" "$folder") - $(instructions "$1" "$file.cc" "$file.head" "$folder")))"
}
unit() { # level [left-out name] -> the unit's file: every source of the level but the one left out
  local file=$work/unit${1}${2:+-${2//\//__}}.cc name
  for name in $all; do
    [ "$(level_of "$name")" = "$1" ] && [ "$name" != "${2:-}" ] && echo "#include \"$core/src/$name\""
  done >"$file"
  echo "$file"
}
measure() { # level [left-out name] -> "level name instructions" of the unit without it
  echo "$1 ${2:-(all)} $(instructions "$1" "$(unit "$@")" "$work/count${1}${2:+-${2//\//__}}")"
  [ -z "${2:-}" ] || alone "$@"
}
headers() { # level -> "level (headers) instructions": all the includes of the level's files
  local name
  for name in $all; do
    [ "$(level_of "$name")" = "$1" ] && grep -E '^#include (<|".*\.h")' "$core/src/$name" || true
  done | sort -u >"$work/headers$1.cc"
  echo "$1 (headers) $(instructions "$1" "$work/headers$1.cc" "$work/count-headers$1")"
}
export -f measure alone unit level_of instructions headers
all=$(cd "$core/src" && find . -name '*.cc' | sed 's|^\./||' | sort)
export core work cxx hot_sources all

for level in -O1 -Og; do
  echo "$level"
  for name in $all; do [ "$(level_of "$name")" = "$level" ] && echo "$level $name"; done
done | xargs -P "${JOBS:-8}" -L 1 bash -c 'measure "$@"' _ >"$work/counts"
for level in -O1 -Og; do headers "$level"; done >>"$work/counts"

{
  echo "# What each file adds to a unity unit's compile, in millions of compiler"
  echo "# instructions: the mean of the file alone less its includes alone and of a"
  echo "# unit of all the files of its level less the same unit without the file."
  echo "# (unitLEVEL) is what a unit at that level costs before its first file: all"
  echo "# the includes of that level's files. Written by bench/build/unity_costs.sh;"
  echo "# the build script estimates unlisted files from their size."
  awk '$2 == "(headers)" { print "(unit" $1 ")", $3; next }
    $2 == "(all)" { whole[$1] = $3; next }
    $3 == "alone" { alone[$2] = $4; next }
    { without[$2] = $3; level[$2] = $1 }
    END {
      for (name in without) {
        cost = (alone[name] + whole[level[name]] - without[name]) / 2
        printf "%s %.0f\n", name, cost < 1 ? 1 : cost
      }
    }' "$work/counts" | sort
} >"$out.new"
mv "$out.new" "$out"
cat "$out"
