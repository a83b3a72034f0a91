//! A short tour of memoed: run it with `make tour`.
//!
//! Each stop memoizes real work and prints how long the calls took and how
//! the store answered them.

use std::sync::atomic::{AtomicU32, Ordering};
use std::time::{Duration, Instant};

#[cfg(feature = "io_stores")]
use memoed::proc_macro::io_memoed;
use memoed::proc_macro::{memoed, once};
#[cfg(feature = "io_stores")]
use memoed::{DiskCacheError, RedisCacheError};
use memoed::{Memoed, Return};

/// Naive recursive Fibonacci: exponential without memoization, linear with it,
/// because every recursive call goes through the store.
#[memoed]
fn fib(n: u64) -> u64 {
    if n < 2 {
        n
    } else {
        fib(n - 1) + fib(n - 2)
    }
}

/// The same recursion without memoization, for an honest comparison. (The
/// generated `fib_no_cache` is not this: it holds `fib`'s body, whose
/// recursive calls go through the memoized `fib`.)
fn fib_plain(n: u64) -> u64 {
    if n < 2 {
        n
    } else {
        fib_plain(n - 1) + fib_plain(n - 2)
    }
}

/// A slow lookup standing in for a database or a network call. Only the 2
/// most recently used users stay in the store.
#[memoed(size = 2)]
fn user_name(id: u32) -> String {
    std::thread::sleep(Duration::from_millis(50));
    format!("user-{id}")
}

/// A lookup that can fail: only `Ok` values are stored, so a failure is
/// retried on the next call. `Return` tells whether the store answered.
#[memoed(result, with_memoed_flag)]
fn parse_port(text: String) -> Result<Return<u16>, String> {
    std::thread::sleep(Duration::from_millis(20));
    text.parse::<u16>()
        .map(Return::new)
        .map_err(|e| format!("{text:?}: {e}"))
}

/// A geocoder with room for 3 cities; an unknown city is an error, which is
/// not stored. Its store's figures are the tour's sixth stop.
#[memoed(size = 3, result)]
fn city_position(city: &'static str) -> Result<(f64, f64), String> {
    std::thread::sleep(Duration::from_millis(5));
    match city {
        "Paris" => Ok((48.86, 2.35)),
        "Lima" => Ok((-12.05, -77.04)),
        "Oslo" => Ok((59.91, 10.75)),
        "Accra" => Ok((5.60, -0.19)),
        _ => Err(format!("no such city: {city}")),
    }
}

/// An `async fn` whose values expire after one second.
#[memoed(time = 1)]
async fn exchange_rate(currency: String) -> f64 {
    tokio::time::sleep(Duration::from_millis(100)).await;
    match currency.as_str() {
        "EUR" => 1.08,
        "GBP" => 1.27,
        _ => 1.0,
    }
}

/// Settings read once for the whole program, whatever the arguments of later
/// calls.
#[once]
fn settings(path: &str) -> Vec<(String, String)> {
    std::thread::sleep(Duration::from_millis(30));
    vec![
        ("source".to_string(), path.to_string()),
        ("workers".to_string(), "4".to_string()),
    ]
}

/// A token that is fetched again once it is a second old.
#[once(time = 1)]
fn access_token() -> String {
    std::thread::sleep(Duration::from_millis(30));
    format!("token-{}", TOKENS_ISSUED.fetch_add(1, Ordering::SeqCst))
}

static TOKENS_ISSUED: AtomicU32 = AtomicU32::new(1);

/// A slow report kept on disk: its results survive the end of the program,
/// so a second run of the tour reads them back instead of computing them.
#[cfg(feature = "io_stores")]
#[io_memoed(
    disk = true,
    with_memoed_flag = true,
    map_error = r#"|e: DiskCacheError| e.to_string()"#
)]
fn monthly_report(month: u32) -> Result<Return<String>, String> {
    std::thread::sleep(Duration::from_millis(200));
    Ok(Return::new(format!("report for month {month}: 42 orders")))
}

/// The same kind of lookup kept in Redis, shared by every process that uses
/// the same server; entries live for a minute.
#[cfg(feature = "io_stores")]
#[io_memoed(
    redis = true,
    time = 60,
    with_memoed_flag = true,
    map_error = r#"|e: RedisCacheError| e.to_string()"#
)]
fn exchange_rate_shared(currency: String) -> Result<Return<f64>, String> {
    std::thread::sleep(Duration::from_millis(100));
    Ok(Return::new(if currency == "EUR" { 1.08 } else { 1.0 }))
}

/// A duration with a unit that shows it: a hit takes nanoseconds, a miss
/// milliseconds.
fn human(d: Duration) -> String {
    let ns = d.as_nanos();
    if ns < 1_000 {
        format!("{ns} ns")
    } else if ns < 1_000_000 {
        format!("{:.1} µs", ns as f64 / 1e3)
    } else {
        format!("{:.1} ms", ns as f64 / 1e6)
    }
}

