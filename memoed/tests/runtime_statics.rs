//! The statics and function bodies that the macros write, typed out by hand
//! token for token, compiled against the runtime and used from many threads
//! and tokio tasks.
//!
//! The code is kept exactly in the generated shape, so it carries the
//! parentheses, clones and imports that the macros write.
#![allow(unused_parens, unused_imports)]
#![allow(clippy::clone_on_copy, clippy::needless_return, clippy::let_and_return)]

use std::collections::HashSet;
use std::sync::atomic::{AtomicBool, AtomicUsize, Ordering};
use std::sync::Arc;

// --- `#[memoed(size = 100)] fn fib(n: u64) -> u64`, synchronous ------------

static FIB: ::memoed::once_cell::sync::Lazy<std::sync::Mutex<memoed::SizedCache<(u64), u64>>> =
    ::memoed::once_cell::sync::Lazy::new(|| {
        std::sync::Mutex::new(memoed::SizedCache::with_size(100usize))
    });
static FIB_RUNS: AtomicUsize = AtomicUsize::new(0);

fn fib_no_cache(n: u64) -> u64 {
    FIB_RUNS.fetch_add(1, Ordering::SeqCst);
    if n < 2 {
        n
    } else {
        fib(n - 1) + fib(n - 2)
    }
}

fn fib(n: u64) -> u64 {
    use memoed::CloneMemoed;
    use memoed::Memoed;
    let key = (n.clone());
    {
        let mut cache = FIB.lock().unwrap();
        if let Some(result) = cache.cache_get(&key) {
            return result.to_owned();
        }
    }
    let result = fib_no_cache(n);
    let mut cache = FIB.lock().unwrap();
    cache.cache_set(key, result.clone());
    result
}

fn fib_prime_cache(n: u64) -> u64 {
    use memoed::Memoed;
    let key = (n.clone());
    let mut cache = FIB.lock().unwrap();
    let result = fib_no_cache(n);
    cache.cache_set(key, result.clone());
    result
}

#[test]
fn sized_static_serves_many_threads() {
    let threads: Vec<_> = (0..8)
        .map(|t| {
            std::thread::spawn(move || (0..=90).map(|n| fib((n + t * 7) % 91)).collect::<Vec<_>>())
        })
        .collect();
    let mut expected = vec![0u64, 1];
    for n in 2..=90 {
        expected.push(expected[n - 1] + expected[n - 2]);
    }
    for (t, thread) in threads.into_iter().enumerate() {
        let got = thread.join().unwrap();
        for (i, value) in got.into_iter().enumerate() {
            assert_eq!(value, expected[(i + t * 7) % 91]);
        }
    }
    use memoed::Memoed;
    let cache = FIB.lock().unwrap();
    assert_eq!(cache.cache_size(), 91);
    // Racing threads may compute a key twice, but never anywhere near once
    // per call (8 threads x 91 calls, each recursing).
    assert!(FIB_RUNS.load(Ordering::SeqCst) < 8 * 91);
}

// --- `#[memoed(result = true, with_memoed_flag = true)]`, Return<T> inside Result

static PARSE_PORT: ::memoed::once_cell::sync::Lazy<
    std::sync::Mutex<memoed::UnboundCache<(String), memoed::Return<u16>>>,
> = ::memoed::once_cell::sync::Lazy::new(|| std::sync::Mutex::new(memoed::UnboundCache::new()));

fn parse_port_no_cache(text: String) -> Result<memoed::Return<u16>, String> {
    text.parse()
        .map(memoed::Return::new)
        .map_err(|_| format!("bad port {text}"))
}

fn parse_port(text: String) -> Result<memoed::Return<u16>, String> {
    use memoed::CloneMemoed;
    use memoed::Memoed;
    let key = (text.clone());
    {
        let mut cache = PARSE_PORT.lock().unwrap();
        if let Some(result) = cache.cache_get(&key) {
            let mut r = result.to_owned();
            r.was_memoed = true;
            return Ok(r);
        }
    }
    let result = parse_port_no_cache(text);
    let mut cache = PARSE_PORT.lock().unwrap();
    if let Ok(result) = &result {
        cache.cache_set(key, result.clone());
    }
    result
}

#[test]
fn flagged_results_come_back_marked_and_errors_are_not_stored() {
    let first = parse_port("8080".into()).unwrap();
    assert_eq!((first.value, first.was_memoed), (8080, false));
    let second = parse_port("8080".into()).unwrap();
    assert_eq!((second.value, second.was_memoed), (8080, true));
    assert!(parse_port("http".into()).is_err());
    assert!(parse_port("http".into()).is_err());
    use memoed::Memoed;
    let mut cache = PARSE_PORT.lock().unwrap();
    assert_eq!(cache.cache_size(), 1);
    // The stored copy keeps the flag the body gave it.
    let stored = cache.cache_get(&"8080".to_string()).map(|r| r.was_memoed);
    assert_eq!(stored, Some(false));
}

