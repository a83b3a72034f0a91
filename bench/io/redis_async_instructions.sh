#!/usr/bin/env bash
# Instructions per AsyncRedisCache hit and per raw multiplexed GET, from
# cachegrind runs of memoed/benches/io_redis_async.rs at N and 2N calls:
# (count at 2N - count at N) / N, so the set-up cancels out. Needs valgrind
# and the Redis at MEMOED_REDIS_URL (default 127.0.0.1:6379).
set -euo pipefail
cd "$(dirname "$0")/../.."
N=${N:-2000}
cargo bench -p memoed --features redis_tokio --bench io_redis_async --no-run 2>/dev/null
bin=$(ls -t target/release/deps/io_redis_async-* | grep -v '\.d$' | head -1)
out=$(mktemp -d)
count() { # contender calls
  MEMOED_BENCH_CALLS="$1:$2" valgrind --tool=cachegrind --cache-sim=no \
    --cachegrind-out-file="$out/$1.$2" "$bin" 2>&1 | grep -o 'I *refs: *[0-9,]*' | tr -dc '0-9'
}
declare -A per_call
for contender in raw store; do
  one=$(count "$contender" "$N")
  two=$(count "$contender" $((2 * N)))
  per_call[$contender]=$(( (two - one) / N ))
  echo "$contender: ${per_call[$contender]} instructions per call"
done
echo "the store's own: $(( per_call[store] - per_call[raw] )) instructions per call"
rm -rf "$out"
