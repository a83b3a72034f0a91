//! What the Redis benches share: a hit against a raw `GET`, and many
//! threads on one store.

use std::hint::black_box;
use std::time::Duration;

use criterion::Criterion;
use memoed::{IOMemoed, RedisCache};

#[path = "../threads/mod.rs"]
mod threads;

/// Entries each bench's store holds, under the keys `0..ENTRIES`.
pub const ENTRIES: u64 = 1000;
/// Threads of the contended benches.
pub const THREADS: usize = 16;

/// Runs `op` in `THREADS` threads at once, `iters` times each, and returns
/// the wall time from the common start to the last thread's end.
pub fn in_threads(iters: u64, op: impl Fn(usize, u64) + Sync) -> Duration {
    threads::in_threads(THREADS, iters, op)
}

pub fn raw_get(connection: &mut impl redis::ConnectionLike, key: &str) -> Option<Vec<u8>> {
    redis::cmd("GET").arg(key).query(connection).unwrap()
}

/// A hit through `store` against a raw `GET` on `raw`, in one group.
pub fn hit_against_raw(
    c: &mut Criterion,
    group: &str,
    store: &RedisCache<u64, String>,
    raw: &mut impl redis::ConnectionLike,
    keys: &[String],
) {
    assert!(
        raw_get(raw, &keys[0]).is_some(),
        "the raw side must read the keys the store wrote"
    );
    let mut group = c.benchmark_group(group);
    group.bench_function("memoed", |b| {
        let mut n = 0;
        b.iter(|| {
            n = (n + 1) % ENTRIES;
            black_box(store.cache_get(black_box(&n)).unwrap())
        })
    });
    group.bench_function("raw_get", |b| {
        let mut n = 0;
        b.iter(|| {
            n = (n + 1) % keys.len();
            black_box(raw_get(raw, black_box(&keys[n])))
        })
    });
    group.finish();
}
