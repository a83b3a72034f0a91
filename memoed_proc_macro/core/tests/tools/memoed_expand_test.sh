#!/usr/bin/env bash
# memoed-expand on a file with good and bad functions: the good one is
# printed, each error is `FILE:LINE:COLUMN: message` at the offending tokens,
# and the exit status says that something failed.
set -u
tool=$1
fixture=$2
out=$("$tool" --plain "$fixture")
status=$?
fail() { echo "FAIL: $1"; echo "$out"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
grep -q 'fn fine ( n : u64 ) -> u64 { use memoed' <<<"$out" || fail "the good function is not printed"
grep -q "^$fixture:5:19: \$" <<<"$out" || fail "the return-flag error is not at the return type"
grep -q "^$fixture:7:8: Unknown field: \`size\`" <<<"$out" || fail "the unknown option is not at its key"
"$tool" --plain "$(dirname "$fixture")/../testdata/golden/fib.rs" >/dev/null \
  || fail "a file that expands cleanly exits non-zero"
echo "memoed-expand: positions and exit status as expected"
