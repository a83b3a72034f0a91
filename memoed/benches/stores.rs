//! Costs of the in-memory stores.
//!
//! `fn_hit/*`: a warm hit through a generated function `f(a: u64, b: u64)`
//! for `#[memoed]`, `size`, `time` and both, against a hand-written
//! `Mutex<hashbrown::HashMap>` lookup of the same key (`floor_map`).
//! `fn_8_threads/*`: the same calls from eight threads at once on one store;
//! the time per iteration is the wall time of eight calls, one per thread,
//! so it is the inverse of the throughput.
//!
//! `store_hit/*`: one `cache_get` hit on a store owned by the loop, with no
//! lock, against the `lru` crate's `get` (`lru_crate`); `loop_only` is the
//! loop around them with no lookup.
//!
//! `store_insert/*`: one `cache_set` of a new key on a store owned by the
//! loop. The stores are cleared every `INSERT_ROUND` keys, so the figure
//! includes their growth from empty. `timed` and `timed_sized` keep every
//! entry live (an hour's lifespan, room for a round); `timed_forgetting`
//! has a lifespan of zero, so each key is forgotten soon after it is stored
//! (or, in a store that never forgets, stays until the round's clear);
//! `timed_sized_full` is full, so each insertion evicts.
//!
//! `hit_u64/*`, `hit_string/*`: one hit behind a `std::sync::Mutex`, the way
//! generated code does it (lock, `cache_get`, copy the value out), against a
//! hand-written `Mutex<HashMap>` lookup plus clone. The standard `HashMap`
//! hashes with SipHash; `hashbrown_map` is the same floor with the hasher the
//! stores use, which isolates the stores' own overhead.
//!
//! `lru/*`: `SizedCache` against the `lru` crate for the same operation mixes.
//!
//! `MEMOED_BENCH_PAIRED=ROUNDS` times the generated functions in turns
//! instead, without criterion (see `paired`), for ratios that hold on a
//! loaded machine.
//!
//! `MEMOED_BENCH_MEMORY=1` prints the bytes per entry of full stores.
//!
//! For instruction counts, `MEMOED_BENCH_COUNT=NAME MEMOED_BENCH_OPS=N` runs
//! only the contender `NAME` (as in `fn_hit/timed`), `N` times after its warm
//! up, without criterion; run it under cachegrind at N and 2N and divide the
//! difference by N.

use std::collections::HashMap;
use std::hint::black_box;
use std::num::NonZeroUsize;
use std::sync::Mutex;
use std::time::Duration;

use criterion::{BenchmarkId, Criterion};
use memoed::proc_macro::memoed;
use memoed::{Memoed, SizedCache, TimedCache, TimedSizedCache, UnboundCache};

mod threads;

/// The system allocator, keeping count of the bytes the process holds, for
/// the memory figures of `memory`.
struct Counting;

static HELD: std::sync::atomic::AtomicUsize = std::sync::atomic::AtomicUsize::new(0);

// SAFETY: every call is passed on unchanged to the system allocator; the
// count is only a side note.
unsafe impl std::alloc::GlobalAlloc for Counting {
    unsafe fn alloc(&self, layout: std::alloc::Layout) -> *mut u8 {
        HELD.fetch_add(layout.size(), std::sync::atomic::Ordering::Relaxed);
        std::alloc::System.alloc(layout)
    }

    unsafe fn dealloc(&self, ptr: *mut u8, layout: std::alloc::Layout) {
        HELD.fetch_sub(layout.size(), std::sync::atomic::Ordering::Relaxed);
        std::alloc::System.dealloc(ptr, layout)
    }
}

#[global_allocator]
static ALLOCATOR: Counting = Counting;

/// Bytes per entry of full stores of `u64` keys and values, against the
/// `lru` crate, at a few capacities (powers of two and just past them, where
/// vectors and tables round up).
fn memory() {
    fn per_entry<S>(entries: u64, build: impl FnOnce() -> S) -> f64 {
        let before = HELD.load(std::sync::atomic::Ordering::Relaxed);
        let store = black_box(build());
        let held = HELD.load(std::sync::atomic::Ordering::Relaxed) - before;
        drop(store);
        held as f64 / entries as f64
    }
    for n in [1000, 1024, 1025, 100_000] {
        let sized = per_entry(n, || {
            let mut store = SizedCache::with_size(n as usize);
            for k in 0..n {
                store.cache_set(k, k);
            }
            store
        });
        let timed_sized = per_entry(n, || {
            let mut store = TimedSizedCache::with_size_and_lifespan(n as usize, 3600);
            for k in 0..n {
                store.cache_set(k, k);
            }
            store
        });
        let timed = per_entry(n, || {
            let mut store = TimedCache::with_lifespan(3600);
            for k in 0..n {
                store.cache_set(k, k);
            }
            store
        });
        let lru = per_entry(n, || {
            let mut store = lru::LruCache::new(NonZeroUsize::new(n as usize).unwrap());
            for k in 0..n {
                store.put(k, k);
            }
            store
        });
        println!(
            "memory/{n}: bytes per entry: sized {sized:.1}, timed_sized {timed_sized:.1}, timed {timed:.1}, lru_crate {lru:.1}"
        );
    }
}

