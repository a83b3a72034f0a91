#!/usr/bin/env bash
# Rewrites the replay attribute's texts from what the macros write today for
# the benchmark's function, `f1` standing for the name (see replay_attr).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
src=$(mktemp --suffix .rs)
trap 'rm -f "$src"' EXIT
write() { # attribute output-file [result]
  if [ -n "${3:-}" ]; then
    printf '%s\npub fn f1(a: u64, b: u64) -> Result<u64, String> { Ok(a.wrapping_mul(1) ^ b) }\n' "$1" > "$src"
  else
    printf '%s\npub fn f1(a: u64, b: u64) -> u64 { a.wrapping_mul(1) ^ b }\n' "$1" > "$src"
  fi
  make -s -C "$root" expand FILE="$src" PLAIN=1 | tr '\n' ' ' |
    perl -pe 's/\{/{{/g; s/\}/}}/g;
      s/(?<![0-9A-Za-z])f1(?![0-9A-Za-z])/{name}/g;
      s/(?<![0-9A-Za-z])F1(?![0-9A-Za-z])/{upper}/g' > "$here/replay_attr/src/$2"
}
write '#[memoed]' expansion.txt
write '#[once]' expansion_once.txt
write '#[io_memoed(map_error = "|e| e.to_string()", disk)]' expansion_io_memoed.txt result
