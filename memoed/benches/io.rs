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
//! connection of its own to the same file, and against the same `SELECT`
//! looked up by its text on every call (`prepare_cached`, what the store
//! did before it held its statements prepared).
//!
//! `disk_by_size/*`: a hit and a write on a store of 10k entries and on one
//! of 1M (filled through a raw connection, a few seconds), with the raw
//! `SELECT` of a random key on each for the floor; `*_1M_budget` on a store
//! of 1M entries with a size budget, all of them at the old end of the
//! order, so that every hit is one whose recency counts.
//!
//! `disk_recency/*`: a hit on a store with a size budget, whose reads note
//! their recency, against one without a budget.
//!
//! Before the groups run, the size of a file with a 4 MiB budget after 40
//! MiB of writes is printed.

mod common;

use std::hint::black_box;
use std::path::Path;
use std::time::Duration;

use common::{hit_against_raw, in_threads, ENTRIES, THREADS};
use criterion::{criterion_group, criterion_main, Criterion};
use memoed::{DiskCache, DiskConfig, IOMemoed, RedisCache};

fn value(n: u64) -> String {
    format!("a value of a typical size for key number {n:08}")
}

fn redis_url() -> String {
    std::env::var("MEMOED_REDIS_URL").unwrap_or_else(|_| "redis://127.0.0.1:6379/".into())
}

