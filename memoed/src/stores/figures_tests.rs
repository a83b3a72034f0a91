//! The figures of the in-memory stores after scripted workloads, compared
//! count for count.

use std::time::Duration;

use super::{SizedCache, TimedCache, TimedSizedCache, UnboundCache};
use crate::clock::ManualClock;
use crate::figures::{Evictions, Figures, Load, LoadOutcome};
use crate::memoed_traits::Memoed;

/// One workload on a store of size 2 (where bounded) and lifespan 10 s
/// (where timed), with the reports of three body runs.
fn workload<S: Memoed<u32, u32>>(
    store: &mut S,
    clock: &ManualClock,
    remove_expired: impl FnOnce(&mut S),
) {
    store.cache_set(1, 10);
    store.cache_set(1, 11); // replaces a live value
    store.cache_set(2, 20);
    store.cache_get(&1); // a hit; 1 is now used more recently than 2
    store.cache_set(3, 30); // a bounded store evicts 2
    clock.advance_millis(11_000); // the timed entries expire
    store.cache_get(&3); // a hit, or a miss where it expired
    store.cache_set(3, 31); // replaces a live or an expired value
    store.cache_remove(&1); // a removal, live or expired
    store.cache_set(4, 40);
    remove_expired(store); // 2, where it was not evicted
    store.cache_clear(); // 3 and 4, and 2 where nothing took it out
    store.cache_get(&9);
    for (outcome, millis) in [
        (LoadOutcome::Stored, 3),
        (LoadOutcome::NotStored, 1),
        (LoadOutcome::Panicked, 1),
        (LoadOutcome::Cancelled, 2),
    ] {
        store.cache_record_load(Load::new("store", outcome, Duration::from_millis(millis)));
    }
}

fn expected(hits: u64, misses: u64, evictions: Evictions) -> Figures {
    Figures {
        hits,
        misses,
        loads: 1,
        load_failures: 3,
        load_time: Duration::from_millis(7),
        evictions,
        errors: 0,
    }
}

#[test]
fn every_store_counts_a_workload_exactly() {
    let clock = ManualClock::new();
    let mut unbound = UnboundCache::new();
    workload(&mut unbound, &clock, |_| {});
    let evictions = Evictions {
        replaced: 2,
        removed: 4,
        ..Evictions::default()
    };
    assert_eq!(
        unbound.cache_figures(),
        expected(2, 1, evictions),
        "unbound"
    );

    let mut sized = SizedCache::with_size(2);
    workload(&mut sized, &clock, |_| {});
    let evictions = Evictions {
        size: 1,
        replaced: 2,
        removed: 3,
        ..Evictions::default()
    };
    assert_eq!(sized.cache_figures(), expected(2, 1, evictions), "sized");

    let clock = ManualClock::new();
    let mut timed = TimedCache::with_lifespan(10).with_clock(clock.clock());
    workload(&mut timed, &clock, |store| {
        assert_eq!(store.remove_expired(), 1)
    });
    let evictions = Evictions {
        expiry: 2,
        replaced: 1,
        removed: 3,
        ..Evictions::default()
    };
    assert_eq!(timed.cache_figures(), expected(1, 2, evictions), "timed");

    let clock = ManualClock::new();
    let mut timed_sized = TimedSizedCache::with_size_and_lifespan(2, 10).with_clock(clock.clock());
    workload(&mut timed_sized, &clock, |store| {
        assert_eq!(store.remove_expired(), 0)
    });
    let evictions = Evictions {
        size: 1,
        expiry: 1,
        replaced: 1,
        removed: 3,
    };
    assert_eq!(
        timed_sized.cache_figures(),
        expected(1, 2, evictions),
        "timed_sized"
    );

    timed_sized.reset_metrics();
    assert_eq!(timed_sized.cache_figures(), Figures::default());
}

#[test]
fn a_full_store_counts_an_expired_victim_as_expiry() {
    let clock = ManualClock::new();
    let mut store = TimedSizedCache::with_size_and_lifespan(2, 10).with_clock(clock.clock());
    store.cache_set(1, 1);
    clock.advance_millis(5_000);
    store.cache_set(2, 2);
    clock.advance_millis(6_000); // 1 has expired, 2 has not
    store.cache_set(3, 3); // takes 1's place
    store.cache_set(4, 4); // evicts 2, the least recently used live entry
    let evictions = store.cache_figures().evictions;
    assert_eq!((evictions.expiry, evictions.size), (1, 1));

    let mut nothing = SizedCache::with_size(0);
    nothing.cache_set(1, 1);
    assert_eq!(nothing.cache_figures().evictions.size, 1);
}

/// New keys stored every millisecond into stores whose entries live one
/// second: every key the store no longer holds left by expiry.
#[test]
fn forgotten_entries_count_as_expiry() {
    const KEYS: u64 = 10_000;
    fn stream<S: Memoed<u64, u64>>(store: &mut S, clock: &ManualClock) -> (u64, u64) {
        for key in 0..KEYS {
            store.cache_set(key, key);
            clock.advance_millis(1);
        }
        let figures = store.cache_figures();
        assert_eq!(figures.evictions.total(), figures.evictions.expiry);
        (figures.evictions.expiry, KEYS - store.cache_size() as u64)
    }
    let clock = ManualClock::new();
    let mut timed = TimedCache::with_lifespan(1).with_clock(clock.clock());
    let (expiry, gone) = stream(&mut timed, &clock);
    assert!(expiry > KEYS / 2, "timed: {expiry}");
    assert_eq!(expiry, gone, "timed");

    let clock = ManualClock::new();
    let mut timed_sized =
        TimedSizedCache::with_size_and_lifespan(1 << 20, 1).with_clock(clock.clock());
    let (expiry, gone) = stream(&mut timed_sized, &clock);
    assert!(expiry > KEYS / 2, "timed_sized: {expiry}");
    assert_eq!(expiry, gone, "timed_sized");
}
