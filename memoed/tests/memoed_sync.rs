//! `#[memoed]` on synchronous functions: generated code compiled and run.

use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Barrier;

use memoed::proc_macro::memoed;
use memoed::{Memoed, Return};

static SQUARE_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed]
fn square(n: u64) -> u64 {
    SQUARE_CALLS.fetch_add(1, Ordering::SeqCst);
    n * n
}

#[test]
fn a_hit_answers_from_the_store_and_a_miss_computes() {
    assert_eq!(square(3), 9);
    assert_eq!(square(3), 9);
    assert_eq!(square(4), 16);
    assert_eq!(SQUARE_CALLS.load(Ordering::SeqCst), 2);
    let store = SQUARE.lock().unwrap();
    assert_eq!(store.cache_hits(), Some(1));
    assert_eq!(store.cache_misses(), Some(2));
}

static LOOKUP_CALLS: AtomicUsize = AtomicUsize::new(0);

/// The stored value is a clone: changing what a call returned does not change
/// what the store answers next time.
#[memoed]
fn words(n: usize) -> Vec<String> {
    LOOKUP_CALLS.fetch_add(1, Ordering::SeqCst);
    vec!["word".to_string(); n]
}

#[test]
fn hits_return_clones_of_the_stored_value() {
    let mut first = words(2);
    first.push("changed".into());
    assert_eq!(words(2), vec!["word".to_string(); 2]);
    assert_eq!(LOOKUP_CALLS.load(Ordering::SeqCst), 1);
}

static SIZED_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(size = 2)]
fn sized(n: u32) -> u32 {
    SIZED_CALLS.fetch_add(1, Ordering::SeqCst);
    n + 1
}

#[test]
fn size_evicts_the_least_recently_used() {
    sized(1);
    sized(2);
    sized(1); // hit: 2 is now the least recently used
    sized(3); // evicts 2
    assert_eq!(SIZED_CALLS.load(Ordering::SeqCst), 3);
    sized(1); // still stored
    assert_eq!(SIZED_CALLS.load(Ordering::SeqCst), 3);
    sized(2); // recomputed
    assert_eq!(SIZED_CALLS.load(Ordering::SeqCst), 4);
    assert_eq!(SIZED.lock().unwrap().cache_capacity(), Some(2));
}

static TIMED_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(time = 1)]
fn timed(n: u32) -> u32 {
    TIMED_CALLS.fetch_add(1, Ordering::SeqCst);
    n
}

#[test]
fn time_expires_entries() {
    timed(1);
    timed(1);
    assert_eq!(TIMED_CALLS.load(Ordering::SeqCst), 1);
    std::thread::sleep(std::time::Duration::from_millis(1100));
    timed(1);
    assert_eq!(TIMED_CALLS.load(Ordering::SeqCst), 2);
    assert_eq!(TIMED.lock().unwrap().cache_lifespan(), Some(1));
}

static FALLIBLE_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(result)]
fn fallible(n: i32) -> Result<i32, String> {
    FALLIBLE_CALLS.fetch_add(1, Ordering::SeqCst);
    if n < 0 {
        Err(format!("{n} is negative"))
    } else {
        Ok(n * 2)
    }
}

#[test]
fn result_stores_only_ok_values() {
    assert_eq!(fallible(5), Ok(10));
    assert_eq!(fallible(5), Ok(10));
    assert_eq!(fallible(-1), Err("-1 is negative".into()));
    assert_eq!(fallible(-1), Err("-1 is negative".into()));
    assert_eq!(FALLIBLE_CALLS.load(Ordering::SeqCst), 3);
    assert_eq!(FALLIBLE.lock().unwrap().cache_size(), 1);
}

static OPTIONAL_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(option)]
fn optional(n: u32) -> Option<String> {
    OPTIONAL_CALLS.fetch_add(1, Ordering::SeqCst);
    (n % 2 == 0).then(|| n.to_string())
}

#[test]
fn option_stores_only_some_values() {
    assert_eq!(optional(2), Some("2".into()));
    assert_eq!(optional(2), Some("2".into()));
    assert_eq!(optional(3), None);
    assert_eq!(optional(3), None);
    assert_eq!(OPTIONAL_CALLS.load(Ordering::SeqCst), 3);
}

#[memoed(with_memoed_flag)]
fn flagged(n: u32) -> Return<u32> {
    Return::new(n)
}

#[memoed(result, with_memoed_flag)]
fn flagged_result(n: u32) -> Result<Return<u32>, String> {
    if n == 0 {
        Err("zero".into())
    } else {
        Ok(Return::new(n))
    }
}

#[memoed(option, with_memoed_flag)]
fn flagged_option(n: u32) -> Option<Return<u32>> {
    (n != 0).then(|| Return::new(n))
}

#[test]
fn the_flag_is_set_exactly_on_hits() {
    let first = flagged(7);
    assert!(!first.was_memoed);
    let second = flagged(7);
    assert!(second.was_memoed);
    assert_eq!(*second, 7);
    // The store keeps what the body returned, flag unset.
    assert!(!FLAGGED.lock().unwrap().cache_get(&(7)).unwrap().was_memoed);

    assert!(!flagged_result(1).unwrap().was_memoed);
    assert!(flagged_result(1).unwrap().was_memoed);
    assert!(flagged_result(0).is_err());

    assert!(!flagged_option(1).unwrap().was_memoed);
    assert!(flagged_option(1).unwrap().was_memoed);
    assert!(flagged_option(0).is_none());
}