const ENTRIES: u64 = 1000;
const THREADS: usize = 8;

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

/// The second argument of the two-argument functions, derived from the first.
fn partner(a: u64) -> u64 {
    a.wrapping_mul(0x9e37_79b9)
}

fn compute(a: u64, b: u64) -> u64 {
    a ^ b.rotate_left(17)
}

#[memoed]
fn plain(a: u64, b: u64) -> u64 {
    compute(a, b)
}

#[memoed(size = 1000)]
fn sized(a: u64, b: u64) -> u64 {
    compute(a, b)
}

#[memoed(time = 60)]
fn timed(a: u64, b: u64) -> u64 {
    compute(a, b)
}

#[memoed(size = 1000, time = 60)]
fn timed_sized(a: u64, b: u64) -> u64 {
    compute(a, b)
}

/// The floor of the generated functions: the same lookup written by hand.
static FLOOR_MAP: std::sync::LazyLock<Mutex<hashbrown::HashMap<(u64, u64), u64>>> =
    std::sync::LazyLock::new(|| Mutex::new(hashbrown::HashMap::new()));

fn floor_map(a: u64, b: u64) -> u64 {
    if let Some(&value) = FLOOR_MAP.lock().unwrap().get(&(a, b)) {
        return value;
    }
    let value = compute(a, b);
    FLOOR_MAP.lock().unwrap().insert((a, b), value);
    value
}

/// Where a contender runs: in criterion, or alone for an instruction count.
enum Mode {
    Criterion(Box<Criterion>),
    Count { name: String, ops: usize },
}

impl Mode {
    /// Runs `op` over `sequence`, one key per iteration, if `name` is wanted.
    fn lookups<K, R>(&mut self, name: &str, sequence: &[K], mut op: impl FnMut(&K) -> R) {
        match self {
            Mode::Criterion(c) => {
                c.bench_function(name, |b| {
                    let mut i = 0;
                    b.iter(|| {
                        i = (i + 1) % sequence.len();
                        black_box(op(black_box(&sequence[i])))
                    })
                });
            }
            Mode::Count { name: wanted, ops } if wanted == name => {
                for i in 0..*ops {
                    black_box(op(black_box(&sequence[i % sequence.len()])));
                }
            }
            Mode::Count { .. } => {}
        }
    }

    /// Runs `op` in `THREADS` threads at once over `sequence`, if `name` is
    /// wanted; an iteration is one call in every thread.
    fn threads(&mut self, name: &str, sequence: &[u64], op: impl Fn(u64) -> u64 + Sync) {
        match self {
            Mode::Criterion(c) => {
                c.bench_function(name, |b| {
                    b.iter_custom(|iters| in_threads(iters, sequence, &op))
                });
            }
            Mode::Count { name: wanted, ops } if wanted == name => {
                in_threads(*ops as u64, sequence, &op);
            }
            Mode::Count { .. } => {}
        }
    }

    fn wants(&self, prefix: &str) -> bool {
        match self {
            Mode::Criterion(_) => true,
            Mode::Count { name, .. } => name.starts_with(prefix),
        }
    }
}

/// Runs `op` `iters` times in each of `THREADS` threads, each from its own
/// place in `sequence`, and returns the wall time from the common start to
/// the last thread's end.
fn in_threads(iters: u64, sequence: &[u64], op: &(impl Fn(u64) -> u64 + Sync)) -> Duration {
    threads::in_threads(THREADS, iters, |thread, n| {
        let i = (thread * 509 + n as usize + 1) % sequence.len();
        black_box(op(black_box(sequence[i])));
    })
}

