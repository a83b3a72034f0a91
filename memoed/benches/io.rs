//! Costs of the IO stores against the same work done by hand.
//!
//! `redis_hit/*`: one `RedisCache` hit against a raw `GET` of the same key
//! and bytes on one connection. `redis_16_threads/*`: 16 threads each doing
//! one hit per iteration on one shared `RedisCache`, against 16 threads each
//! with a raw connection of its own. Both run against the Redis at
//! `MEMOED_REDIS_URL` (default `redis://127.0.0.1:6379/`) and are skipped,
//! with a message, when it is not reachable.
//!
//! `disk_hit/*`: one `DiskCache` hit against a prepared `SELECT` by key on a
//! connection of its own to the same file.

use std::hint::black_box;
use std::sync::Barrier;
use std::time::{Duration, Instant};

use criterion::{criterion_group, criterion_main, Criterion};
use memoed::{DiskCache, IOMemoed, RedisCache};

const ENTRIES: u64 = 1000;
const THREADS: usize = 16;

fn value(n: u64) -> String {
    format!("a value of a typical size for key number {n:08}")
}

fn redis_url() -> String {
    std::env::var("MEMOED_REDIS_URL").unwrap_or_else(|_| "redis://127.0.0.1:6379/".into())
}

fn raw_connection(url: &str) -> redis::RedisResult<redis::Connection> {
    redis::Client::open(url)?.get_connection_with_timeout(Duration::from_secs(1))
}

/// Runs `op` in `THREADS` threads at once, `iters` times each, and returns
/// the wall time from the common start to the last thread's end.
fn in_threads(iters: u64, op: impl Fn(usize, u64) + Sync) -> Duration {
    let start = Barrier::new(THREADS + 1);
    std::thread::scope(|scope| {
        let workers: Vec<_> = (0..THREADS)
            .map(|thread| {
                let (start, op) = (&start, &op);
                scope.spawn(move || {
                    start.wait();
                    for i in 0..iters {
                        op(thread, i);
                    }
                })
            })
            .collect();
        start.wait();
        let began = Instant::now();
        for worker in workers {
            worker.join().unwrap();
        }
        began.elapsed()
    })
}

fn redis(c: &mut Criterion) {
    let url = redis_url();
    let mut raw = match raw_connection(&url) {
        Ok(connection) => connection,
        Err(e) => {
            eprintln!("skipping the Redis benchmarks: no Redis reachable at {url}: {e}");
            return;
        }
    };
    let prefix = format!("memoed-bench:{}", std::process::id());
    let store: RedisCache<u64, String> = RedisCache::new(prefix.as_str(), 600)
        .set_connection_string(url.as_str())
        .build()
        .unwrap();
    for n in 0..ENTRIES {
        store.cache_set(n, value(n)).unwrap();
    }
    // The same keys and the exact bytes the store wrote, for the raw side.
    let raw_keys: Vec<String> = (0..ENTRIES).map(|n| format!("{prefix}:{n}")).collect();

    let mut group = c.benchmark_group("redis_hit");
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
            n = (n + 1) % ENTRIES as usize;
            let blob: Option<Vec<u8>> = redis::cmd("GET")
                .arg(black_box(&raw_keys[n]))
                .query(&mut raw)
                .unwrap();
            black_box(blob)
        })
    });
    group.finish();

    let mut group = c.benchmark_group("redis_16_threads");
    group.bench_function("memoed", |b| {
        b.iter_custom(|iters| {
            in_threads(iters, |thread, i| {
                let n = (thread as u64 * 61 + i) % ENTRIES;
                black_box(store.cache_get(&n).unwrap());
            })
        })
    });
    let pooled: Vec<std::sync::Mutex<redis::Connection>> = (0..THREADS)
        .map(|_| std::sync::Mutex::new(raw_connection(&url).unwrap()))
        .collect();
    group.bench_function("raw_pooled", |b| {
        b.iter_custom(|iters| {
            in_threads(iters, |thread, i| {
                let n = (thread as u64 * 61 + i) % ENTRIES;
                let mut connection = pooled[thread].lock().unwrap();
                let blob: Option<Vec<u8>> = redis::cmd("GET")
                    .arg(&raw_keys[n as usize])
                    .query(&mut *connection)
                    .unwrap();
                black_box(blob);
            })
        })
    });
    group.finish();
    store.cache_clear().unwrap();
}

fn disk(c: &mut Criterion) {
    let dir = tempfile::tempdir().unwrap();
    let store: DiskCache<u64, String> = DiskCache::new("bench")
        .set_disk_directory(dir.path())
        .build()
        .unwrap();
    for n in 0..ENTRIES {
        store.cache_set(n, value(n)).unwrap();
    }
    let raw = rusqlite::Connection::open(store.path()).unwrap();
    let raw_keys: Vec<Vec<u8>> = raw
        .prepare("SELECT key FROM memoed_entries")
        .unwrap()
        .query_map([], |row| row.get(0))
        .unwrap()
        .collect::<Result<_, _>>()
        .unwrap();
    assert_eq!(raw_keys.len(), ENTRIES as usize);

    let mut group = c.benchmark_group("disk_hit");
    group.bench_function("memoed", |b| {
        let mut n = 0;
        b.iter(|| {
            n = (n + 1) % ENTRIES;
            black_box(store.cache_get(black_box(&n)).unwrap())
        })
    });
    group.bench_function("raw_select", |b| {
        let mut select = raw
            .prepare("SELECT value FROM memoed_entries WHERE key = ?1")
            .unwrap();
        let mut n = 0;
        b.iter(|| {
            n = (n + 1) % ENTRIES as usize;
            let blob: Vec<u8> = select
                .query_row([black_box(&raw_keys[n])], |row| row.get(0))
                .unwrap();
            black_box(blob)
        })
    });
    group.finish();
}

criterion_group!(benches, redis, disk);
criterion_main!(benches);
