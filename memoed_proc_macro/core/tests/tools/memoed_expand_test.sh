#!/usr/bin/env bash
# memoed-expand on a file with good and bad functions: the good one is
# printed on stdout, each error goes to stderr as `FILE:LINE:COLUMN: message`
# at the offending tokens, and the exit status says that something failed.
# A file that does not lex reports where, too.
set -u
tool=$1
fixture=$2
dir=$(dirname "$fixture")
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
out=$("$tool" --plain "$fixture" 2>"$errors")
status=$?
err=$(cat "$errors")
fail() { echo "FAIL: $1"; echo "stdout: $out"; echo "stderr: $err"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
grep -q 'fn fine ( n : u64 ) -> u64 {' <<<"$out" || fail "the good function is not printed"
grep -q "$fixture" <<<"$out" && fail "errors are on stdout"
grep -q "^$fixture:5:19: \$" <<<"$err" || fail "the return-flag error is not at the return type"
grep -q "^$fixture:7:8: Unknown field: \`size\`" <<<"$err" || fail "the unknown option is not at its key"
grep -q "^$fixture:10:20: key requires convert to be set\$" <<<"$err" \
  || fail "the stop is not at the option that caused it"
out=$("$tool" --plain "$dir/unclosed.rs" 2>"$errors")
status=$?
err=$(cat "$errors")
[ "$status" -eq 1 ] || fail "exit status $status for a file that does not lex, expected 1"
[ -z "$out" ] || fail "a file that does not lex prints something on stdout"
grep -q "^$dir/unclosed.rs:4:10: unclosed delimiter \`(\`\$" <<<"$err" \
  || fail "the lexer's error is not at the delimiter left open"
"$tool" --plain "$dir/../testdata/golden/fib.rs" >/dev/null \
  || fail "a file that expands cleanly exits non-zero"
echo "memoed-expand: streams, positions and exit status as expected"
