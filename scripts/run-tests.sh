#!/usr/bin/env bash
# Runs every test stage of `make test`, each into its own log under
# build/logs, printing one line per stage as it ends and a summary at the
# end. A failing stage prints the end of its log and stops the run.
set -uo pipefail
cd "$(dirname "$0")/.."

logs=build/logs
mkdir -p "$logs"
summary=()

# The counts a stage's log shows, as "N passed, M failed".
counts() {
  local stage=$1 log=$2
  case $stage in
    core-test | core-asan)
      awk '/tests passed, [0-9]+ tests failed out of/ {
             failed = $4; total = $NF; passed += total - failed; failing += failed }
           END { printf "%d passed, %d failed", passed, failing }' "$log"
      ;;
    core-fuzz)
      local targets runs
      targets=$(grep -c ', no failure$' "$log")
      runs=$(grep -o 'Done [0-9]* runs' "$log" | awk '{ n += $2 } END { print n + 0 }')
      echo "$targets passed, 0 failed ($runs fuzzed inputs)"
      ;;
    corpus)
      awk '/^items: / { items += $2; parsed += $4; bad += $6 + $8 + $10 }
           END { printf "%d passed, %d failed (function items)", parsed, bad }' "$log"
      ;;
    cargo-test)
      awk '/^test result: / { p += $4; f += $6 } END { printf "%d passed, %d failed", p, f }' "$log"
      ;;
    lint)
      echo "rustfmt, clippy, rustdoc and clang-format clean"
      ;;
    package-check)
      awk '/ bytes packaged$/ { sub(/:$/, "", $1); sizes = sizes sep $1 " " int($2 / 1024) " KiB"; sep = ", " }
           /^async: / { ran = 1 }
           END { printf "%s packaged; the newcomer'"'"'s crate %s", sizes, ran ? "ran" : "did not run" }' "$log"
      ;;
    msrv)
      awk '/^test result: / { p += $4; f += $6 }
           /^cargo [0-9]/ { rust = $2 }
           /^async: / { ran = 1 }
           END { printf "%d passed, %d failed on Rust %s; the newcomer'"'"'s crate %s", p, f, rust,
                        ran ? "ran" : "did not run" }' "$log"
      ;;
  esac
}

for stage in lint core-test core-asan core-fuzz corpus cargo-test package-check msrv; do
  log=$logs/$stage.log
  start=$SECONDS
  printf '%-14s ' "$stage"
  if make --no-print-directory "$stage" >"$log" 2>&1; then
    line="$(counts "$stage" "$log")"
    printf 'ok    %s (%ds)\n' "$line" $((SECONDS - start))
    summary+=("$(printf '%-14s %s' "$stage" "$line")")
  else
    printf 'FAILED (%ds), end of %s:\n' $((SECONDS - start)) "$log"
    tail -n 120 "$log"
    exit 1
  fi
done

echo
echo "summary: every stage passed"
printf '  %s\n' "${summary[@]}"