fn timed<T>(label: &str, f: impl FnOnce() -> T) -> T {
    let start = Instant::now();
    let value = f();
    println!("  {label:<32} {:>10}", human(start.elapsed()));
    value
}

fn counts<K, V>(store: &impl Memoed<K, V>) -> String {
    format!(
        "hits {}, misses {}, entries {}",
        store.cache_hits().unwrap_or(0),
        store.cache_misses().unwrap_or(0),
        store.cache_size()
    )
}

/// With `--io-stores-only`, only the stop of the IO stores runs: `make tour`
/// runs the in-memory stops first from a build without them.
fn main() {
    if !std::env::args().any(|arg| arg == "--io-stores-only") {
        // Built by hand: `#[tokio::main]` would add a proc-macro crate to the
        // first build for one line.
        tokio::runtime::Builder::new_current_thread()
            .enable_time()
            .build()
            .expect("a current-thread runtime")
            .block_on(in_memory_stops());
    }
    #[cfg(feature = "io_stores")]
    io_stores_stop();
    #[cfg(not(feature = "io_stores"))]
    println!("\n(The stores beyond one process come next, once the Redis and SQLite libraries are built.)");
}

async fn in_memory_stops() {
    println!("1. A recursive function: #[memoed] fn fib(n: u64) -> u64");
    let start = Instant::now();
    let plain = std::hint::black_box(fib_plain(std::hint::black_box(32)));
    let plain_time = start.elapsed();
    println!(
        "  {:<32} {:>10}",
        "fib(32) without memoization",
        human(plain_time)
    );
    let start = Instant::now();
    let memoized = fib(32);
    let memoized_time = start.elapsed();
    println!(
        "  {:<32} {:>10}",
        "fib(32) memoized, first call",
        human(memoized_time)
    );
    assert_eq!(plain, memoized);
    println!(
        "  the store turns exponential work into linear: {:.0}x faster",
        plain_time.as_secs_f64() / memoized_time.as_secs_f64()
    );
    let value = timed("fib(90), first call", || fib(90));
    println!("  fib(90) = {value}");
    timed("fib(90), answered from the store", || fib(90));
    println!("  store: {}", counts(&*FIB.lock().unwrap()));

    println!("\n2. A slow lookup: #[memoed(size = 2)] fn user_name(id: u32) -> String");
    timed("user_name(1), miss", || user_name(1));
    timed("user_name(1), hit", || user_name(1));
    timed("user_name(2), miss", || user_name(2));
    timed("user_name(3), miss, evicts 1", || user_name(3));
    timed("user_name(1), miss again", || user_name(1));
    println!("  store: {}", counts(&*USER_NAME.lock().unwrap()));

    println!("\n3. Only successes are kept: #[memoed(result, with_memoed_flag)]");
    for text in ["8080", "8080", "http", "http"] {
        let answer = timed(&format!("parse_port({text:?})"), || parse_port(text.into()));
        match answer {
            Ok(port) => println!(
                "    -> Ok({}), from the store: {}",
                port.value, port.was_memoed
            ),
            Err(e) => println!("    -> Err({e}), not stored"),
        }
    }

    println!("\n4. An async fn with expiry: #[memoed(time = 1)] async fn exchange_rate(..)");
    for (label, pause) in [
        ("first call", 0),
        ("hit", 0),
        ("after 1.1 s, expired", 1100),
    ] {
        tokio::time::sleep(Duration::from_millis(pause)).await;
        let start = Instant::now();
        let rate = exchange_rate("EUR".into()).await;
        println!(
            "  exchange_rate(\"EUR\"), {label:<21} {:>10}  -> {rate}",
            human(start.elapsed())
        );
    }
    println!("  store: {}", counts(&*EXCHANGE_RATE.lock().await));

    println!("\n5. One value for the whole program: #[once] and #[once(time = 1)]");
    let first = timed("settings(\"app.toml\"), computed", || settings("app.toml"));
    let again = timed("settings(\"other.toml\"), kept", || settings("other.toml"));
    println!("  both calls see source = {:?}", again[0].1);
    assert_eq!(first, again);
    let token = timed("access_token(), fetched", access_token);
    let kept = timed("access_token(), kept", access_token);
    std::thread::sleep(Duration::from_millis(1100));
    let fresh = timed("access_token(), after 1.1 s", access_token);
    println!("  tokens: {token}, {kept}, then {fresh}");

    figures_stop();
}

