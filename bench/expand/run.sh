#!/usr/bin/env bash
# Measures what the attributes cost rustc: a generated crate of N small
# functions compiled plain, with #[memoed], #[once] or #[io_memoed] (the disk
# store, functions returning `Result`) on each, with a plain Rust identity
# attribute and with a syn parse-and-quote identity attribute.
# Expansion is measured in the dev profile, with incremental compilation on
# (as cargo builds in dev) and off (as most CI runs), in instructions of rustc's
# expand_crate activity (-Z self-profile's user-space counter, or callgrind
# where the machine has no counters) and in -Z time-passes time, as the median
# of ROUNDS interleaved rounds.
# Each with_replay* crate writes one macro's exact output with one from_str
# and no other work: the part of that macro's cost that is the compiler taking
# in the generated code. The clean build is `make bench-build`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
n=${N:-2000}
work=${WORK:-$root/target/bench-expand}
mkdir -p "$work"
# shellcheck source=bench/manifest.sh
source "$here/../manifest.sh"

gen_crate() { # name attribute dependency-line use-line [result]
  local dir="$work/$1"
  mkdir -p "$dir/src"
  {
    package_head "$1"
    printf '\n[dependencies]\n%s\n\n[workspace]\n' "$3"
  } > "$dir/Cargo.toml"
  {
    [ -n "$4" ] && echo "$4"
    for i in $(seq 1 "$n"); do
      [ -n "$2" ] && echo "$2"
      if [ -n "${5:-}" ]; then
        echo "pub fn f$i(a: u64, b: u64) -> Result<u64, String> { Ok(a.wrapping_mul($i) ^ b) }"
      else
        echo "pub fn f$i(a: u64, b: u64) -> u64 { a.wrapping_mul($i) ^ b }"
      fi
    done
  } > "$dir/src/lib.rs"
}

gen_crate plain "" "" ""
gen_crate with_memoed "#[memoed]" "memoed = { path = \"$root/memoed\" }" "use memoed::proc_macro::memoed;"
gen_crate with_io_memoed '#[io_memoed(map_error = "|e| e.to_string()", disk)]' \
  "memoed = { path = \"$root/memoed\", features = [\"disk\"] }" "use memoed::proc_macro::io_memoed;" result
