#!/usr/bin/env bash
# Measures what the attributes cost rustc: a generated crate of N small
# functions compiled plain, with #[memoed], #[once] or #[io_memoed] (the disk
# store, functions returning `Result`) on each, with a plain Rust identity
# attribute and with a syn parse-and-quote identity attribute; and the clean
# build of memoed_proc_macro against a syn+quote+darling crate.
# Expansion is measured in the dev profile, in instructions of rustc's
# expand_crate activity (-Z self-profile's user-space counter, or callgrind
# where the machine has no counters) and in -Z time-passes time, as the median
# of ROUNDS interleaved rounds.
# Each with_replay* crate writes one macro's exact output with one from_str
# and no other work: the part of that macro's cost that is the compiler taking
# in the generated code.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
n=${N:-2000}
work=${WORK:-$root/target/bench-expand}
mkdir -p "$work"

gen_crate() { # name attribute dependency-line use-line [result]
  local dir="$work/$1"
  mkdir -p "$dir/src"
  cat > "$dir/Cargo.toml" <<TOML
[package]
name = "$1"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
$3

[workspace]
TOML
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

export CARGO_TARGET_DIR="$work/target"
(cd "$here" && cargo build -q --release -p profile_summary)
summary="$CARGO_TARGET_DIR/release/profile_summary"

# Dev profile, as users build: the proc-macro crates are then unoptimised.
# Only checked, not built: expansion is the same, and a round takes seconds
# instead of minutes of code generation.
prepare() { # crate: dependencies built, the crate itself to be checked again
  (cd "$work/$1" && cargo check -q 2>/dev/null || true)
  touch "$work/$1/src/lib.rs"
}
self_profile_instructions() { # crate -> user-space instructions of rustc's expand_crate
  local dir="$work/$1" prof="$work/profile-$1"
  prepare "$1"
  # A profile now and then comes out unreadable; such a round is measured again.
  for _ in 1 2 3; do
    rm -rf "$prof" && mkdir -p "$prof"
    (cd "$dir" && RUSTC_BOOTSTRAP=1 cargo rustc -q --profile check -- -Z self-profile="$prof" \
      -Z self-profile-counter=instructions:u >/dev/null 2>&1)
    if "$summary" "$(ls "$prof"/*.mm_profdata | head -n 1)" expand_crate 2>/dev/null; then
      return 0
    fi
    touch "$dir/src/lib.rs"
  done
  echo "unreadable profile for $1" >&2
  return 1
}
# Without hardware counters (many virtual machines), callgrind counts the
# instructions of the same activity instead: slower, but just as repeatable.
# Cargo runs one rustc at a time in a target directory, so the command is
# written down once and then run under callgrind without cargo.
record_command() { # crate: rustc's command for the crate into $work/command-CRATE
  prepare "$1"
  (cd "$work/$1" && CG_RECORD="$work/command-$1" RUSTC_WORKSPACE_WRAPPER="$here/callgrind_rustc.sh" \
    cargo check -q >/dev/null 2>&1)
}
callgrind_instructions() { # crate -> instructions of rustc's expand_crate
  local out="$work/callgrind-$1"
  rm -f "$out"
  "$here/callgrind_rustc.sh" replay "$work/command-$1" "$out" >/dev/null 2>&1
  awk '/^totals:/ { print $2 }' "$out"
}
expansion_ms() { # crate -> milliseconds rustc spent expanding
  local dir="$work/$1"
  touch "$dir/src/lib.rs"
  (cd "$dir" && RUSTC_BOOTSTRAP=1 cargo rustc -q --profile check -- -Z time-passes 2>&1) |
    awk '/expand_crate/ { for (i = 1; i <= NF; i++) if ($i == "time:") { sub(";", "", $(i+1)); print $(i+1) * 1000; exit } }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

crates=(plain with_memoed with_once with_io_memoed with_replay with_replay_once with_replay_io
  with_identity with_syn)
declare -A instr ms
if [ -n "$(self_profile_instructions plain 2>/dev/null)" ]; then
  counter=self-profile
else
  # Counts repeat exactly, so one run per crate, all at once.
  counter=callgrind
  for c in "${crates[@]}"; do record_command "$c"; done
  for c in "${crates[@]}"; do callgrind_instructions "$c" >"$work/count-$c" & done
  wait
  for c in "${crates[@]}"; do instr[$c]=$(cat "$work/count-$c"); done
fi
# Rounds interleave the crates, so a noisy moment hits all of them alike.
rounds=${ROUNDS:-3}
for round in $(seq 1 "$rounds"); do
  for c in "${crates[@]}"; do
    [ "$counter" = self-profile ] && instr[$c]+="$(self_profile_instructions "$c") "
    ms[$c]+="$(expansion_ms "$c") "
  done
done
echo "instructions of expand_crate counted by $counter; times are the median and the fastest of $rounds rounds"
printf '%-17s %16s %12s %14s %12s\n' crate instructions expand_ms expand_us/fn fastest_ms
for c in "${crates[@]}"; do
  i=$(tr ' ' '\n' <<<"${instr[$c]}" | grep . | median)
  e=$(tr ' ' '\n' <<<"${ms[$c]}" | grep . | median)
  f=$(tr ' ' '\n' <<<"${ms[$c]}" | grep . | sort -n | head -n 1)
  printf '%-17s %16s %12s %14.2f %12s\n' "$c" "$i" "$e" "$(awk -v e="$e" -v n="$n" 'BEGIN { print e * 1000 / n }')" "$f"
  eval "instr_$c=$i ms_$c=$e fastest_$c=$f"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo
for pair in "with_memoed with_replay" "with_once with_replay_once" "with_io_memoed with_replay_io"; do
  set -- $pair
  eval "printf '%-15s to its replay: %s (instructions), %s (median time), %s (fastest time)\n' $1 \
    \$(ratio \$instr_$1 \$instr_$2) \$(ratio \$ms_$1 \$ms_$2) \$(ratio \$fastest_$1 \$fastest_$2)"
done
ratio_line() {
  printf 'expansion ratio to replay: %.2f (instructions)\n' \
    "$(awk -v a="$instr_with_memoed" -v b="$instr_with_replay" 'BEGIN { print a / b }')"
}

clean_build_s() { # manifest package -> seconds of a clean -j2 build
  local target="$work/clean-$2"
  rm -rf "$target"
  local start end
  start=$(date +%s.%N)
  CARGO_TARGET_DIR="$target" cargo build -q --release -j2 --manifest-path "$1" -p "$2"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
if [ -n "${SKIP_CLEAN:-}" ]; then
  ratio_line
  exit 0
fi
# A user's crate on memoed with its default features: one memoized function.
(n=1 gen_crate on_memoed "#[memoed]" "memoed = { path = \"$root/memoed\" }" "use memoed::proc_macro::memoed;")
cp "$root/Cargo.lock" "$work/on_memoed/Cargo.lock"
ours=$(clean_build_s "$root/Cargo.toml" memoed_proc_macro)
syn=$(clean_build_s "$here/Cargo.toml" syn_stack)
user=$(clean_build_s "$work/on_memoed/Cargo.toml" on_memoed)
printf '\nclean build -j2: memoed_proc_macro %.1f s, syn+quote+darling %.1f s, ratio %.2f\n' \
  "$ours" "$syn" "$(awk -v a="$ours" -v b="$syn" 'BEGIN { print a / b }')"
printf 'clean build -j2 of a crate on memoed (default features): %.1f s\n' "$user"
ratio_line