// --- `#[memoed(time = 0, result = true, result_fallback = true)]` ----------

static FETCH: ::memoed::once_cell::sync::Lazy<std::sync::Mutex<memoed::TimedCache<(u32), u32>>> =
    ::memoed::once_cell::sync::Lazy::new(|| {
        std::sync::Mutex::new(memoed::TimedCache::with_lifespan_and_refresh(0u64, false))
    });
static FETCH_FAILS: AtomicBool = AtomicBool::new(false);
static FETCH_RUNS: AtomicUsize = AtomicUsize::new(0);

fn fetch_no_cache(n: u32) -> Result<u32, String> {
    let run = FETCH_RUNS.fetch_add(1, Ordering::SeqCst) as u32;
    if FETCH_FAILS.load(Ordering::SeqCst) {
        Err("offline".into())
    } else {
        Ok(n * 1000 + run)
    }
}

fn fetch(n: u32) -> Result<u32, String> {
    use memoed::CloneMemoed;
    use memoed::Memoed;
    let key = (n.clone());
    let old_val = {
        let mut cache = FETCH.lock().unwrap();
        let (result, has_expired) = cache.cache_get_expired(&key);
        if let (Some(result), false) = (&result, has_expired) {
            return Ok(result.to_owned());
        }
        result
    };
    let result = fetch_no_cache(n);
    let mut cache = FETCH.lock().unwrap();
    let result = match (result.is_err(), old_val) {
        (true, Some(old_val)) => Ok(old_val),
        _ => result,
    };
    if let Ok(result) = &result {
        cache.cache_set(key, result.clone());
    }
    result
}

#[test]
fn fallback_answers_an_error_with_the_expired_value() {
    // A zero lifespan: every stored value is expired at once, so every call
    // runs the body, and a failing body falls back to the last good value.
    assert_eq!(fetch(1), Ok(1000));
    assert_eq!(fetch(1), Ok(1001));
    FETCH_FAILS.store(true, Ordering::SeqCst);
    assert_eq!(fetch(1), Ok(1001));
    assert_eq!(fetch(1), Ok(1001), "the old value was stored again");
    assert_eq!(
        fetch(2),
        Err("offline".into()),
        "no old value to fall back to"
    );
    FETCH_FAILS.store(false, Ordering::SeqCst);
    assert_eq!(fetch(1), Ok(1005));
}

// --- `#[once(time = 60, sync_writes = true)] fn load_config() -> String` -----------------------

static LOAD_CONFIG: ::memoed::once_cell::sync::Lazy<
    std::sync::RwLock<Option<(::memoed::web_time::Instant, String)>>,
> = ::memoed::once_cell::sync::Lazy::new(|| std::sync::RwLock::new(None));
static LOAD_CONFIG_RUNS: AtomicUsize = AtomicUsize::new(0);

fn load_config() -> String {
    let now = ::memoed::web_time::Instant::now();
    {
        let memoed = LOAD_CONFIG.read().unwrap();
        if let Some(result) = &*memoed {
            let (created_sec, result) = result;
            if now.duration_since(*created_sec).as_secs() < 60u64 {
                return result.clone();
            }
        }
    }
    fn inner() -> String {
        LOAD_CONFIG_RUNS.fetch_add(1, Ordering::SeqCst);
        "port = 80".to_string()
    }
    let mut memoed = LOAD_CONFIG.write().unwrap();
    if let Some(result) = &*memoed {
        let (created_sec, result) = result;
        if now.duration_since(*created_sec).as_secs() < 60u64 {
            return result.clone();
        }
    }
    let result = inner();
    *memoed = Some((now, result.clone()));
    result
}

#[test]
fn once_static_with_expiry_computes_once_under_many_threads() {
    let threads: Vec<_> = (0..16).map(|_| std::thread::spawn(load_config)).collect();
    for thread in threads {
        assert_eq!(thread.join().unwrap(), "port = 80");
    }
    assert_eq!(LOAD_CONFIG_RUNS.load(Ordering::SeqCst), 1);
}

// --- `#[memoed(size = 10, time = 60, time_refresh = true, sync_writes = true)] async fn`

static SLOW_SQUARE: ::memoed::once_cell::sync::Lazy<
    ::memoed::async_sync::Mutex<memoed::TimedSizedCache<(u64), u64>>,
> = ::memoed::once_cell::sync::Lazy::new(|| {
    ::memoed::async_sync::Mutex::new(memoed::TimedSizedCache::with_size_and_lifespan_and_refresh(
        10usize, 60u64, true,
    ))
});
static SLOW_SQUARE_RUNS: AtomicUsize = AtomicUsize::new(0);

async fn slow_square_no_cache(n: u64) -> u64 {
    SLOW_SQUARE_RUNS.fetch_add(1, Ordering::SeqCst);
    tokio::task::yield_now().await;
    n * n
}

