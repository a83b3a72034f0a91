//! `#[memoed(sync_writes = "per_key")]`: a missing key is computed by one
//! caller while the callers of that key wait for its value, and callers of
//! other keys go on.

use std::panic::{catch_unwind, AssertUnwindSafe};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::time::{Duration, Instant};

use memoed::proc_macro::memoed;
use memoed::Memoed;

static SLOW_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(sync_writes = "per_key")]
fn slow(n: u32) -> u32 {
    SLOW_CALLS.fetch_add(1, Ordering::SeqCst);
    std::thread::sleep(Duration::from_millis(300));
    n * 10
}

#[test]
fn each_key_is_computed_once_while_the_other_keys_go_on() {
    let began = Instant::now();
    std::thread::scope(|scope| {
        for i in 0..16 {
            scope.spawn(move || assert_eq!(slow(i % 4), (i % 4) * 10));
        }
    });
    assert_eq!(SLOW_CALLS.load(Ordering::SeqCst), 4);
    // The four keys are computed side by side: one lock for the store would
    // take 1.2 s. The bound is generous, for a loaded machine.
    assert!(
        began.elapsed() < Duration::from_millis(1100),
        "{:?}",
        began.elapsed()
    );
    // A waiter missed, then found the leader's value.
    let store = SLOW.lock().unwrap();
    assert_eq!(store.cache_size(), 4);
    assert_eq!(
        store.cache_hits().unwrap() + 4,
        store.cache_misses().unwrap()
    );
}

static FAILING_CALLS: AtomicUsize = AtomicUsize::new(0);

/// The first computation of each key panics, the second returns `Err`, the
/// third succeeds.
#[memoed(sync_writes = "per_key", result = true, shards = 4)]
fn flaky(n: u32) -> Result<u32, String> {
    let call = FAILING_CALLS.fetch_add(1, Ordering::SeqCst);
    std::thread::sleep(Duration::from_millis(100));
    match call {
        0 => panic!("first computation of {n} fails"),
        1 => Err("second computation fails".to_string()),
        _ => Ok(n + 1),
    }
}

#[test]
fn a_leader_that_panics_or_fails_hands_over_and_no_waiter_hangs() {
    let results: Vec<_> = std::thread::scope(|scope| {
        let callers: Vec<_> = (0..8)
            .map(|_| scope.spawn(|| catch_unwind(|| flaky(7)).map_err(|_| "panicked")))
            .collect();
        callers
            .into_iter()
            .map(|caller| caller.join().unwrap())
            .collect()
    });
    let panicked = results.iter().filter(|r| r.is_err()).count();
    let failed = results.iter().filter(|r| matches!(r, Ok(Err(_)))).count();
    let succeeded = results.iter().filter(|r| matches!(r, Ok(Ok(8)))).count();
    assert_eq!((panicked, failed, succeeded), (1, 1, 6), "{results:?}");
    // One computation each: the waiters took the value of the third.
    assert_eq!(FAILING_CALLS.load(Ordering::SeqCst), 3);
    assert_eq!(FLAKY.cache_get(&7), Some(8));
}

static SELFISH_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(sync_writes = "per_key")]
fn selfish(n: u64) -> u64 {
    if SELFISH_CALLS.fetch_add(1, Ordering::SeqCst) == 0 {
        return selfish(n);
    }
    n
}

#[test]
fn a_call_for_its_own_key_from_inside_its_computation_panics_naming_the_function() {
    let payload = catch_unwind(|| selfish(3)).unwrap_err();
    let message = payload.downcast_ref::<String>().unwrap();
    assert!(message.contains("`selfish`"), "{message}");
    assert!(message.contains("wait for itself"), "{message}");
    // The flight ended with the panic: the key can be computed again.
    assert_eq!(selfish(3), 3);
}

static FIB_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(sync_writes = "per_key", size = 200)]
fn fib(n: u64) -> u64 {
    FIB_CALLS.fetch_add(1, Ordering::SeqCst);
    if n < 2 {
        n
    } else {
        fib(n - 1) + fib(n - 2)
    }
}

#[memoed(sync_writes = "per_key", shards = 8)]
fn fib_sharded(n: u64) -> u64 {
    if n < 2 {
        n
    } else {
        fib_sharded(n - 1) + fib_sharded(n - 2)
    }
}