type Contender = (&'static str, fn(u64, u64) -> u64);

/// The generated functions and their floor.
const CONTENDERS: [Contender; 5] = [
    ("floor_map", floor_map),
    ("plain", plain),
    ("sized", sized),
    ("timed", timed),
    ("timed_sized", timed_sized),
];

/// Calls `function` once for every key, so that later calls all hit.
fn warm(function: fn(u64, u64) -> u64) {
    for a in 0..ENTRIES {
        function(a, partner(a));
    }
}

/// Warm hits through the generated functions, from one thread and from
/// eight.
fn generated(mode: &mut Mode) {
    let sequence = keys(ENTRIES, 4096);
    for (name, function) in CONTENDERS {
        warm(function);
        mode.lookups(&format!("fn_hit/{name}"), &sequence, |&a| {
            function(a, partner(a))
        });
        mode.threads(&format!("fn_8_threads/{name}"), &sequence, |a| {
            function(a, partner(a))
        });
    }
}

/// Store-level hits with no lock, against the `lru` crate.
fn store_hits(mode: &mut Mode) {
    if !mode.wants("store_hit/") {
        return;
    }
    let sequence = keys(ENTRIES, 4096);
    let mut lru = lru::LruCache::new(NonZeroUsize::new(ENTRIES as usize).unwrap());
    let mut unbound = UnboundCache::new();
    let mut sized = SizedCache::with_size(ENTRIES as usize);
    let mut timed = TimedCache::with_lifespan(3600);
    let mut timed_sized = TimedSizedCache::with_size_and_lifespan(ENTRIES as usize, 3600);
    for n in 0..ENTRIES {
        lru.put(n, n * 3);
        unbound.cache_set(n, n * 3);
        sized.cache_set(n, n * 3);
        timed.cache_set(n, n * 3);
        timed_sized.cache_set(n, n * 3);
    }
    // The loop alone, to subtract from the others' instruction counts.
    mode.lookups("store_hit/loop_only", &sequence, |&k| Some(k));
    mode.lookups("store_hit/lru_crate", &sequence, |k| lru.get(k).copied());
    mode.lookups("store_hit/unbound", &sequence, |k| {
        unbound.cache_get(k).copied()
    });
    mode.lookups("store_hit/sized", &sequence, |k| {
        sized.cache_get(k).copied()
    });
    mode.lookups("store_hit/timed", &sequence, |k| {
        timed.cache_get(k).copied()
    });
    mode.lookups("store_hit/timed_sized", &sequence, |k| {
        timed_sized.cache_get(k).copied()
    });
}

/// New keys per round of `store_insert/*` before the stores are cleared.
const INSERT_ROUND: u64 = 1 << 16;

/// Store-level insertions of new keys with no lock.
fn store_inserts(mode: &mut Mode) {
    if !mode.wants("store_insert/") {
        return;
    }
    fn rounds<S: Memoed<u64, u64>>(mut store: S, clears: bool) -> impl FnMut(&u64) -> Option<u64> {
        let mut next = 0u64;
        move |_| {
            next += 1;
            if clears && next % INSERT_ROUND == 0 {
                store.cache_clear();
            }
            store.cache_set(next, next)
        }
    }
    let sequence = [0u64];
    mode.lookups("store_insert/loop_only", &sequence, |&k| Some(k));
    mode.lookups(
        "store_insert/timed",
        &sequence,
        rounds(TimedCache::with_lifespan(3600), true),
    );
    mode.lookups(
        "store_insert/timed_forgetting",
        &sequence,
        rounds(TimedCache::with_lifespan(0), true),
    );
    mode.lookups(
        "store_insert/timed_sized",
        &sequence,
        rounds(
            TimedSizedCache::with_size_and_lifespan(INSERT_ROUND as usize, 3600),
            true,
        ),
    );
    let mut full = TimedSizedCache::with_size_and_lifespan(ENTRIES as usize, 3600);
    for n in 0..ENTRIES {
        full.cache_set(u64::MAX - n, n);
    }
    mode.lookups(
        "store_insert/timed_sized_full",
        &sequence,
        rounds(full, false),
    );
}

fn hits_for<K, V>(mode: &mut Mode, group: &str, make_key: fn(u64) -> K, make_value: fn(u64) -> V)
where
    K: std::hash::Hash + Eq + Clone,
    V: Clone,
{
    if !mode.wants(group) {
        return;
    }
    let sequence: Vec<K> = keys(ENTRIES, 4096).into_iter().map(make_key).collect();
    let fill = || (0..ENTRIES).map(|n| (make_key(n), make_value(n)));

    let std_map: Mutex<HashMap<K, V>> = Mutex::new(fill().collect());
    mode.lookups(&format!("{group}/floor_std_map"), &sequence, |k| {
        std_map.lock().unwrap().get(k).cloned()
    });
    let brown_map: Mutex<hashbrown::HashMap<K, V>> = Mutex::new(fill().collect());
    mode.lookups(&format!("{group}/floor_hashbrown_map"), &sequence, |k| {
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
    mode.lookups(&format!("{group}/unbound"), &sequence, |k| {
        unbound.lock().unwrap().cache_get(k).cloned()
    });
    mode.lookups(&format!("{group}/sized"), &sequence, |k| {
        sized.lock().unwrap().cache_get(k).cloned()
    });
    mode.lookups(&format!("{group}/timed"), &sequence, |k| {
        timed.lock().unwrap().cache_get(k).cloned()
    });
    mode.lookups(&format!("{group}/timed_refresh"), &sequence, |k| {
        timed_refresh.lock().unwrap().cache_get(k).cloned()
    });
    mode.lookups(&format!("{group}/timed_sized"), &sequence, |k| {
        timed_sized.lock().unwrap().cache_get(k).cloned()
    });
}

fn hits(mode: &mut Mode) {
    hits_for(mode, "hit_u64", |n| n, |n| n * 3);
    hits_for(mode, "hit_string", string_key, string_key);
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
fn lru_mixes(mode: &mut Mode) {
    let Mode::Criterion(c) = mode else {
        return;
    };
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

/// Wall times of the generated functions taken in turns: each round times
/// a burst of calls of every contender, one after the other, so that a
/// change in the machine's load touches all of them alike. Prints, per
/// contender, the median time per call and the median over the rounds of
/// its ratio to `plain` in the same round; for eight threads, the throughput
/// ratio (plain's time over the contender's).
fn paired(rounds: usize) {
    const BURST: u64 = 20_000;
    let sequence = keys(ENTRIES, 4096);
    for (_, function) in CONTENDERS {
        warm(function);
    }
    let median = |mut values: Vec<f64>| {
        values.sort_by(f64::total_cmp);
        values[values.len() / 2]
    };
    for threads in [1, THREADS] {
        let mut times = vec![Vec::new(); CONTENDERS.len()];
        for _ in 0..rounds {
            for (times, &(_, function)) in times.iter_mut().zip(&CONTENDERS) {
                let op = |thread: usize, n: u64| {
                    let a = sequence[(thread * 509 + n as usize + 1) % sequence.len()];
                    black_box(function(black_box(a), partner(a)));
                };
                let elapsed = if threads == 1 {
                    let start = std::time::Instant::now();
                    (0..BURST).for_each(|n| op(0, n));
                    start.elapsed()
                } else {
                    threads::in_threads(threads, BURST / 4, op)
                };
                let calls = if threads == 1 { BURST } else { BURST / 4 };
                times.push(elapsed.as_secs_f64() * 1e9 / calls as f64);
            }
        }
        let plain = CONTENDERS.iter().position(|&(name, _)| name == "plain");
        let plain = &times[plain.expect("plain is a contender")];
        for (times, (name, _)) in times.iter().zip(CONTENDERS) {
            let ratios = times.iter().zip(plain).map(|(t, p)| t / p).collect();
            let ratio = median(ratios);
            let median_time = median(times.clone());
            if threads == 1 {
                println!("fn_hit/{name}: {median_time:.2} ns per call, {ratio:.3}x plain's time");
            } else {
                println!(
                    "fn_{threads}_threads/{name}: {median_time:.2} ns per round of {threads} calls, {:.3}x plain's throughput",
                    1.0 / ratio
                );
            }
        }
    }
}

fn main() {
    if let Some(rounds) = std::env::var("MEMOED_BENCH_PAIRED")
        .ok()
        .and_then(|rounds| rounds.parse().ok())
    {
        paired(rounds);
        return;
    }
    if std::env::var_os("MEMOED_BENCH_MEMORY").is_some() {
        memory();
        return;
    }
    let mut mode = match std::env::var("MEMOED_BENCH_COUNT") {
        Ok(name) => {
            let ops = std::env::var("MEMOED_BENCH_OPS")
                .ok()
                .and_then(|ops| ops.parse().ok())
                .unwrap_or(100_000);
            Mode::Count { name, ops }
        }
        Err(_) => Mode::Criterion(Box::new(
            Criterion::default()
                .warm_up_time(Duration::from_millis(300))
                .measurement_time(Duration::from_secs(1))
                .configure_from_args(),
        )),
    };
    generated(&mut mode);
    store_hits(&mut mode);
    store_inserts(&mut mode);
    hits(&mut mode);
    lru_mixes(&mut mode);
    if let Mode::Criterion(c) = mode {
        c.final_summary();
    }
}
