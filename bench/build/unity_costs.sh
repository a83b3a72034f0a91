#!/usr/bin/env bash
# Measures what each source of the C++ core adds to a unity unit's compile,
# for the build script's balancing: the compile of the file alone less the
# compile of its #include lines alone (the headers, which a unit parses once
# for all its files), at the level the build script gives the file's folder,
# the fastest of ROUNDS rounds. Writes memoed_proc_macro/unity_costs.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
core=$root/memoed_proc_macro/core
out=$root/memoed_proc_macro/unity_costs.txt
rounds=${ROUNDS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=${CXX:-c++}
hot_folders=$(sed -n 's/^const HOT_FOLDERS: &\[&str\] = &\[\(.*\)\];/\1/p' "$root/memoed_proc_macro/build.rs" | tr -d '",')

level_of() { # name -> -O1 or -Og
  local folder=${1%%/*} hot
  for hot in $hot_folders; do [ "$folder" = "$hot" ] && { echo -O1; return; }; done
  echo -Og
}
user_seconds() { # level file folder time-file -> user+system seconds of one compile
  /usr/bin/time -f '%U %S' -o "$4" "$cxx" -std=c++20 -fPIC -ffunction-sections -fdata-sections \
    "$1" -iquote "$3" -I "$core/include" -I "$core/src" -c "$2" -o /dev/null
  awk '{ print $1 + $2 }' "$4"
}
measure() { # name -> "name cost_ms"
  local name=$1 level file folder best=
  level=$(level_of "$name")
  file=$work/${name//\//__}
  folder=$(dirname "$core/src/$name")
  grep -E '^#include (<|".*\.h")' "$core/src/$name" >"$file.cc"
  for _ in $(seq "$rounds"); do
    local whole head
    whole=$(user_seconds "$level" "$core/src/$name" "$folder" "$file.time")
    head=$(user_seconds "$level" "$file.cc" "$folder" "$file.time")
    best=$(awk -v b="$best" -v w="$whole" -v h="$head" \
      'BEGIN { c = (w - h) * 1000; if (c < 1) c = 1; if (b == "" || c < b) b = c; print b }')
  done
  echo "$name $best"
}
export -f measure level_of user_seconds
export core work cxx rounds hot_folders

names=$(cd "$core/src" && find . -name '*.cc' | sed 's|^\./||' | sort)
{
  echo "# What each file adds to a unity unit's compile, in milliseconds: the file"
  echo "# alone less its includes alone, at its build level. Written by"
  echo "# bench/build/unity_costs.sh; the build script estimates unlisted files"
  echo "# from their size."
  printf '%s\n' $names | xargs -P "${JOBS:-4}" -I{} bash -c 'measure {}' | sort
} >"$out.new"
mv "$out.new" "$out"
cat "$out"
