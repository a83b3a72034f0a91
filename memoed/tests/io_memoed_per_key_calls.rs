//! `#[io_memoed(sync_writes = "per_key")]` within one process, on a store
//! that records its calls: what a hit and a miss cost, a failing or
//! panicking body handing the key over, a value stored by another holder
//! of the lease, and threads sharing one cold key. The store logs each run
//! of the body reported to it, beside its calls.

use std::collections::HashMap;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::time::Duration;

use memoed::proc_macro::io_memoed;
use memoed::{IOLease, IOMemoed, LeaseTicket, Load, LoadOutcome};

/// Values and leases in memory, and every call made, in order.
#[derive(Default)]
struct Recording {
    values: Mutex<HashMap<u64, u64>>,
    /// Key to holder's token.
    leases: Mutex<HashMap<Vec<u8>, String>>,
    calls: Mutex<Vec<&'static str>>,
}

impl Recording {
    fn record(&self, call: &'static str) {
        self.calls.lock().unwrap().push(call);
    }

    fn calls(&self) -> Vec<&'static str> {
        std::mem::take(&mut *self.calls.lock().unwrap())
    }
}

impl IOMemoed<u64, u64> for Recording {
    type Error = String;

    fn cache_get(&self, key: &u64) -> Result<Option<u64>, String> {
        self.record("get");
        Ok(self.values.lock().unwrap().get(key).copied())
    }

    fn cache_set(&self, key: u64, value: u64) -> Result<Option<u64>, String> {
        self.record("set");
        Ok(self.values.lock().unwrap().insert(key, value))
    }

    fn cache_remove(&self, key: &u64) -> Result<Option<u64>, String> {
        Ok(self.values.lock().unwrap().remove(key))
    }

    fn cache_clear(&self) -> Result<(), String> {
        self.values.lock().unwrap().clear();
        Ok(())
    }

    fn cache_record_load(&self, load: Load) {
        self.record(match load.outcome {
            LoadOutcome::Stored => "load stored",
            LoadOutcome::NotStored => "load not stored",
            LoadOutcome::Panicked => "load panicked",
            LoadOutcome::Cancelled => "load cancelled",
        });
    }
}

impl IOLease<u64> for Recording {
    type Error = String;

    fn lease_take(&self, key: &u64, _: Duration) -> Result<Option<LeaseTicket>, String> {
        self.record("take");
        let ticket = LeaseTicket::new(key.to_be_bytes().to_vec());
        let mut leases = self.leases.lock().unwrap();
        if leases.contains_key(ticket.name()) {
            return Ok(None);
        }
        leases.insert(ticket.name().to_vec(), ticket.token().to_string());
        Ok(Some(ticket))
    }

    fn lease_renew(&self, ticket: &LeaseTicket, _: Duration) -> Result<bool, String> {
        self.record("renew");
        let leases = self.leases.lock().unwrap();
        Ok(leases.get(ticket.name()).map(String::as_str) == Some(ticket.token()))
    }

    fn lease_release(&self, ticket: &LeaseTicket) -> Result<(), String> {
        self.record("release");
        let mut leases = self.leases.lock().unwrap();
        if leases.get(ticket.name()).map(String::as_str) == Some(ticket.token()) {
            leases.remove(ticket.name());
        }
        Ok(())
    }
}

static RUNS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    ty = "Recording",
    create = "{ Recording::default() }",
    sync_writes = "per_key",
    map_error = "|e| e"
)]
fn double(n: u64) -> Result<u64, String> {
    Ok(n * 2)
}

#[test]
fn a_hit_reads_the_store_once_and_only_a_miss_touches_the_lease() {
    assert_eq!(double(4), Ok(8));
    assert_eq!(
        DOUBLE.calls(),
        ["get", "take", "get", "load stored", "set", "release"],
        "a miss: lookup, lease, lookup again, the body's run, write, release"
    );
    assert_eq!(double(4), Ok(8));
    assert_eq!(DOUBLE.calls(), ["get"], "a hit");
    assert!(DOUBLE.leases.lock().unwrap().is_empty());
}

