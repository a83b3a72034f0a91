#!/usr/bin/env bash
# The clean build, `cargo build --release` from an empty target directory, at
# -j2 and -j8 (JOBS="2 8"), in ROUNDS interleaved rounds, each build's time as
# min / median / max:
#   - memoed_proc_macro alone, against a proc-macro crate on syn (full), quote
#     and darling (bench/expand/syn_stack);
#   - what memoed with its default features adds to a project already on
#     serde (derive), tokio (macros, rt-multi-thread) and thiserror: that
#     project with one memoized function, less the same project without
#     memoed, paired round by round.
# BEFORE=DIR adds the same rows for another checkout (an older commit) in the
# same rounds, for a before-and-after table. PIN=1 also pins each build to as many CPUs as it has jobs (taskset), for a
# machine with more cores than jobs. TIMINGS=1 keeps each build's
# `cargo build --timings` report in WORK/timings. A second table gives the
# processor time (user + system) of the same builds, which a busy machine
# disturbs far less than the elapsed time, and which is what a build limited
# by its jobs (-j2) waits for: about the added processor time over the jobs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${WORK:-$root/target/bench-build}
rounds=${ROUNDS:-5}
read -r -a jobs <<<"${JOBS:-2 8}"
mkdir -p "$work"
# shellcheck source=bench/manifest.sh
source "$here/../manifest.sh"

gen_project() { # name with-memoed(0/1) [checkout]
  local dir="$work/$1" tree=${3:-$root}
  mkdir -p "$dir/src"
  {
    package_head "$1"
    cat <<TOML

[dependencies]
serde = { version = "1", features = ["derive"] }
tokio = { version = "1", features = ["macros", "rt-multi-thread"] }
thiserror = "2"
TOML
    [ "$2" = 1 ] && echo "memoed = { path = \"$tree/memoed\" }"
    echo
    echo "[workspace]"
  } >"$dir/Cargo.toml"
  {
    [ "$2" = 1 ] && echo "use memoed::proc_macro::memoed;"
    cat <<'RS'
#[derive(serde::Serialize, serde::Deserialize, Debug)]
pub struct Settings {
    pub name: String,
}

#[derive(thiserror::Error, Debug)]
pub enum Failure {
    #[error("missing: {0}")]
    Missing(String),
}

RS
    [ "$2" = 1 ] && echo "#[memoed]"
    cat <<'RS'
pub fn double(n: u64) -> u64 {
    n * 2
}

#[tokio::main]
async fn main() {
    println!("{:?} {}", Settings { name: "x".into() }, double(21));
}
RS
  } >"$dir/src/main.rs"
  # The versions the workspace builds with.
  cp "$tree/Cargo.lock" "$dir/Cargo.lock"
}
gen_project project_plain 0
gen_project project_memoed 1

# build name -> manifest and package
declare -A manifest package
manifest[ours]=$root/Cargo.toml package[ours]=memoed_proc_macro
manifest[syn]=$root/bench/expand/Cargo.toml package[syn]=syn_stack
manifest[plain]=$work/project_plain/Cargo.toml package[plain]=project_plain
manifest[memoed]=$work/project_memoed/Cargo.toml package[memoed]=project_memoed
builds=(ours syn plain memoed)
if [ -n "${BEFORE:-}" ]; then
  before=$(cd "$BEFORE" && pwd)
  gen_project project_memoed_before 1 "$before"
  manifest[ours_before]=$before/Cargo.toml package[ours_before]=memoed_proc_macro
  manifest[memoed_before]=$work/project_memoed_before/Cargo.toml
  package[memoed_before]=project_memoed_before
  builds+=(ours_before memoed_before)
fi

# Everything downloaded and the lock files settled before anything is timed.
for b in "${builds[@]}"; do
  cargo fetch -q --manifest-path "${manifest[$b]}"
done