#[test]
fn recursion_over_other_keys_works() {
    std::thread::scope(|scope| {
        for _ in 0..4 {
            scope.spawn(|| {
                assert_eq!(fib(90), 2_880_067_194_370_816_120);
                assert_eq!(fib_sharded(90), 2_880_067_194_370_816_120);
            });
        }
    });
    // Four threads, each key computed once.
    assert_eq!(FIB_CALLS.load(Ordering::SeqCst), 91);
}

static BY_NAME_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(
    sync_writes = "per_key",
    key = "String",
    convert = r#"{ name.to_lowercase() }"#
)]
fn by_name(name: &str) -> usize {
    BY_NAME_CALLS.fetch_add(1, Ordering::SeqCst);
    std::thread::sleep(Duration::from_millis(100));
    name.len()
}

#[test]
fn a_key_built_by_convert_is_computed_once() {
    std::thread::scope(|scope| {
        for name in ["Ada", "ADA", "ada", "aDa"] {
            scope.spawn(move || assert_eq!(by_name(name), 3));
        }
    });
    assert_eq!(BY_NAME_CALLS.load(Ordering::SeqCst), 1);
}

static ASYNC_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(sync_writes = "per_key")]
async fn load(n: u32) -> u32 {
    ASYNC_CALLS.fetch_add(1, Ordering::SeqCst);
    tokio::time::sleep(Duration::from_millis(200)).await;
    n * 2
}

#[tokio::test(flavor = "multi_thread", worker_threads = 4)]
async fn an_async_key_is_computed_once_and_a_dropped_leader_hands_over() {
    let tasks: Vec<_> = (0..12).map(|i| tokio::spawn(load(i % 3))).collect();
    for (i, task) in tasks.into_iter().enumerate() {
        assert_eq!(task.await.unwrap(), (i as u32 % 3) * 2);
    }
    assert_eq!(ASYNC_CALLS.load(Ordering::SeqCst), 3);

    // A leader whose future is dropped mid-computation: the waiter takes over.
    let leader = tokio::spawn(load(50));
    tokio::time::sleep(Duration::from_millis(50)).await;
    let waiter = tokio::spawn(load(50));
    tokio::time::sleep(Duration::from_millis(50)).await;
    leader.abort();
    let taken_over = tokio::time::timeout(Duration::from_secs(5), waiter).await;
    assert_eq!(taken_over.expect("the waiter hangs").unwrap(), 100);
    assert_eq!(ASYNC_CALLS.load(Ordering::SeqCst), 5);
}

static ASYNC_SELFISH_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(sync_writes = "per_key", shards = 2)]
async fn selfish_async(n: u64) -> u64 {
    if ASYNC_SELFISH_CALLS.fetch_add(1, Ordering::SeqCst) == 0 {
        return Box::pin(selfish_async(n)).await;
    }
    n
}

#[tokio::test]
async fn an_async_call_for_its_own_key_from_inside_its_computation_panics() {
    let payload = AssertUnwindSafe(tokio::spawn(selfish_async(4)))
        .await
        .unwrap_err()
        .into_panic();
    let message = payload.downcast_ref::<String>().unwrap();
    assert!(message.contains("`selfish_async`"), "{message}");
    assert_eq!(selfish_async(4).await, 4);
}

static STORM_RUNS: [AtomicUsize; 2000] = [const { AtomicUsize::new(0) }; 2000];

#[memoed(sync_writes = "per_key", shards = 8)]
fn storm(n: usize) -> usize {
    STORM_RUNS[n].fetch_add(1, Ordering::SeqCst);
    std::hint::black_box(n * 7)
}

#[test]
fn under_a_storm_of_short_misses_every_key_is_computed_exactly_once() {
    // Each thread walks all keys from its own offset, so that the keys'
    // flights start and end all the time while others look keys up.
    std::thread::scope(|scope| {
        for thread in 0..16 {
            scope.spawn(move || {
                for i in 0..2000 {
                    let n = (thread * 131 + i) % 2000;
                    assert_eq!(storm(n), n * 7);
                }
            });
        }
    });
    for (n, runs) in STORM_RUNS.iter().enumerate() {
        assert_eq!(runs.load(Ordering::SeqCst), 1, "key {n}");
    }
}