#[io_memoed(
    ty = "Recording",
    create = "{ Recording::default() }",
    sync_writes = "per_key",
    map_error = "|e| e"
)]
fn fails_first(n: u64) -> Result<u64, String> {
    if RUNS.fetch_add(1, Ordering::SeqCst) == 0 {
        return Err("first try".into());
    }
    Ok(n + 1)
}

#[io_memoed(
    ty = "Recording",
    create = "{ Recording::default() }",
    sync_writes = "per_key",
    map_error = "|e| e"
)]
fn panics_on_zero(n: u64) -> Result<u64, String> {
    assert!(n != 0, "zero");
    Ok(n)
}

#[test]
fn a_failing_or_panicking_body_lets_the_lease_go() {
    assert_eq!(fails_first(1), Err("first try".to_string()));
    assert_eq!(
        FAILS_FIRST.calls(),
        ["get", "take", "get", "load not stored", "release"]
    );
    assert_eq!(fails_first(1), Ok(2));
    assert!(FAILS_FIRST.leases.lock().unwrap().is_empty());

    assert!(std::panic::catch_unwind(|| panics_on_zero(0)).is_err());
    assert!(PANICS_ON_ZERO
        .calls()
        .ends_with(&["load panicked", "release"]));
    assert!(PANICS_ON_ZERO.leases.lock().unwrap().is_empty());
}

static HELD_RUNS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    ty = "Recording",
    create = "{ Recording::default() }",
    sync_writes = "per_key",
    lease = 1,
    map_error = "|e| e"
)]
fn held_elsewhere(n: u64) -> Result<u64, String> {
    HELD_RUNS.fetch_add(1, Ordering::SeqCst);
    Ok(n * 10)
}

#[test]
fn a_caller_waits_for_the_value_of_another_holder() {
    // Another process holds the lease of 3, and stores its value soon.
    let other = LeaseTicket::new(3u64.to_be_bytes().to_vec());
    HELD_ELSEWHERE
        .leases
        .lock()
        .unwrap()
        .insert(other.name().to_vec(), other.token().to_string());
    let holder = std::thread::spawn(move || {
        std::thread::sleep(Duration::from_millis(150));
        HELD_ELSEWHERE.values.lock().unwrap().insert(3, 31);
        HELD_ELSEWHERE.leases.lock().unwrap().clear();
    });
    assert_eq!(held_elsewhere(3), Ok(31), "the other holder's value");
    holder.join().unwrap();
    assert_eq!(HELD_RUNS.load(Ordering::SeqCst), 0);
    let calls = HELD_ELSEWHERE.calls();
    assert!(
        !calls.contains(&"set") && !calls.contains(&"release") && !calls.contains(&"load stored"),
        "{calls:?}"
    );
}

static SLOW_RUNS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    ty = "Recording",
    create = "{ Recording::default() }",
    sync_writes = "per_key",
    lease = 1,
    map_error = "|e| e"
)]
fn slow(n: u64) -> Result<u64, String> {
    SLOW_RUNS.fetch_add(1, Ordering::SeqCst);
    std::thread::sleep(Duration::from_millis(800));
    Ok(n * 3)
}

#[test]
fn threads_on_one_cold_key_compute_it_once_while_the_lease_is_renewed() {
    let answers: Vec<_> = std::thread::scope(|scope| {
        let calls: Vec<_> = (0..8).map(|_| scope.spawn(|| slow(5))).collect();
        calls.into_iter().map(|call| call.join().unwrap()).collect()
    });
    assert!(answers.iter().all(|answer| *answer == Ok(15)));
    assert_eq!(SLOW_RUNS.load(Ordering::SeqCst), 1);
    let calls = SLOW.calls();
    let count = |name| calls.iter().filter(|call| **call == name).count();
    assert_eq!(count("take"), 1, "{calls:?}");
    assert_eq!(count("load stored"), 1, "only the leader's run: {calls:?}");
    // A lease of 1 s is renewed every 333 ms of the body's 800.
    assert!(count("renew") >= 2, "{calls:?}");
}
