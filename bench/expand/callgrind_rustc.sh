#!/usr/bin/env bash
# A RUSTC_WORKSPACE_WRAPPER that writes down how cargo runs rustc on the
# crate (its arguments and environment, into $CG_RECORD) and then runs it.
# `callgrind_rustc.sh replay FILE OUT` runs the written-down command again
# under callgrind, counting only what happens inside the crate's expansion,
# into OUT; cargo is then not involved, so several can run at once.
set -euo pipefail
if [ "${1:-}" = replay ]; then
  # shellcheck disable=SC1090
  source "$2"
  # cargo's jobserver is gone by now
  unset CARGO_MAKEFLAGS MAKEFLAGS MFLAGS
  cd "$recorded_dir"
  exec valgrind --tool=callgrind --callgrind-out-file="$3" --log-file="$3.log" \
    --collect-atstart=no --toggle-collect='*MacroExpander*expand_crate*' "${recorded_command[@]}"
fi
if [[ " $* " == *" src/lib.rs "* ]]; then
  {
    export -p
    printf 'recorded_dir=%q\n' "$PWD"
    printf 'recorded_command=('
    printf '%q ' "$@"
    printf ')\n'
  } >"$CG_RECORD"
fi
exec "$@"