async fn slow_square(n: u64) -> u64 {
    use memoed::CloneMemoed;
    use memoed::Memoed;
    let key = (n.clone());
    let mut cache = SLOW_SQUARE.lock().await;
    if let Some(result) = cache.cache_get(&key) {
        return result.to_owned();
    }
    let result = slow_square_no_cache(n).await;
    cache.cache_set(key, result.clone());
    result
}

#[tokio::test(flavor = "multi_thread", worker_threads = 4)]
async fn async_mutex_static_serialises_writers_across_tasks() {
    let tasks: Vec<_> = (0..64u64)
        .map(|i| tokio::spawn(slow_square(i % 8)))
        .collect();
    for (i, task) in tasks.into_iter().enumerate() {
        let n = i as u64 % 8;
        assert_eq!(task.await.unwrap(), n * n);
    }
    // The lock is held across the body, so each key ran exactly once.
    assert_eq!(SLOW_SQUARE_RUNS.load(Ordering::SeqCst), 8);
}

// --- `#[once(option = true)] async fn` -------------------------------------

static CURRENT_LEADER: ::memoed::once_cell::sync::Lazy<
    ::memoed::async_sync::RwLock<Option<String>>,
> = ::memoed::once_cell::sync::Lazy::new(|| ::memoed::async_sync::RwLock::new(None));
static LEADER_RUNS: AtomicUsize = AtomicUsize::new(0);

async fn current_leader() -> Option<String> {
    {
        let memoed = CURRENT_LEADER.read().await;
        if let Some(result) = &*memoed {
            return Some(result.clone());
        }
    }
    async fn inner() -> Option<String> {
        let run = LEADER_RUNS.fetch_add(1, Ordering::SeqCst);
        tokio::task::yield_now().await;
        (run > 0).then(|| "node-2".to_string())
    }
    let result = inner().await;
    let mut memoed = CURRENT_LEADER.write().await;
    if let Some(result) = &result {
        *memoed = Some(result.clone());
    }
    result
}

#[tokio::test(flavor = "multi_thread", worker_threads = 4)]
async fn async_rwlock_static_keeps_only_some_values() {
    assert_eq!(current_leader().await, None);
    assert_eq!(current_leader().await.as_deref(), Some("node-2"));
    let tasks: Vec<_> = (0..32).map(|_| tokio::spawn(current_leader())).collect();
    for task in tasks {
        assert_eq!(task.await.unwrap().as_deref(), Some("node-2"));
    }
    assert_eq!(LEADER_RUNS.load(Ordering::SeqCst), 2);
}

// --- the `io_memoed` store static: an async once-cell -----------------------

static SHARED_STORE: ::memoed::async_sync::OnceCell<
    std::sync::Mutex<memoed::UnboundCache<u32, u32>>,
> = ::memoed::async_sync::OnceCell::const_new();
static SHARED_STORE_INITS: AtomicUsize = AtomicUsize::new(0);

async fn shared_store() -> &'static std::sync::Mutex<memoed::UnboundCache<u32, u32>> {
    SHARED_STORE
        .get_or_init(|| async {
            SHARED_STORE_INITS.fetch_add(1, Ordering::SeqCst);
            tokio::task::yield_now().await;
            std::sync::Mutex::new(memoed::UnboundCache::new())
        })
        .await
}

#[tokio::test(flavor = "multi_thread", worker_threads = 4)]
async fn const_once_cell_initialises_once_for_many_tasks() {
    use memoed::Memoed;
    let tasks: Vec<_> = (0..32u32)
        .map(|i| {
            tokio::spawn(async move {
                let store = shared_store().await;
                store.lock().unwrap().cache_set(i, i * 2);
            })
        })
        .collect();
    for task in tasks {
        task.await.unwrap();
    }
    assert_eq!(SHARED_STORE_INITS.load(Ordering::SeqCst), 1);
    let mut store = shared_store().await.lock().unwrap();
    assert_eq!(store.cache_size(), 32);
    assert_eq!(store.cache_get(&31), Some(&62));
}

#[test]
fn stores_can_live_in_statics_shared_across_threads() {
    fn shareable<T: Send + Sync + 'static>() {}
    shareable::<memoed::UnboundCache<String, Vec<u8>>>();
    shareable::<memoed::SizedCache<String, Vec<u8>>>();
    shareable::<memoed::TimedCache<String, Vec<u8>>>();
    shareable::<memoed::TimedSizedCache<String, Vec<u8>>>();
    shareable::<memoed::Return<Arc<str>>>();
    let _: HashSet<memoed::Return<u8>> = [memoed::Return::new(1)].into_iter().collect();
}

#[test]
fn priming_recomputes_and_replaces() {
    use memoed::Memoed;
    let before = FIB_RUNS.load(Ordering::SeqCst);
    assert_eq!(fib_prime_cache(1), 1);
    assert_eq!(fib_prime_cache(1), 1);
    assert!(FIB_RUNS.load(Ordering::SeqCst) >= before + 2);
    assert_eq!(FIB.lock().unwrap().cache_get(&1), Some(&1));
}
