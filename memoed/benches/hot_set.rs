//! Many callers at once on a hot set: 1,000 keys, each thread walking them
//! from its own offset, every call a hit. Contenders run in turns, round
//! after round, so that a loaded machine slows them alike; each figure is
//! the median over the rounds, in million calls per second for all threads
//! together.
//!
//! - `plain`, `sized`: `#[memoed]` and `#[memoed(size = 1000)]`, one store
//!   behind one mutex; `plain_copy_*` are the same function seven times
//!   more, whose statics the linker places at other addresses, as other
//!   builds would;
//! - `sharded_N`, `sized_sharded_N`: the same with `shards = N`;
//! - `per_key`: `#[memoed(sync_writes = "per_key")]`;
//! - `dashmap`, `quick_cache`: a concurrent map and a concurrent bounded
//!   cache (capacity 4,000), as general libraries.
//!
//! Then, on one thread: a hit on `fn(name: String)` against a hand-written
//! `Mutex<hashbrown::HashMap<String, u64>>` (the floor), with the
//! allocations per call; and the allocations per miss with and without
//! `per_key`.
//!
//! `cargo bench -p memoed --bench hot_set` (`MEMOED_BENCH_ROUNDS`, default
//! 15; `MEMOED_BENCH_THREADS`, default "1,8"). Pin it to whole cores for
//! steady figures: `taskset -c 6-13 cargo bench ...`.
//!
//! For instruction counts, `MEMOED_BENCH_COUNT=NAME MEMOED_BENCH_OPS=N` runs
//! only the contender `NAME` (one of the above, or `by_name`,
//! `by_name_sized`, `floor`, and `strings_only`, the arguments alone) on one thread, `N` hits after its warm-up; run
//! it under cachegrind at N and 2N and divide the difference by N.

use std::hint::black_box;
use std::sync::atomic::{AtomicU64, Ordering};
use std::sync::Mutex;
use std::time::Instant;

use memoed::proc_macro::memoed;

mod threads;

/// The system allocator, counting allocations.
struct Counting;

static ALLOCATIONS: AtomicU64 = AtomicU64::new(0);

// SAFETY: every call is passed on unchanged to the system allocator; the
// count is only a side note.
unsafe impl std::alloc::GlobalAlloc for Counting {
    unsafe fn alloc(&self, layout: std::alloc::Layout) -> *mut u8 {
        ALLOCATIONS.fetch_add(1, Ordering::Relaxed);
        std::alloc::System.alloc(layout)
    }

    unsafe fn dealloc(&self, ptr: *mut u8, layout: std::alloc::Layout) {
        std::alloc::System.dealloc(ptr, layout)
    }
}

#[global_allocator]
static ALLOCATOR: Counting = Counting;

const HOT_KEYS: u64 = 1000;
const CALLS_PER_THREAD: u64 = 200_000;

#[memoed]
fn plain(n: u64) -> u64 {
    n * 3
}

macro_rules! plain_copies {
    ($($name:ident),*) => {$(
        #[memoed]
        fn $name(n: u64) -> u64 {
            n * 3
        }
    )*};
}

plain_copies!(
    plain_copy_1,
    plain_copy_2,
    plain_copy_3,
    plain_copy_4,
    plain_copy_5,
    plain_copy_6,
    plain_copy_7
);

#[memoed(size = 1000)]
fn sized(n: u64) -> u64 {
    n * 3
}

#[memoed(shards = 16)]
fn sharded_16(n: u64) -> u64 {
    n * 3
}

#[memoed(shards = 64)]
fn sharded_64(n: u64) -> u64 {
    n * 3
}

#[memoed(size = 1000, shards = 16)]
fn sized_sharded_16(n: u64) -> u64 {
    n * 3
}

#[memoed(shards = 256)]
fn sharded_256(n: u64) -> u64 {
    n * 3
}

#[memoed(size = 1000, shards = 256)]
fn sized_sharded_256(n: u64) -> u64 {
    n * 3
}

#[memoed(size = 1000, shards = 64)]
fn sized_sharded_64(n: u64) -> u64 {
    n * 3
}

#[memoed(sync_writes = "per_key")]
fn per_key(n: u64) -> u64 {
    n * 3
}

static DASHMAP: std::sync::LazyLock<dashmap::DashMap<u64, u64>> =
    std::sync::LazyLock::new(dashmap::DashMap::new);

fn dashmap(n: u64) -> u64 {
    if let Some(value) = DASHMAP.get(&n) {
        return *value;
    }
    let value = n * 3;
    DASHMAP.insert(n, value);
    value
}

