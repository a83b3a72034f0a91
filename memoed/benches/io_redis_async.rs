//! One `AsyncRedisCache` hit against what hand-written code does for the
//! same answer: a raw `GET` of the same key text on a multiplexed connection
//! with the same response timeout, and a postcard decode of the value. The
//! difference is what the store adds to a call, in time (criterion) and in
//! instructions (the counting mode below).
//!
//! Both run against the Redis at `MEMOED_REDIS_URL` (default
//! `redis://127.0.0.1:6379/`) and are skipped, with a message, when it is not
//! reachable.
//!
//! Counting mode: with `MEMOED_BENCH_CALLS=CONTENDER:N` (`raw` or `store`)
//! the binary makes N hits of that contender after the set-up and exits, for
//! `valgrind --tool=cachegrind` at N and 2N; the difference over N is the
//! instructions per call, the set-up cancelled out.
//! `bench/io/redis_async_instructions.sh` runs it for both contenders.

use std::hint::black_box;

use criterion::{criterion_group, Criterion};
use memoed::{AsyncRedisCache, IOMemoedAsync};
use serde::{Deserialize, Serialize};

const ENTRIES: u64 = 1000;
/// The bytes the store writes before a value's postcard form.
const STORE_HEADER: usize = 9;

/// A key of the shape memoized functions have: a few plain values.
#[derive(Clone, Serialize)]
struct Key(u64, u32);

#[derive(Serialize, Deserialize)]
struct Profile {
    name: String,
    visits: u64,
    tags: Vec<String>,
}

fn key(n: u64) -> Key {
    Key(n, 7)
}

fn profile(n: u64) -> Profile {
    Profile {
        name: format!("user number {n:08}"),
        visits: n * 31,
        tags: vec!["a tag".into(), "another tag".into()],
    }
}

fn redis_url() -> String {
    std::env::var("MEMOED_REDIS_URL").unwrap_or_else(|_| "redis://127.0.0.1:6379/".into())
}

struct Contenders {
    runtime: tokio::runtime::Runtime,
    store: AsyncRedisCache<Key, Profile>,
    raw: redis::aio::MultiplexedConnection,
    /// The store's key texts, for the raw `GET`s.
    key_texts: Vec<String>,
}

impl Contenders {
    fn set_up() -> Option<Contenders> {
        let runtime = tokio::runtime::Builder::new_current_thread()
            .enable_all()
            .build()
            .unwrap();
        let url = redis_url();
        let prefix = format!("memoed-bench:async:{}", std::process::id());
        let set_up = runtime.block_on(async {
            let store = AsyncRedisCache::new(prefix.as_str(), 600)
                .set_connection_string(url.as_str())
                .build()
                .await
                .ok()?;
            // With the store's response timeout, which every call of the
            // store must keep to.
            let raw = redis::Client::open(url.as_str())
                .ok()?
                .get_multiplexed_async_connection_with_config(
                    &redis::AsyncConnectionConfig::new()
                        .set_response_timeout(std::time::Duration::from_secs(1)),
                )
                .await
                .ok()?;
            for n in 0..ENTRIES {
                store.cache_set(key(n), profile(n)).await.ok()?;
            }
            Some((store, raw))
        });
        let Some((store, mut raw)) = set_up else {
            eprintln!("no Redis at {url}: the async Redis benchmark is skipped");
            return None;
        };
        // Whatever the store's key text is, the raw side reads the same keys.
        let mut key_texts: Vec<String> = runtime.block_on(async {
            redis::cmd("KEYS")
                .arg(format!("{prefix}*"))
                .query_async(&mut raw)
                .await
                .unwrap()
        });
        key_texts.sort();
        assert_eq!(key_texts.len() as u64, ENTRIES);
        Some(Contenders {
            runtime,
            store,
            raw,
            key_texts,
        })
    }

    fn store_hit(&self, n: u64) {
        let found = self
            .runtime
            .block_on(self.store.cache_get(&key(n % ENTRIES)));
        assert!(black_box(found).unwrap().is_some());
    }

    /// What hand-written code does for the same answer: `GET` the stored
    /// bytes and decode the value behind the store's header (the format
    /// byte and the type fingerprint), unchecked.
    fn raw_hit(&mut self, n: u64) {
        let key = &self.key_texts[(n % ENTRIES) as usize];
        let raw = &mut self.raw;
        let found: Option<Vec<u8>> = self
            .runtime
            .block_on(redis::cmd("GET").arg(key).query_async(raw))
            .unwrap();
        let value: Profile = postcard::from_bytes(&found.unwrap()[STORE_HEADER..]).unwrap();
        black_box(value);
    }

    fn tear_down(self) {
        self.runtime.block_on(self.store.cache_clear()).unwrap();
    }
}

fn async_redis(c: &mut Criterion) {
    let Some(mut contenders) = Contenders::set_up() else {
        return;
    };
    let mut group = c.benchmark_group("async_redis_hit");
    let mut n = 0;
    group.bench_function("raw_get_and_decode", |b| {
        b.iter(|| {
            n += 1;
            contenders.raw_hit(n)
        })
    });
    group.bench_function("AsyncRedisCache::cache_get", |b| {
        b.iter(|| {
            n += 1;
            contenders.store_hit(n)
        })
    });
    group.finish();
    contenders.tear_down();
}

/// The counting mode: `Some` when `MEMOED_BENCH_CALLS` asks for it.
fn count_calls() -> Option<()> {
    let asked = std::env::var("MEMOED_BENCH_CALLS").ok()?;
    let (contender, calls) = asked.split_once(':').expect("CONTENDER:N");
    let calls: u64 = calls.parse().expect("a number of calls");
    let mut contenders = Contenders::set_up().expect("a Redis to count against");
    for n in 0..calls {
        match contender {
            "raw" => contenders.raw_hit(n),
            "store" => contenders.store_hit(n),
            other => panic!("no contender {other}"),
        }
    }
    contenders.tear_down();
    Some(())
}

criterion_group!(benches, async_redis);

fn main() {
    if count_calls().is_some() {
        return;
    }
    benches();
    Criterion::default().configure_from_args().final_summary();
}