static SLOW_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(sync_writes)]
fn slow(n: u32) -> u32 {
    SLOW_CALLS.fetch_add(1, Ordering::SeqCst);
    std::thread::sleep(std::time::Duration::from_millis(50));
    n
}

#[test]
fn sync_writes_runs_the_body_once_under_concurrent_calls() {
    let barrier = Barrier::new(16);
    std::thread::scope(|scope| {
        for _ in 0..16 {
            scope.spawn(|| {
                barrier.wait();
                assert_eq!(slow(1), 1);
            });
        }
    });
    assert_eq!(SLOW_CALLS.load(Ordering::SeqCst), 1);
}

static FRAGILE_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(sync_writes)]
fn fragile(n: u32) -> u32 {
    FRAGILE_CALLS.fetch_add(1, Ordering::SeqCst);
    if n == 0 {
        panic!("the body failed");
    }
    n * 3
}

#[test]
fn a_panicking_body_under_sync_writes_does_not_break_later_calls() {
    assert!(std::thread::spawn(|| fragile(0)).join().is_err());
    assert!(FRAGILE.is_poisoned());
    assert_eq!(fragile(2), 6);
    assert_eq!(fragile(2), 6);
    assert_eq!(fragile_prime_cache(3), 9);
    assert_eq!(FRAGILE_CALLS.load(Ordering::SeqCst), 3);
    assert_eq!(
        FRAGILE
            .lock()
            .unwrap_or_else(|e| e.into_inner())
            .cache_size(),
        2
    );
}

static FLAKY_FAIL: std::sync::atomic::AtomicBool = std::sync::atomic::AtomicBool::new(false);
static FLAKY_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(result, time = 1, result_fallback)]
fn flaky(n: u32) -> Result<u32, String> {
    FLAKY_CALLS.fetch_add(1, Ordering::SeqCst);
    if FLAKY_FAIL.load(Ordering::SeqCst) {
        Err("down".into())
    } else {
        Ok(n * 10)
    }
}

#[test]
fn result_fallback_answers_an_error_with_the_expired_value() {
    assert_eq!(flaky(1), Ok(10));
    FLAKY_FAIL.store(true, Ordering::SeqCst);
    assert_eq!(flaky(1), Ok(10)); // fresh hit
    assert_eq!(FLAKY_CALLS.load(Ordering::SeqCst), 1);
    std::thread::sleep(std::time::Duration::from_millis(1100));
    assert_eq!(flaky(1), Ok(10)); // expired: the body fails, the old value answers
    assert_eq!(FLAKY_CALLS.load(Ordering::SeqCst), 2);
    assert_eq!(flaky(2), Err("down".into())); // nothing to fall back on
}

static PRIMED_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed]
fn primed(n: u32) -> u32 {
    PRIMED_CALLS.fetch_add(1, Ordering::SeqCst) as u32 + n
}

#[test]
fn the_priming_function_always_recomputes_and_stores() {
    assert_eq!(primed(100), 100);
    assert_eq!(primed_prime_cache(100), 101);
    assert_eq!(primed_prime_cache(100), 102);
    assert_eq!(primed(100), 102);
    assert_eq!(PRIMED_CALLS.load(Ordering::SeqCst), 3);
}

#[memoed(
    key = "String",
    convert = r#"{ format!("{item}") }"#,
    name = "DESCRIPTIONS"
)]
fn describe<T>(item: T) -> String
where
    T: std::fmt::Display,
{
    format!("<{item}>")
}

#[test]
fn generics_with_a_custom_key_and_name() {
    assert_eq!(describe(5), "<5>");
    assert_eq!(describe("5"), "<5>");
    assert_eq!(DESCRIPTIONS.lock().unwrap().cache_size(), 1);
}

#[memoed(
    ty = "memoed::SizedCache<u32, u32>",
    create = "{ memoed::SizedCache::with_size(1) }",
    convert = "{ a + b }"
)]
fn add(mut a: u32, b: u32) -> u32 {
    a += b;
    a
}

#[test]
fn a_store_of_your_own_with_mut_parameters() {
    assert_eq!(add(1, 2), 3);
    assert_eq!(add(2, 1), 3);
    assert_eq!(ADD.lock().unwrap().cache_hits(), Some(1));
}

mod visibility {
    use memoed::proc_macro::memoed;

    /// Doubles its argument.
    #[memoed]
    pub(crate) fn double(n: u32) -> u32 {
        n * 2
    }
}

#[test]
fn visibility_reaches_every_generated_item() {
    assert_eq!(visibility::double(2), 4);
    assert_eq!(visibility::double_prime_cache(3), 6);
    assert_eq!(visibility::double_no_cache(4), 8);
    assert_eq!(visibility::DOUBLE.lock().unwrap().cache_size(), 2);
}

#[memoed]
fn no_arguments() -> u32 {
    42
}

#[memoed]
fn no_return_value(_n: u32) {}

#[test]
fn functions_without_parameters_or_return_type() {
    assert_eq!(no_arguments(), 42);
    assert_eq!(no_arguments(), 42);
    no_return_value(1);
    assert_eq!(NO_RETURN_VALUE.lock().unwrap().cache_size(), 1);
}

#[memoed(size = 100)]
fn fib(n: u64) -> u64 {
    if n < 2 {
        n
    } else {
        fib(n - 1) + fib(n - 2)
    }
}

#[test]
fn priming_a_recursive_function_does_not_deadlock() {
    // The body calls the memoized function, which takes the store's lock.
    assert_eq!(fib_prime_cache(30), 832_040);
    assert_eq!(fib(30), 832_040);
    assert_eq!(FIB.lock().unwrap().cache_size(), 31);
}
