//! The off switch, which is process-wide: one test in this binary drives it,
//! and runs the binary again as a child to see `MEMOED_DISABLE=1` at work.

use std::process::Command;
use std::sync::atomic::{AtomicU32, Ordering};

use memoed::proc_macro::{io_memoed, memoed, once};
use memoed::Memoed;

static RUNS: AtomicU32 = AtomicU32::new(0);

fn run() -> u32 {
    RUNS.fetch_add(1, Ordering::SeqCst) + 1
}

#[memoed(size = 10)]
fn plain(n: u32) -> u32 {
    run();
    n
}

/// Turns memoization off while it runs.
#[memoed]
fn turns_off(n: u32) -> u32 {
    run();
    memoed::disable();
    n
}

#[once]
fn single() -> u32 {
    run();
    1
}

#[derive(Default)]
struct MapStore(std::sync::Mutex<std::collections::HashMap<u32, u32>>);

impl memoed::IOMemoed<u32, u32> for MapStore {
    type Error = std::convert::Infallible;
    fn cache_get(&self, key: &u32) -> Result<Option<u32>, Self::Error> {
        Ok(self.0.lock().unwrap().get(key).copied())
    }
    fn cache_set(&self, key: u32, value: u32) -> Result<Option<u32>, Self::Error> {
        Ok(self.0.lock().unwrap().insert(key, value))
    }
    fn cache_remove(&self, key: &u32) -> Result<Option<u32>, Self::Error> {
        Ok(self.0.lock().unwrap().remove(key))
    }
    fn cache_clear(&self) -> Result<(), Self::Error> {
        self.0.lock().unwrap().clear();
        Ok(())
    }
}

#[io_memoed(
    map_error = r##"|e: std::convert::Infallible| -> String { match e {} }"##,
    ty = "MapStore",
    create = r##"{ MapStore::default() }"##
)]
fn shared(n: u32) -> Result<u32, String> {
    run();
    Ok(n)
}

/// Calls each function twice with one argument and returns how many body
/// runs that took.
fn runs_of_two_calls_each() -> [u32; 3] {
    let mut runs = [0; 3];
    let calls: [&dyn Fn(); 3] = [
        &|| assert_eq!(plain(5), 5),
        &|| assert_eq!(single(), 1),
        &|| assert_eq!(shared(5), Ok(5)),
    ];
    for (count, call) in runs.iter_mut().zip(calls) {
        let before = RUNS.load(Ordering::SeqCst);
        call();
        call();
        *count = RUNS.load(Ordering::SeqCst) - before;
    }
    runs
}

#[test]
fn the_switch_turns_every_memoized_function_into_its_body() {
    if std::env::var_os("MEMOED_SWITCH_CHILD").is_some() {
        // Run by the parent with MEMOED_DISABLE=1: nothing is stored.
        assert!(memoed::is_disabled());
        assert_eq!(runs_of_two_calls_each(), [2, 2, 2]);
        assert_eq!(PLAIN.lock().unwrap().cache_size(), 0);
        return;
    }
    assert_eq!(runs_of_two_calls_each(), [1, 1, 1]);

    memoed::disable();
    // A `#[memoed]` store is emptied, and nothing is stored while off.
    assert_eq!(PLAIN.lock().unwrap().cache_size(), 0);
    assert_eq!(runs_of_two_calls_each(), [2, 2, 2]);
    // Priming stores nothing either, and no load is counted.
    let before = PLAIN.lock().unwrap().cache_figures();
    assert_eq!(plain_prime_cache(6), 6);
    assert_eq!(plain(6), 6);
    let after = PLAIN.lock().unwrap().cache_figures();
    assert_eq!((after.hits, after.loads), (before.hits, before.loads));
    assert_eq!(PLAIN.lock().unwrap().cache_size(), 0);
    memoed::enable();
    // The other stores kept what they held; the emptied one fills again.
    assert_eq!(runs_of_two_calls_each(), [1, 0, 0]);
    assert_eq!(PLAIN.lock().unwrap().cache_size(), 1);

    // Turned off while a body runs, the store keeps nothing of that run,
    // primed or not: a call while off would otherwise hit it.
    for prime in [true, false] {
        let before = RUNS.load(Ordering::SeqCst);
        if prime {
            turns_off_prime_cache(3);
        } else {
            turns_off(3);
        }
        assert_eq!(TURNS_OFF.lock().unwrap().cache_size(), 0, "primed: {prime}");
        turns_off(3);
        assert_eq!(RUNS.load(Ordering::SeqCst) - before, 2, "primed: {prime}");
        memoed::enable();
    }

    for (value, disabled) in [("1", true), ("0", false)] {
        let child = Command::new(std::env::current_exe().unwrap())
            .args([
                "--exact",
                "the_switch_turns_every_memoized_function_into_its_body",
            ])
            .env("MEMOED_SWITCH_CHILD", "1")
            .env(memoed::DISABLE_VAR, value)
            .output()
            .expect("the test binary runs again");
        assert_eq!(
            child.status.success(),
            disabled,
            "MEMOED_DISABLE={value}: {child:?}"
        );
    }
}