fn raw_connection(url: &str) -> redis::RedisResult<redis::Connection> {
    redis::Client::open(url)?.get_connection_with_timeout(Duration::from_secs(1))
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
    let raw_keys: Vec<String> = (0..ENTRIES).map(|n| format!("{prefix}:#{n}")).collect();
    hit_against_raw(c, "redis_hit", &store, &mut raw, &raw_keys);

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

fn disk_store(dir: &Path, name: &str, max_bytes: Option<u64>) -> DiskCache<u64, String> {
    DiskCache::new(name)
        .set_connection_config(DiskConfig {
            max_bytes,
            ..DiskConfig::default()
        })
        .set_disk_directory(dir)
        .build()
        .unwrap()
}

/// The row id the store gives a key: 64-bit FNV-1a of its bytes.
fn row_id(key: &[u8]) -> i64 {
    let mut hash = 0xcbf2_9ce4_8422_2325u64;
    for &byte in key {
        hash = (hash ^ u64::from(byte)).wrapping_mul(0x0000_0100_0000_01b3);
    }
    hash as i64
}

/// A key as the store writes it: postcard's variable-length `u64`.
fn key_bytes(mut n: u64) -> Vec<u8> {
    let mut bytes = Vec::new();
    loop {
        let low = (n & 0x7f) as u8;
        n >>= 7;
        if n == 0 {
            bytes.push(low);
            return bytes;
        }
        bytes.push(low | 0x80);
    }
}

/// A store of `entries` entries: the first written by the store, the rest
/// copied from it through a raw connection in one transaction.
fn filled_store(
    dir: &Path,
    name: &str,
    entries: u64,
    max_bytes: Option<u64>,
) -> DiskCache<u64, String> {
    let store = disk_store(dir, name, max_bytes);
    store.cache_set(0, value(0)).unwrap();
    let mut raw = rusqlite::Connection::open(store.path()).unwrap();
    let transaction = raw.transaction().unwrap();
    {
        let mut insert = transaction
            .prepare(
                "INSERT INTO memoed_entries (id, key, value, used_at) \
                 SELECT ?1, ?2, value, used_at FROM memoed_entries WHERE id = ?3",
            )
            .unwrap();
        for n in 1..entries {
            let key = key_bytes(n);
            insert
                .execute(rusqlite::params![row_id(&key), key, row_id(&key_bytes(0))])
                .unwrap();
        }
    }
    transaction.commit().unwrap();
    store
}

fn disk_file_after_ten_budgets() {
    let dir = tempfile::tempdir().unwrap();
    let budget = 4 << 20;
    let store = disk_store(dir.path(), "budgeted", Some(budget));
    let mut written = 0;
    let mut n = 0;
    while written < 10 * budget {
        let value = format!("{n:08}").repeat(64);
        written += value.len() as u64;
        store.cache_set(n, value).unwrap();
        n += 1;
    }
    let raw = rusqlite::Connection::open(store.path()).unwrap();
    raw.query_row("PRAGMA wal_checkpoint(TRUNCATE)", [], |_| Ok(()))
        .unwrap();
    eprintln!(
        "disk budget: {} MiB written into a {} MiB budget: the file holds {:.2} MiB, {} entries",
        written >> 20,
        budget >> 20,
        std::fs::metadata(store.path()).unwrap().len() as f64 / f64::from(1 << 20),
        store.cache_size().unwrap()
    );
}

fn disk(c: &mut Criterion) {
    disk_file_after_ten_budgets();
    let dir = tempfile::tempdir().unwrap();
    let store = disk_store(dir.path(), "bench", None);
    for n in 0..ENTRIES {
        store.cache_set(n, value(n)).unwrap();
    }
    let raw = rusqlite::Connection::open(store.path()).unwrap();
    let raw_keys: Vec<(i64, Vec<u8>)> = (0..ENTRIES)
        .map(|n| (row_id(&key_bytes(n)), key_bytes(n)))
        .collect();
    const SELECT: &str = "SELECT value FROM memoed_entries WHERE id = ?1 AND key = ?2";

    let mut group = c.benchmark_group("disk_hit");
    group.bench_function("memoed", |b| {
        let mut n = 0;
        b.iter(|| {
            n = (n + 1) % ENTRIES;
            black_box(store.cache_get(black_box(&n)).unwrap())
        })
    });
    group.bench_function("raw_select", |b| {
        let mut select = raw.prepare(SELECT).unwrap();
        let mut n = 0;
        b.iter(|| {
            n = (n + 1) % ENTRIES as usize;
            let (id, key) = black_box(&raw_keys[n]);
            let blob: Vec<u8> = select
                .query_row(rusqlite::params![id, key], |row| row.get(0))
                .unwrap();
            black_box(blob)
        })
    });
    group.bench_function("raw_prepare_cached", |b| {
        let mut n = 0;
        b.iter(|| {
            n = (n + 1) % ENTRIES as usize;
            let (id, key) = black_box(&raw_keys[n]);
            let blob: Vec<u8> = raw
                .prepare_cached(black_box(SELECT))
                .unwrap()
                .query_row(rusqlite::params![id, key], |row| row.get(0))
                .unwrap();
            black_box(blob)
        })
    });
    group.finish();

    let mut group = c.benchmark_group("disk_by_size");
    for (label, entries, max_bytes) in [
        ("10k", 10_000u64, None),
        ("1M", 1_000_000, None),
        ("1M_budget", 1_000_000, Some(1 << 30)),
    ] {
        let store = filled_store(dir.path(), &format!("size-{label}"), entries, max_bytes);
        let mut random = 0x9e37_79b9_7f4a_7c15u64;
        let mut next = move || {
            random ^= random << 13;
            random ^= random >> 7;
            random ^= random << 17;
            random % entries
        };
        group.bench_function(format!("hit_{label}"), |b| {
            b.iter(|| black_box(store.cache_get(&next()).unwrap()))
        });
        let raw = rusqlite::Connection::open(store.path()).unwrap();
        let mut select = raw.prepare(SELECT).unwrap();
        group.bench_function(format!("raw_select_{label}"), |b| {
            b.iter(|| {
                let key = key_bytes(next());
                let blob: Vec<u8> = select
                    .query_row(rusqlite::params![row_id(&key), key], |row| row.get(0))
                    .unwrap();
                black_box(blob)
            })
        });
        group.bench_function(format!("write_{label}"), |b| {
            b.iter(|| black_box(store.cache_set(next(), value(7)).unwrap()))
        });
    }
    group.finish();

    let mut group = c.benchmark_group("disk_recency");
    for (label, max_bytes) in [("no_budget", None), ("budget", Some(1 << 30))] {
        let store = disk_store(dir.path(), &format!("recency-{label}"), max_bytes);
        for n in 0..ENTRIES {
            store.cache_set(n, value(n)).unwrap();
        }
        group.bench_function(label, |b| {
            let mut n = 0;
            b.iter(|| {
                n = (n + 1) % ENTRIES;
                black_box(store.cache_get(black_box(&n)).unwrap())
            })
        });
    }
    group.finish();
}

criterion_group!(benches, redis, disk);
criterion_main!(benches);
