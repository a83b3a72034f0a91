#!/usr/bin/env bash
# Measures what the sources of the C++ core add to a unity unit's compile,
# for the build script's planning, at the level the build script gives them
# (the hot files at -O1, the light ones at -Og), in instructions counted by
# cachegrind (times on a shared machine are too noisy for this).
#
# A unit's cost is modelled as four parts, each measured on the unit of all
# the files of a level (the whole unit):
#   - each file's own code: the whole unit less the same unit without the file;
#   - what the files of a group of folders (the build script's
#     SHARED_GROUPS; a folder in none is a group of its own) share, the
#     template instantiations that no one of them adds alone: the whole unit
#     less the unit without the group, less the group's files' own costs,
#     `(GROUP-LEVEL)`;
#   - what files of several groups share, `(common-LEVEL)`: the whole unit
#     less its groups' costs and its headers;
#   - the headers, `(headers-LEVEL)`: the compile of all the includes of the
#     level's files, which every unit parses again.
# A unit with only part of a group's files pays part of what they share:
# how much is the build script's `Model`.
# Writes memoed_proc_macro/unity_costs.txt; JOBS compiles at once (default 8).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
core=$root/memoed_proc_macro/core
out=$root/memoed_proc_macro/unity_costs.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=${CXX:-c++}
plan=$root/memoed_proc_macro/build/plan.rs
# The build script's HOT_SOURCES: files, and folders ending in `/`.
hot_sources=$(sed -n '/^pub const HOT_SOURCES/,/^];/p' "$plan" | grep -o '"[^"]*"' | tr -d '"')
# Its SHARED_GROUPS as "folder group" lines.
groups=$(sed -n '/^pub const SHARED_GROUPS/,/^];/p' "$plan" | grep -o '"[^"]*"' | tr -d '"' |
  awk '!/\/$/ { group = $0; next } { print $0, group }')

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
group_of() { # name -> its group: the group of its folder, else the folder
  local folder=${1%/*}/
  echo "$groups" | awk -v folder="$folder" '$1 == folder { print $2; found = 1 } END { if (!found) print folder }'
}
instructions() { # level file count-file -> instructions of one compile, in millions
  rm -f "$3".*
  valgrind --tool=cachegrind --cache-sim=no --trace-children=yes --cachegrind-out-file="$3.%p" \
    "$cxx" -std=c++20 -fPIC -ffunction-sections -fdata-sections \
    "$1" -I "$core/include" -I "$core/src" -c "$2" -o /dev/null >/dev/null 2>&1
  cat "$3".* | awk '/^summary:/ { n += $2 } END { printf "%.0f", n / 1e6 }'
}
measure() { # level [left out: a file, or a group in parentheses] -> "level left-out instructions [group]"
  local key=${2:-(all)} file name group=
  file=$work/unit${1}-${key//\//__}
  for name in $all; do
    [ "$(level_of "$name")" = "$1" ] || continue
    if [ "$name" = "${2:-}" ] || [ "($(group_of "$name"))" = "${2:-}" ]; then
      continue
    fi
    echo "#include \"$core/src/$name\""
  done >"$file.cc"
  [[ $key == *.cc ]] && group=$(group_of "$key")
  echo "$1 $key $(instructions "$1" "$file.cc" "$file.count") $group"
}
headers() { # level -> "level (headers) instructions"
  local name
  for name in $all; do
    [ "$(level_of "$name")" = "$1" ] && grep -E '^#include (<|".*\.h")' "$core/src/$name" || true
  done | sort -u >"$work/headers$1.cc"
  echo "$1 (headers) $(instructions "$1" "$work/headers$1.cc" "$work/count-headers$1")"
}
export -f measure headers level_of group_of instructions
all=$(cd "$core/src" && find . -name '*.cc' | sed 's|^\./||' | sort)
export core work cxx hot_sources groups all

for name in $all; do
  level=$(level_of "$name")
  echo "$level $name"
  echo "$level ($(group_of "$name"))"
done | sort -u | { echo -O1; echo -Og; cat; } | xargs -P "${JOBS:-8}" -L 1 bash -c 'measure "$@"' _ >"$work/counts"
for level in -O1 -Og; do headers "$level"; done >>"$work/counts"

{
  echo "# What the sources add to a unity unit's compile, in millions of compiler"
  echo "# instructions: a file, its own code; (GROUP-LEVEL), what the files of a"
  echo "# group share at a level; (common-LEVEL), what files of several groups"
  echo "# share; (headers-LEVEL), the headers, which each unit parses."
  echo "# Written by bench/build/unity_costs.sh; the build script estimates"
  echo "# unlisted files from their size."
  awk '$2 == "(all)" { whole[$1] = $3; next }
    $2 == "(headers)" { headers[$1] = $3; next }
    $2 ~ /^\(/ { group_without[$1 " " substr($2, 2, length($2) - 2)] = $3; next }
    { without[$2] = $3; level[$2] = $1; group[$2] = $4 }
    END {
      for (name in without) {
        own = whole[level[name]] - without[name]
        if (own < 1) own = 1
        inside[level[name] " " group[name]] += own
        printf "%s %.0f\n", name, own
      }
      for (key in group_without) {
        split(key, part, " ")
        group_cost = whole[part[1]] - group_without[key]
        used[part[1]] += group_cost
        shared = group_cost - inside[key]
        printf "(%s%s) %.0f\n", part[2], part[1], shared < 0 ? 0 : shared
      }
      for (lv in whole) {
        common = whole[lv] - used[lv] - headers[lv]
        printf "(headers%s) %.0f\n(common%s) %.0f\n", lv, headers[lv], lv, common < 0 ? 0 : common
      }
    }' "$work/counts" | sort
} >"$out.new"
mv "$out.new" "$out"
cat "$out"
