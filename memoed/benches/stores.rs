//! Costs of the in-memory stores.
//!
//! `hit/*`: one lookup that finds its value, behind a `std::sync::Mutex`, the
//! way generated code does it (lock, `cache_get`, copy the value out),
//! against a hand-written `Mutex<HashMap>` lookup plus clone. The standard
//! `HashMap` hashes with SipHash; `hashbrown_map` is the same floor with the
//! hasher the stores use, which isolates the stores' own overhead.
//!
//! `lru/*`: `SizedCache` against the `lru` crate for the same operation mixes.

use std::collections::HashMap;
use std::hint::black_box;
use std::num::NonZeroUsize;
use std::sync::Mutex;

use criterion::{criterion_group, criterion_main, BenchmarkId, Criterion};
use memoed::{Memoed, SizedCache, TimedCache, TimedSizedCache, UnboundCache};

const ENTRIES: u64 = 1000;

/// A fixed pseudo-random sequence of keys below `bound`.
fn keys(bound: u64, count: usize) -> Vec<u64> {
    let mut state = 0x853c_49e6_748f_ea9b_u64;
    (0..count)
        .map(|_| {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            state % bound
        })
        .collect()
}

fn string_key(n: u64) -> String {
    format!("user:{n:012}")
}

/// Runs `lookup` over the key sequence, one key per iteration.
fn bench_lookups<K, F: FnMut(&K) -> Option<V>, V>(
    c: &mut Criterion,
    group: &str,
    name: &str,
    keys: &[K],
    mut lookup: F,
) {
    c.bench_function(&format!("{group}/{name}"), |b| {
        let mut i = 0;
        b.iter(|| {
            i = (i + 1) % keys.len();
            black_box(lookup(black_box(&keys[i])))
        })
    });
}

fn hits_for<K, V>(c: &mut Criterion, group: &str, make_key: fn(u64) -> K, make_value: fn(u64) -> V)
where
    K: std::hash::Hash + Eq + Clone,
    V: Clone,
{
    let sequence: Vec<K> = keys(ENTRIES, 4096).into_iter().map(make_key).collect();
    let fill = || (0..ENTRIES).map(|n| (make_key(n), make_value(n)));

    let std_map: Mutex<HashMap<K, V>> = Mutex::new(fill().collect());
    bench_lookups(c, group, "floor_std_map", &sequence, |k| {
        std_map.lock().unwrap().get(k).cloned()
    });
    let brown_map: Mutex<hashbrown::HashMap<K, V>> = Mutex::new(fill().collect());
    bench_lookups(c, group, "floor_hashbrown_map", &sequence, |k| {
        brown_map.lock().unwrap().get(k).cloned()
    });

    let unbound = Mutex::new(UnboundCache::new());
    let sized = Mutex::new(SizedCache::with_size(ENTRIES as usize));
    let timed = Mutex::new(TimedCache::with_lifespan_and_refresh(3600, false));
    let timed_refresh = Mutex::new(TimedCache::with_lifespan_and_refresh(3600, true));
    let timed_sized = Mutex::new(TimedSizedCache::with_size_and_lifespan_and_refresh(
        ENTRIES as usize,
        3600,
        false,
    ));
    for (k, v) in fill() {
        unbound.lock().unwrap().cache_set(k.clone(), v.clone());
        sized.lock().unwrap().cache_set(k.clone(), v.clone());
        timed.lock().unwrap().cache_set(k.clone(), v.clone());
        timed_refresh
            .lock()
            .unwrap()
            .cache_set(k.clone(), v.clone());
        timed_sized.lock().unwrap().cache_set(k, v);
    }
    bench_lookups(c, group, "unbound", &sequence, |k| {
        unbound.lock().unwrap().cache_get(k).cloned()
    });
    bench_lookups(c, group, "sized", &sequence, |k| {
        sized.lock().unwrap().cache_get(k).cloned()
    });
    bench_lookups(c, group, "timed", &sequence, |k| {
        timed.lock().unwrap().cache_get(k).cloned()
    });
    bench_lookups(c, group, "timed_refresh", &sequence, |k| {
        timed_refresh.lock().unwrap().cache_get(k).cloned()
    });
    bench_lookups(c, group, "timed_sized", &sequence, |k| {
        timed_sized.lock().unwrap().cache_get(k).cloned()
    });
}

fn hits(c: &mut Criterion) {
    hits_for(c, "hit_u64", |n| n, |n| n * 3);
    hits_for(c, "hit_string", string_key, string_key);
}

/// The two operations the `lru` mixes need, for `SizedCache` and the `lru`
/// crate alike.
trait Lru {
    fn hit(&mut self, key: u64) -> bool;
    fn put(&mut self, key: u64);
}

impl Lru for SizedCache<u64, u64> {
    fn hit(&mut self, key: u64) -> bool {
        self.cache_get(&key).is_some()
    }

    fn put(&mut self, key: u64) {
        self.cache_set(key, key);
    }
}

impl Lru for lru::LruCache<u64, u64> {
    fn hit(&mut self, key: u64) -> bool {
        lru::LruCache::get(self, &key).is_some()
    }

    fn put(&mut self, key: u64) {
        lru::LruCache::put(self, key, key);
    }
}

/// Fills `store` with `ENTRIES` keys, then runs `mix` over `sequence`.
fn run_mix<S: Lru>(b: &mut criterion::Bencher, mut store: S, mix: &str, sequence: &[u64]) {
    for n in 0..ENTRIES {
        store.put(n);
    }
    let evict_only = mix == "set_evict";
    let mut i = 0;
    b.iter(|| {
        i = (i + 1) % sequence.len();
        let key = black_box(sequence[i]);
        if evict_only || !store.hit(key) {
            store.put(key);
        }
    })
}

/// The mixes compared with the `lru` crate, all with capacity `ENTRIES`:
/// - `memoize`: look up, and store on a miss (keys drawn from twice the
///   capacity, so about half the lookups miss and evict);
/// - `get_hits`: lookups that all hit;
/// - `set_evict`: stores of new keys into a full store, each evicting.
fn lru_mixes(c: &mut Criterion) {
    let capacity = ENTRIES as usize;
    let mut group = c.benchmark_group("lru");
    for (mix, bound) in [
        ("memoize", 2 * ENTRIES),
        ("get_hits", ENTRIES),
        ("set_evict", u64::MAX),
    ] {
        let sequence = keys(bound, 8192);
        group.bench_with_input(BenchmarkId::new("sized", mix), &sequence, |b, sequence| {
            run_mix(b, SizedCache::with_size(capacity), mix, sequence)
        });
        group.bench_with_input(
            BenchmarkId::new("lru_crate", mix),
            &sequence,
            |b, sequence| {
                let store = lru::LruCache::new(NonZeroUsize::new(capacity).unwrap());
                run_mix(b, store, mix, sequence)
            },
        );
    }
    group.finish();
}

criterion_group! {
    name = benches;
    config = Criterion::default()
        .warm_up_time(std::time::Duration::from_millis(300))
        .measurement_time(std::time::Duration::from_secs(1));
    targets = hits, lru_mixes
}
criterion_main!(benches);