/// The figures of one store after a short workload, and the off switch.
fn figures_stop() {
    println!("\n6. What a store did: CITY_POSITION.lock().unwrap().cache_figures()");
    const CITIES: [&str; 12] = [
        "Paris", "Lima", "Paris", "Oslo", "Atlantis", "Paris", "Accra", "Lima", "Atlantis",
        "Paris", "Oslo", "Paris",
    ];
    for city in CITIES {
        let _ = city_position(city);
    }
    let figures = CITY_POSITION.lock().unwrap().cache_figures();
    println!(
        "  {} calls over 5 cities (one unknown), a store of 3 entries",
        CITIES.len()
    );
    println!(
        "  hits {}, misses {}: {:.0}% answered from the store",
        figures.hits,
        figures.misses,
        100.0 * figures.hit_ratio().unwrap_or(0.0)
    );
    println!(
        "  the body ran {} times: {} results stored, {} errors not stored, {} in all ({} a run)",
        figures.loads + figures.load_failures,
        figures.loads,
        figures.load_failures,
        human(figures.load_time),
        human(figures.mean_load_time().unwrap_or_default())
    );
    let evictions = figures.evictions;
    println!(
        "  entries that left: {} to make room, {} expired, {} removed, {} replaced",
        evictions.size, evictions.expiry, evictions.removed, evictions.replaced
    );
    memoed::disable();
    let before = figures.loads + figures.load_failures;
    let start = Instant::now();
    for city in CITIES {
        let _ = city_position(city);
    }
    let after = CITY_POSITION.lock().unwrap().cache_figures();
    memoed::enable();
    println!(
        "  memoed::disable() (or MEMOED_DISABLE=1) empties the store: the same {} calls each ran the body, {}, and none was stored ({} runs counted)",
        CITIES.len(),
        human(start.elapsed()),
        after.loads + after.load_failures - before
    );
}

#[cfg(feature = "io_stores")]
fn io_stores_stop() {
    println!(
        "\n7. Stores beyond one process: #[io_memoed(disk = true)] and #[io_memoed(redis = true)]"
    );
    for _ in 0..2 {
        let start = Instant::now();
        match monthly_report(11) {
            Ok(report) => println!(
                "  {:<32} {:>10}  -> {}",
                if report.was_memoed {
                    "monthly_report(11), read from disk"
                } else {
                    "monthly_report(11), computed"
                },
                human(start.elapsed()),
                report.value
            ),
            Err(e) => println!("  monthly_report(11) failed: {e}"),
        }
    }
    // A store that could not be built has said why in the call above.
    if let Ok(store) = MONTHLY_REPORT.get() {
        println!(
            "  store: hits {}, misses {}, errors {}, entries {}, {} KiB on disk with its log (budget {} MiB)",
            store.cache_hits(),
            store.cache_misses(),
            store.cache_errors(),
            store.cache_size().map_or_else(|e| e.to_string(), |n| n.to_string()),
            ["", "-wal"]
                .iter()
                .map(|suffix| {
                    let mut file = store.path().as_os_str().to_owned();
                    file.push(suffix);
                    std::fs::metadata(file).map_or(0, |m| m.len())
                })
                .sum::<u64>()
                / 1024,
            store.max_bytes().unwrap_or(0) >> 20
        );
        println!(
            "  the store is the file {}; run `make tour` again and the first call reads it too",
            store.path().display()
        );
    }
    let start = Instant::now();
    match exchange_rate_shared("EUR".into()) {
        Ok(rate) => {
            println!(
                "  {:<32} {:>10}  -> {}",
                if rate.was_memoed {
                    "exchange_rate_shared, from Redis"
                } else {
                    "exchange_rate_shared, computed"
                },
                human(start.elapsed()),
                rate.value
            );
            let again = timed("exchange_rate_shared, again", || {
                exchange_rate_shared("EUR".into())
            });
            println!(
                "    -> from Redis: {}",
                again.map(|r| r.was_memoed).unwrap_or(false)
            );
            // The same code reaches a cluster when the URL names one.
            let cluster = std::env::var("MEMOED_REDIS_URL").is_ok_and(|url| {
                url.starts_with("redis+cluster:") || url.starts_with("rediss+cluster:")
            });
            println!(
                "  the server: {}",
                if cluster {
                    "the Redis Cluster in MEMOED_REDIS_URL, keys spread over its primaries"
                } else {
                    "MEMOED_REDIS_URL (a `redis+cluster://` URL there reaches a Redis Cluster)"
                }
            );
        }
        Err(e) => {
            println!("  no Redis answered ({e}).");
            println!("  Start one with `redis-server --daemonize yes` (or point MEMOED_REDIS_URL at one) and run the tour again.");
            println!("  A fresh Debian or Ubuntu machine has no redis-server until `make test` installs it, or `sudo apt-get install redis-server`.");
        }
    }
}