clean_build_s() { # build jobs -> seconds of a clean release build; its processor seconds into $work/cpu
  local b=$1 j=$2 target="$work/target-$1-$2" pin=() timings=()
  rm -rf "$target"
  [ -n "${PIN:-}" ] && pin=(taskset -c "0-$((j - 1))")
  [ -n "${TIMINGS:-}" ] && timings=(--timings)
  local start end
  start=$(date +%s.%N)
  # A subshell's `times` gives the user and system time of its children; it
  # writes to a file, since in a pipe it would run in a child of its own.
  (
    CARGO_TARGET_DIR="$target" "${pin[@]}" cargo build -q --release --offline "-j$j" "${timings[@]}" \
      --manifest-path "${manifest[$b]}" -p "${package[$b]}" >/dev/null
    times >"$work/cpu.times"
  )
  end=$(date +%s.%N)
  tail -n 1 "$work/cpu.times" | tr 'ms' '  ' | awk '{ printf "%.2f", $1 * 60 + $2 + $3 * 60 + $4 }' >"$work/cpu"
  if [ -n "${TIMINGS:-}" ]; then
    mkdir -p "$work/timings"
    cp "$target/cargo-timings/cargo-timing.html" "$work/timings/$b-j$j.html"
  fi
  rm -rf "$target"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

declare -A times
for round in $(seq 1 "$rounds"); do
  for j in "${jobs[@]}"; do
    for b in "${builds[@]}"; do
      times[$b,$j]+="$(clean_build_s "$b" "$j") "
      times[cpu_$b,$j]+="$(cat "$work/cpu") "
    done
    # The pair of this round, so a noisy round moves both alike.
    set -- ${times[plain,$j]}
    plain=${!#}
    set -- ${times[cpu_plain,$j]}
    plain_cpu=${!#}
    for m in memoed ${BEFORE:+memoed_before}; do
      set -- ${times[$m,$j]}
      times[added_$m,$j]+="$(awk -v a="${!#}" -v b="$plain" 'BEGIN { printf "%.2f", a - b }') "
      set -- ${times[cpu_$m,$j]}
      times[cpu_added_$m,$j]+="$(awk -v a="${!#}" -v b="$plain_cpu" 'BEGIN { printf "%.2f", a - b }') "
    done
  done
  echo "round $round of $rounds done" >&2
done

stats() { # values -> "median (min-max)"
  tr ' ' '\n' <<<"$1" | grep . | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.2f s (%.2f-%.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

table() { # "" for the elapsed times, cpu_ for the processor times
  local k=$1
  header="| build |"
  rule="|---|"
  for j in "${jobs[@]}"; do
    header+=" -j$j |"
    rule+="---|"
  done
  echo "$header"
  echo "$rule"
  row '`memoed_proc_macro` alone' "${k}ours"
  [ -n "${BEFORE:-}" ] && row '`memoed_proc_macro` alone, before' "${k}ours_before"
  row 'a proc-macro crate on syn (full) + quote + darling' "${k}syn"
  ratio_row '`memoed_proc_macro` to the syn crate (medians)' "${k}ours" "${k}syn"
  [ -n "${BEFORE:-}" ] && ratio_row '`memoed_proc_macro` to the syn crate, before' "${k}ours_before" "${k}syn"
  row 'a project on serde (derive), tokio (macros, rt-multi-thread), thiserror' "${k}plain"
  row 'the same project with `memoed` (default features)' "${k}memoed"
  [ -n "${BEFORE:-}" ] && row 'the same with `memoed`, before' "${k}memoed_before"
  row 'what `memoed` adds (paired by round)' "${k}added_memoed" +
  [ -n "${BEFORE:-}" ] && row 'what `memoed` adds, before' "${k}added_memoed_before" +
  true
}
row() { # label key [prefix]
  local line="| $1 |"
  for j in "${jobs[@]}"; do line+=" ${3:-}$(stats "${times[$2,$j]}") |"; done
  echo "$line"
}
ratio_row() { # label key base-key
  local line="| $1 |"
  for j in "${jobs[@]}"; do
    line+=" $(awk -v a="$(median "${times[$2,$j]}")" -v b="$(median "${times[$3,$j]}")" 'BEGIN { printf "%.2fx", a / b }') |"
  done
  echo "$line"
}
echo "clean release builds, median (min-max) of $rounds interleaved rounds${PIN:+, pinned to as many CPUs as jobs}"
table ""
echo
echo "the same builds' processor time (user + system), median (min-max)"
table cpu_
