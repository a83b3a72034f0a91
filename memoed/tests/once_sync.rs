//! `#[once]` on synchronous functions: generated code compiled and run.

use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::{mpsc, Barrier};
use std::time::Duration;

use memoed::proc_macro::once;
use memoed::Return;

static ANSWER_CALLS: AtomicUsize = AtomicUsize::new(0);

#[once]
fn answer(question: &str) -> String {
    ANSWER_CALLS.fetch_add(1, Ordering::SeqCst);
    format!("the answer to {question}")
}

#[test]
fn the_value_is_computed_once_whatever_the_arguments() {
    assert_eq!(answer("life"), "the answer to life");
    assert_eq!(answer("everything"), "the answer to life");
    assert_eq!(ANSWER_CALLS.load(Ordering::SeqCst), 1);
    assert_eq!(
        ANSWER.read().unwrap().as_deref(),
        Some("the answer to life")
    );
}

static TICK_CALLS: AtomicUsize = AtomicUsize::new(0);

#[once(time = 1)]
fn tick() -> usize {
    TICK_CALLS.fetch_add(1, Ordering::SeqCst) + 1
}

#[test]
fn time_recomputes_after_expiry_and_not_before() {
    assert_eq!(tick(), 1);
    assert_eq!(tick(), 1);
    std::thread::sleep(Duration::from_millis(1100));
    assert_eq!(tick(), 2);
    assert_eq!(tick(), 2);
    assert_eq!(TICK_CALLS.load(Ordering::SeqCst), 2);
}

static ALWAYS_CALLS: AtomicUsize = AtomicUsize::new(0);

#[once(time = 0)]
fn always() -> usize {
    ALWAYS_CALLS.fetch_add(1, Ordering::SeqCst) + 1
}

#[test]
fn time_zero_never_hands_back_a_kept_value() {
    assert_eq!(always(), 1);
    assert_eq!(always(), 2);
}

static PARSE_CALLS: AtomicUsize = AtomicUsize::new(0);

#[once(result = true)]
fn parse(text: &str) -> Result<u32, String> {
    PARSE_CALLS.fetch_add(1, Ordering::SeqCst);
    text.parse().map_err(|_| format!("not a number: {text}"))
}

#[test]
fn result_keeps_only_ok() {
    assert_eq!(parse("x"), Err("not a number: x".to_string()));
    assert_eq!(parse("y"), Err("not a number: y".to_string()));
    assert_eq!(parse("7"), Ok(7));
    assert_eq!(parse("x"), Ok(7));
    assert_eq!(PARSE_CALLS.load(Ordering::SeqCst), 3);
}

static FIND_CALLS: AtomicUsize = AtomicUsize::new(0);

#[once(option = true)]
fn find(items: Vec<u32>) -> Option<u32> {
    FIND_CALLS.fetch_add(1, Ordering::SeqCst);
    items.first().copied()
}

#[test]
fn option_keeps_only_some() {
    assert_eq!(find(vec![]), None);
    assert_eq!(find(vec![5, 6]), Some(5));
    assert_eq!(find(vec![]), Some(5));
    assert_eq!(FIND_CALLS.load(Ordering::SeqCst), 2);
}

#[once(with_memoed_flag = true)]
fn flagged() -> Return<u32> {
    Return::new(3)
}

#[once(with_memoed_flag = true, result = true)]
fn flagged_result(fail: bool) -> Result<Return<u32>, ()> {
    if fail {
        Err(())
    } else {
        Ok(Return::new(4))
    }
}

#[once(with_memoed_flag = true, option = true, time = 60)]
fn flagged_option(none: bool) -> Option<Return<u32>> {
    (!none).then(|| Return::new(5))
}

#[test]
fn the_flag_is_true_exactly_on_kept_values() {
    let first = flagged();
    assert!(!first.was_memoed);
    let second = flagged();
    assert!(second.was_memoed);
    assert_eq!(*second, 3);

    assert_eq!(flagged_result(true), Err(()));
    assert!(!flagged_result(false).unwrap().was_memoed);
    assert!(flagged_result(true).unwrap().was_memoed);

    assert!(flagged_option(true).is_none());
    assert!(!flagged_option(false).unwrap().was_memoed);
    let kept = flagged_option(true).unwrap();
    assert!(kept.was_memoed);
    assert_eq!(kept.value, 5);
}

static SLOW_CALLS: AtomicUsize = AtomicUsize::new(0);

#[once(sync_writes = true)]
fn slow() -> usize {
    SLOW_CALLS.fetch_add(1, Ordering::SeqCst);
    std::thread::sleep(Duration::from_millis(50));
    7
}

#[test]
fn sync_writes_runs_the_body_once_under_many_threads() {
    let barrier = Barrier::new(16);
    std::thread::scope(|scope| {
        let handles: Vec<_> = (0..16)
            .map(|_| {
                scope.spawn(|| {
                    barrier.wait();
                    slow()
                })
            })
            .collect();
        for h in handles {
            assert_eq!(h.join().unwrap(), 7);
        }
    });
    assert_eq!(SLOW_CALLS.load(Ordering::SeqCst), 1);
}

static VERSION_CALLS: AtomicUsize = AtomicUsize::new(0);

#[once]
fn version() -> usize {
    VERSION_CALLS.fetch_add(1, Ordering::SeqCst) + 1
}

#[test]
fn priming_always_recomputes_and_replaces_the_kept_value() {
    assert_eq!(version(), 1);
    assert_eq!(version(), 1);
    assert_eq!(version_prime_cache(), 2);
    assert_eq!(version(), 2);
    assert_eq!(version_prime_cache(), 3);
    assert_eq!(version(), 3);
}

/// A body that calls the memoized function itself: priming must not hold
/// the write lock while it runs, or the inner call waits for ever.
#[once]
fn depth(n: u32) -> u32 {
    if n == 0 {
        0
    } else {
        depth(n - 1) + 1
    }
}

#[test]
fn priming_does_not_hold_the_lock_while_the_body_runs() {
    let (sender, receiver) = mpsc::channel();
    std::thread::spawn(move || sender.send(depth_prime_cache(3)).unwrap());
    // The inner calls keep 0, 1 and 2 on their way back up; the priming
    // call then keeps its own 3.
    let primed = receiver
        .recv_timeout(Duration::from_secs(20))
        .expect("priming deadlocked on its own lock");
    assert_eq!(primed, 3);
    assert_eq!(depth(9), 3);
}

static FRAGILE_CALLS: AtomicUsize = AtomicUsize::new(0);

#[once(sync_writes = true)]
fn fragile(fail: bool) -> u32 {
    FRAGILE_CALLS.fetch_add(1, Ordering::SeqCst);
    if fail {
        panic!("the body failed");
    }
    11
}

#[test]
fn a_panicking_body_does_not_break_later_calls() {
    let panicked = std::thread::spawn(|| fragile(true)).join();
    assert!(panicked.is_err());
    assert!(FRAGILE.is_poisoned());
    assert_eq!(fragile(false), 11);
    assert_eq!(fragile(true), 11);
    assert_eq!(fragile_prime_cache(false), 11);
    assert_eq!(FRAGILE_CALLS.load(Ordering::SeqCst), 3);
}