gen_crate with_once "#[once]" "memoed = { path = \"$root/memoed\" }" "use memoed::proc_macro::once;"
gen_crate with_identity "#[identity]" "identity_attr = { path = \"$here/identity_attr\" }" "use identity_attr::identity;"
gen_crate with_replay "#[replay]" "replay_attr = { path = \"$here/replay_attr\" }
memoed = { path = \"$root/memoed\" }" "use replay_attr::replay;"
gen_crate with_replay_once "#[replay(once)]" "replay_attr = { path = \"$here/replay_attr\" }
memoed = { path = \"$root/memoed\" }" "use replay_attr::replay;"
gen_crate with_replay_io "#[replay(io_memoed)]" "replay_attr = { path = \"$here/replay_attr\" }
memoed = { path = \"$root/memoed\", features = [\"disk\"] }" "use replay_attr::replay;" result
gen_crate with_syn "#[identity]" "syn_identity = { path = \"$here/syn_identity\" }" "use syn_identity::identity;"

(cd "$here" && CARGO_TARGET_DIR="$work/target" cargo build -q --release -p profile_summary)
summary="$work/target/release/profile_summary"

# Incremental compilation on or off: each mode has its own target directory,
# since switching it rebuilds the path dependencies.
modes=(on off)
in_mode() { # mode command... -> the command run by cargo in that mode
  local mode=$1
  shift
  if [ "$mode" = on ]; then
    CARGO_INCREMENTAL=1 CARGO_TARGET_DIR="$work/target" "$@"
  else
    CARGO_INCREMENTAL=0 CARGO_TARGET_DIR="$work/target-off" "$@"
  fi
}

# Dev profile, as users build: the proc-macro crates are then unoptimised.
# Only checked, not built: expansion is the same, and a round takes seconds
# instead of minutes of code generation.
prepare() { # crate mode: dependencies built, the crate itself to be checked again
  (cd "$work/$1" && in_mode "$2" cargo check -q 2>/dev/null || true)
  touch "$work/$1/src/lib.rs"
}
self_profile_instructions() { # crate mode -> user-space instructions of rustc's expand_crate
  local dir="$work/$1" prof="$work/profile-$1-$2"
  prepare "$1" "$2"
  # A profile now and then comes out unreadable; such a round is measured again.
  for _ in 1 2 3; do
    rm -rf "$prof" && mkdir -p "$prof"
    (cd "$dir" && RUSTC_BOOTSTRAP=1 in_mode "$2" cargo rustc -q --profile check -- -Z self-profile="$prof" \
      -Z self-profile-counter=instructions:u >/dev/null 2>&1)
    if "$summary" "$(ls "$prof"/*.mm_profdata | head -n 1)" expand_crate 2>/dev/null; then
      return 0
    fi
    touch "$dir/src/lib.rs"
  done
  echo "unreadable profile for $1 ($2)" >&2
  return 1
}
# Without hardware counters (many virtual machines), callgrind counts the
# instructions of the same activity instead: slower, but just as repeatable.
# Cargo runs one rustc at a time in a target directory, so the command is
# written down once and then run under callgrind without cargo.
record_command() { # crate mode: rustc's command for the crate into $work/command-CRATE-MODE
  prepare "$1" "$2"
  (cd "$work/$1" && CG_RECORD="$work/command-$1-$2" RUSTC_WORKSPACE_WRAPPER="$here/callgrind_rustc.sh" \
    in_mode "$2" cargo check -q >/dev/null 2>&1)
}
callgrind_instructions() { # crate mode -> instructions of rustc's expand_crate
  local out="$work/callgrind-$1-$2"
  rm -f "$out"
  "$here/callgrind_rustc.sh" replay "$work/command-$1-$2" "$out" >/dev/null 2>&1
  awk '/^totals:/ { print $2 }' "$out"
}
expansion_ms() { # crate mode -> milliseconds rustc spent expanding
  local dir="$work/$1"
  touch "$dir/src/lib.rs"
  (cd "$dir" && RUSTC_BOOTSTRAP=1 in_mode "$2" cargo rustc -q --profile check -- -Z time-passes 2>&1) |
    awk '/expand_crate/ { for (i = 1; i <= NF; i++) if ($i == "time:") { sub(";", "", $(i+1)); print $(i+1) * 1000; exit } }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

crates=(plain with_memoed with_once with_io_memoed with_replay with_replay_once with_replay_io
  with_identity with_syn)
declare -A instr ms
if [ -n "$(self_profile_instructions plain on 2>/dev/null)" ]; then
  counter=self-profile
else
  # Counts repeat exactly, so one run per crate and mode, all at once.
  counter=callgrind
  for m in "${modes[@]}"; do
    for c in "${crates[@]}"; do record_command "$c" "$m"; done
  done
  for m in "${modes[@]}"; do
    for c in "${crates[@]}"; do callgrind_instructions "$c" "$m" >"$work/count-$c-$m" & done
  done
  wait
  for m in "${modes[@]}"; do
    for c in "${crates[@]}"; do instr[$c,$m]=$(cat "$work/count-$c-$m"); done
  done
fi
# Rounds interleave the crates and modes, so a noisy moment hits all alike.
rounds=${ROUNDS:-3}
for round in $(seq 1 "$rounds"); do
  for m in "${modes[@]}"; do
    for c in "${crates[@]}"; do
      [ "$counter" = self-profile ] && instr[$c,$m]+="$(self_profile_instructions "$c" "$m") "
      ms[$c,$m]+="$(expansion_ms "$c" "$m") "
    done
  done
done
pick() { # values -> median, or the fastest with `fastest`
  if [ "${2:-}" = fastest ]; then
    tr ' ' '\n' <<<"$1" | grep . | sort -n | head -n 1
  else
    tr ' ' '\n' <<<"$1" | grep . | median
  fi
}
declare -A med fast
echo "instructions of expand_crate counted by $counter; times are the median and the fastest of $rounds rounds"
printf '%-17s %-4s %16s %12s %14s %12s\n' crate incr instructions expand_ms expand_us/fn fastest_ms
for c in "${crates[@]}"; do
  for m in "${modes[@]}"; do
    instr[$c,$m]=$(pick "${instr[$c,$m]}")
    med[$c,$m]=$(pick "${ms[$c,$m]}")
    fast[$c,$m]=$(pick "${ms[$c,$m]}" fastest)
    printf '%-17s %-4s %16s %12s %14.2f %12s\n' "$c" "$m" "${instr[$c,$m]}" "${med[$c,$m]}" \
      "$(awk -v e="${med[$c,$m]}" -v n="$n" 'BEGIN { print e * 1000 / n }')" "${fast[$c,$m]}"
  done
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo
printf '%-15s %-26s %-26s\n' "to its replay" "incremental on" "incremental off"
printf '%-15s %-26s %-26s\n' "" "instr / median / fastest" "instr / median / fastest"
for pair in "with_memoed with_replay" "with_once with_replay_once" "with_io_memoed with_replay_io"; do
  set -- $pair
  cols=()
  for m in "${modes[@]}"; do
    cols+=("$(ratio "${instr[$1,$m]}" "${instr[$2,$m]}") / $(ratio "${med[$1,$m]}" "${med[$2,$m]}") / $(ratio "${fast[$1,$m]}" "${fast[$2,$m]}")")
  done
  printf '%-15s %-26s %-26s\n' "$1" "${cols[@]}"
done