static QUICK_CACHE: std::sync::LazyLock<quick_cache::sync::Cache<u64, u64>> =
    std::sync::LazyLock::new(|| quick_cache::sync::Cache::new(4000));

fn quick_cache(n: u64) -> u64 {
    if let Some(value) = QUICK_CACHE.get(&n) {
        return value;
    }
    let value = n * 3;
    QUICK_CACHE.insert(n, value);
    value
}

type Contender = (&'static str, fn(u64) -> u64);

const CONTENDERS: [Contender; 18] = [
    ("plain", plain),
    ("plain_copy_1", plain_copy_1),
    ("plain_copy_2", plain_copy_2),
    ("plain_copy_3", plain_copy_3),
    ("plain_copy_4", plain_copy_4),
    ("plain_copy_5", plain_copy_5),
    ("plain_copy_6", plain_copy_6),
    ("plain_copy_7", plain_copy_7),
    ("sized", sized),
    ("sharded_16", sharded_16),
    ("sharded_64", sharded_64),
    ("sized_sharded_16", sized_sharded_16),
    ("sized_sharded_64", sized_sharded_64),
    ("sharded_256", sharded_256),
    ("sized_sharded_256", sized_sharded_256),
    ("per_key", per_key),
    ("dashmap", dashmap),
    ("quick_cache", quick_cache),
];

fn median(mut values: Vec<f64>) -> f64 {
    values.sort_by(f64::total_cmp);
    values[values.len() / 2]
}

/// Million calls per second of `function` from `threads` threads, each
/// walking the hot set from its own offset.
fn throughput(threads: usize, function: fn(u64) -> u64) -> f64 {
    let offset = HOT_KEYS / threads as u64;
    let walk = |thread: usize, i: u64| {
        black_box(function(black_box((thread as u64 * offset + i) % HOT_KEYS)));
    };
    let elapsed = if threads == 1 {
        let start = Instant::now();
        (0..CALLS_PER_THREAD).for_each(|i| walk(0, i));
        start.elapsed()
    } else {
        threads::in_threads(threads, CALLS_PER_THREAD, walk)
    };
    (threads as u64 * CALLS_PER_THREAD) as f64 / elapsed.as_secs_f64() / 1e6
}

fn hot_set(rounds: usize, thread_counts: &[usize]) {
    for (_, function) in CONTENDERS {
        (0..HOT_KEYS).for_each(|n| assert_eq!(function(n), n * 3));
    }
    for &threads in thread_counts {
        let mut figures = vec![Vec::new(); CONTENDERS.len()];
        for _ in 0..rounds {
            for (figures, (_, function)) in figures.iter_mut().zip(CONTENDERS) {
                figures.push(throughput(threads, function));
            }
        }
        let medians: Vec<f64> = figures.into_iter().map(median).collect();
        let of = |name: &str| medians[CONTENDERS.iter().position(|c| c.0 == name).unwrap()];
        println!("hot set, {threads} thread(s), million calls per second (median of {rounds}):");
        for ((name, _), figure) in CONTENDERS.iter().zip(&medians) {
            println!(
                "  {name:<18} {figure:7.1}   {:.2}x quick_cache, {:.2}x plain",
                figure / of("quick_cache"),
                figure / of("plain")
            );
        }
        let copies: Vec<f64> = medians[..8].to_vec();
        let (low, high) = copies
            .iter()
            .fold((f64::MAX, 0f64), |(l, h), &c| (l.min(c), h.max(c)));
        println!(
            "  plain's 8 copies: {low:.1} to {high:.1} ({:+.0}% around their middle)",
            100.0 * (high - low) / (high + low)
        );
    }
}

#[memoed]
fn by_name(name: String) -> u64 {
    name.len() as u64
}

#[memoed(size = 1000)]
fn by_name_sized(name: String) -> u64 {
    name.len() as u64
}

static FLOOR: std::sync::LazyLock<Mutex<hashbrown::HashMap<String, u64>>> =
    std::sync::LazyLock::new(|| Mutex::new(hashbrown::HashMap::new()));

fn floor(name: String) -> u64 {
    if let Some(value) = FLOOR.lock().unwrap().get(&name) {
        return *value;
    }
    let value = name.len() as u64;
    FLOOR.lock().unwrap().insert(name, value);
    value
}

type StringContender = (&'static str, fn(String) -> u64);

/// A hit on `fn(name: String)`: nanoseconds and allocations per call, the
/// argument built before the timing starts.
fn string_hits(rounds: usize) {
    let names: Vec<String> = (0..HOT_KEYS).map(|n| format!("user-{n:06}")).collect();
    let contenders: [StringContender; 3] = [
        ("by_name", by_name),
        ("by_name_sized", by_name_sized),
        ("floor", floor),
    ];
    const CALLS: usize = 100_000;
    let mut times = vec![Vec::new(); contenders.len()];
    let mut allocations = vec![0; contenders.len()];
    for (_, function) in contenders {
        names.iter().for_each(|name| {
            black_box(function(name.clone()));
        });
    }
    for _ in 0..rounds {
        for (i, (_, function)) in contenders.iter().enumerate() {
            let batch: Vec<String> = (0..CALLS).map(|i| names[i % names.len()].clone()).collect();
            let before = ALLOCATIONS.load(Ordering::Relaxed);
            let start = Instant::now();
            for name in batch {
                black_box(function(black_box(name)));
            }
            times[i].push(start.elapsed().as_secs_f64() * 1e9 / CALLS as f64);
            allocations[i] = ALLOCATIONS.load(Ordering::Relaxed) - before;
        }
    }
    let floor_time = median(times[2].clone());
    println!("fn(name: String) hit, one thread (median of {rounds}):");
    for (i, (name, _)) in contenders.iter().enumerate() {
        let time = median(times[i].clone());
        println!(
            "  {name:<14} {time:6.2} ns   {:.2}x floor   {:.2} allocations per call",
            time / floor_time,
            allocations[i] as f64 / CALLS as f64
        );
    }
}

#[memoed]
fn miss_plain(n: u64) -> u64 {
    n
}

#[memoed(sync_writes = "per_key")]
fn miss_per_key(n: u64) -> u64 {
    n
}

/// Allocations per miss: the stores grown beforehand and cleared, so that
/// only what a miss itself allocates counts.
fn miss_allocations() {
    const KEYS: u64 = 100_000;
    let count = |function: fn(u64) -> u64, clear: &dyn Fn()| {
        (0..KEYS).for_each(|n| {
            black_box(function(n));
        });
        clear();
        let before = ALLOCATIONS.load(Ordering::Relaxed);
        (0..KEYS).for_each(|n| {
            black_box(function(n));
        });
        (ALLOCATIONS.load(Ordering::Relaxed) - before) as f64 / KEYS as f64
    };
    use memoed::Memoed;
    let plain = count(miss_plain, &|| MISS_PLAIN.lock().unwrap().cache_clear());
    let per_key = count(miss_per_key, &|| MISS_PER_KEY.lock().unwrap().cache_clear());
    println!("allocations per miss: plain {plain:.3}, per_key {per_key:.3}");
}

/// `N` hits of one contender, for instruction counts.
fn count_only(name: &str, ops: u64) {
    if let Some((_, function)) = CONTENDERS.iter().find(|c| c.0 == name) {
        (0..HOT_KEYS).for_each(|n| assert_eq!(function(n), n * 3));
        (0..ops).for_each(|i| {
            black_box(function(black_box(i % HOT_KEYS)));
        });
        return;
    }
    fn drop_only(name: String) -> u64 {
        black_box(name);
        0
    }
    let function: fn(String) -> u64 = match name {
        // Building and dropping the arguments alone, to subtract.
        "strings_only" => drop_only,
        "by_name" => by_name,
        "by_name_sized" => by_name_sized,
        "floor" => floor,
        _ => panic!("no contender {name}"),
    };
    let names: Vec<String> = (0..HOT_KEYS).map(|n| format!("user-{n:06}")).collect();
    names.iter().for_each(|name| {
        black_box(function(name.clone()));
    });
    // The arguments are built before the counted loop, by every contender
    // alike.
    let batch: Vec<String> = (0..ops)
        .map(|i| names[i as usize % names.len()].clone())
        .collect();
    for name in batch {
        black_box(function(black_box(name)));
    }
}

fn main() {
    if let Ok(name) = std::env::var("MEMOED_BENCH_COUNT") {
        let ops = std::env::var("MEMOED_BENCH_OPS")
            .ok()
            .and_then(|ops| ops.parse().ok())
            .unwrap_or(100_000);
        count_only(&name, ops);
        return;
    }
    let rounds = std::env::var("MEMOED_BENCH_ROUNDS")
        .ok()
        .and_then(|r| r.parse().ok())
        .unwrap_or(15);
    let thread_counts: Vec<usize> = std::env::var("MEMOED_BENCH_THREADS")
        .unwrap_or_else(|_| "1,8".into())
        .split(',')
        .filter_map(|t| t.trim().parse().ok())
        .collect();
    // `cargo test --benches` runs this too: keep that short.
    if std::env::args().any(|arg| arg == "--test" || arg == "--list") {
        hot_set(1, &[2]);
        return;
    }
    hot_set(rounds, &thread_counts);
    string_hits(rounds);
    miss_allocations();
}
