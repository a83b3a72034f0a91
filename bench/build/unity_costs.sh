#!/usr/bin/env bash
# Measures what each source of the C++ core costs a unity unit's compile, for
# the build script's plan, at the level the build script gives it (the hot
# files at -O1, the light ones at -Og), in instructions counted by cachegrind
# (times on a shared machine are too noisy for this). Each level's whole unit
# (all its files) is compiled, and again without each file in turn:
#   - a file's cost is what it adds to the whole unit, plus an even share of
#     what no one file adds alone (the template instantiations that files
#     share, which a unit compiles once however many of its files use them);
#   - `(headers-LEVEL)` is the compile of all the includes of the level's
#     files, which every unit parses again;
#   - `(per-byte)`, the files' cost per byte of source, weighs a file not
#     measured yet.
# Writes memoed_proc_macro/unity_costs.txt; JOBS compiles at once (default 4).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
core=$root/memoed_proc_macro/core
out=$root/memoed_proc_macro/unity_costs.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=${CXX:-c++}
# The build script's HOT_SOURCES.
hot_sources=$(sed -n '/^pub const HOT_SOURCES/,/^];/p' "$root/memoed_proc_macro/build/plan.rs" |
  grep -o '"[^"]*"' | tr -d '"')

level_of() { # name -> -O1 or -Og
  grep -qxF "$1" <<<"$hot_sources" && echo -O1 || echo -Og
}
instructions() { # level file count-file -> instructions of one compile, in millions
  rm -f "$3".*
  valgrind --tool=cachegrind --cache-sim=no --trace-children=yes --cachegrind-out-file="$3.%p" \
    "$cxx" -std=c++20 -fPIC -ffunction-sections -fdata-sections \
    "$1" -I "$core/include" -I "$core/src" -c "$2" -o /dev/null >/dev/null 2>&1
  cat "$3".* | awk '/^summary:/ { n += $2 } END { printf "%.0f", n / 1e6 }'
}
measure() { # level [a file left out] -> "level left-out instructions [its size]"
  local key=${2:-(all)} file name size=
  file=$work/unit${1}-${key//\//__}
  for name in $all; do
    [ "$(level_of "$name")" = "$1" ] && [ "$name" != "${2:-}" ] && echo "#include \"$core/src/$name\""
  done >"$file.cc"
  [ -n "${2:-}" ] && size=$(wc -c <"$core/src/$2")
  echo "$1 $key $(instructions "$1" "$file.cc" "$file.count") $size"
}
headers() { # level -> "level (headers) instructions"
  local name
  for name in $all; do
    [ "$(level_of "$name")" = "$1" ] && grep -E '^#include (<|".*\.h")' "$core/src/$name" || true
  done | sort -u >"$work/headers$1.cc"
  echo "$1 (headers) $(instructions "$1" "$work/headers$1.cc" "$work/count-headers$1")"
}
export -f measure headers level_of instructions
all=$(cd "$core/src" && find . -name '*.cc' | sed 's|^\./||' | sort)
export core work cxx hot_sources all

for name in $all; do echo "$(level_of "$name") $name"; done |
  { echo -O1; echo -Og; cat; } | xargs -P "${JOBS:-4}" -L 1 bash -c 'measure "$@"' _ >"$work/counts"
for level in -O1 -Og; do headers "$level"; done >>"$work/counts"

{
  echo "# What each source costs a unity unit's compile, in millions of compiler"
  echo "# instructions: what it adds to the unit of all the files of its level,"
  echo "# and an even share of what they share; (headers-LEVEL), the headers,"
  echo "# which each unit parses; (per-byte), what an unlisted file is weighed at"
  echo "# per byte of its size. Written by bench/build/unity_costs.sh."
  awk '$2 == "(all)" { whole[$1] = $3; next }
    $2 == "(headers)" { headers[$1] = $3; next }
    { without[$2] = $3; level[$2] = $1; files[$1]++; bytes += $4 }
    END {
      for (name in without) {
        own[name] = whole[level[name]] - without[name]
        if (own[name] < 1) own[name] = 1
        sum[level[name]] += own[name]
      }
      for (lv in whole) {
        share[lv] = (whole[lv] - headers[lv] - sum[lv]) / files[lv]
        if (share[lv] < 0) share[lv] = 0
        printf "(headers%s) %.0f\n", lv, headers[lv]
      }
      for (name in without) {
        cost = own[name] + share[level[name]]
        total += cost
        printf "%s %.0f\n", name, cost
      }
      printf "(per-byte) %.4f\n", total / bytes
    }' "$work/counts" | sort
} >"$out.new"
mv "$out.new" "$out"
cat "$out"
