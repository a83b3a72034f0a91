//! Expiry behaviour of the timed stores, driven by a manual clock, and the
//! bounded store against a reference LRU.

use super::{SizedCache, TimedCache, TimedSizedCache};
use crate::clock::{ManualClock, NANOS_PER_SECOND, RECENT_LAG_BOUND};
use crate::memoed_traits::{CloneMemoed, Memoed};

/// One step of a scenario, with what the store must answer.
#[derive(Clone, Copy, Debug)]
enum Step {
    /// Moves the clock forward by this many milliseconds.
    Wait(u64),
    Set {
        key: u32,
        value: u32,
        replaced: Option<u32>,
    },
    Get {
        key: u32,
        found: Option<u32>,
    },
    GetExpired {
        key: u32,
        found: Option<u32>,
        expired: bool,
    },
    Remove {
        key: u32,
        removed: Option<u32>,
    },
}

use Step::*;

struct Scenario {
    name: &'static str,
    lifespan: u64,
    refresh: bool,
    steps: &'static [Step],
    hits: u64,
    misses: u64,
}

const fn set(key: u32, value: u32) -> Step {
    Set {
        key,
        value,
        replaced: None,
    }
}

const fn hit(key: u32, value: u32) -> Step {
    Get {
        key,
        found: Some(value),
    }
}

const fn miss(key: u32) -> Step {
    Get { key, found: None }
}

const SCENARIOS: &[Scenario] = &[
    Scenario {
        name: "live just below the lifespan, expired exactly at it",
        lifespan: 1,
        refresh: false,
        steps: &[
            set(1, 10),
            Wait(900),
            hit(1, 10),
            Wait(99),
            hit(1, 10),
            Wait(1),
            miss(1),
        ],
        hits: 2,
        misses: 1,
    },
    Scenario {
        name: "a zero lifespan keeps nothing live",
        lifespan: 0,
        refresh: false,
        steps: &[
            set(1, 10),
            miss(1),
            GetExpired {
                key: 1,
                found: Some(10),
                expired: true,
            },
        ],
        hits: 0,
        misses: 2,
    },
    Scenario {
        name: "without refresh a hit does not extend the lifespan",
        lifespan: 2,
        refresh: false,
        steps: &[set(1, 10), Wait(1500), hit(1, 10), Wait(1500), miss(1)],
        hits: 1,
        misses: 1,
    },
    Scenario {
        name: "with refresh each hit restarts the lifespan",
        lifespan: 2,
        refresh: true,
        steps: &[
            set(1, 10),
            Wait(1500),
            hit(1, 10),
            Wait(1500),
            hit(1, 10),
            Wait(1999),
            hit(1, 10),
            Wait(2000),
            miss(1),
        ],
        hits: 3,
        misses: 1,
    },
    Scenario {
        name: "a miss on an expired entry does not refresh it",
        lifespan: 1,
        refresh: true,
        steps: &[set(1, 10), Wait(1000), miss(1), miss(1)],
        hits: 0,
        misses: 2,
    },
    Scenario {
        name: "storing again restarts the lifespan and reports only a live value",
        lifespan: 2,
        refresh: false,
        steps: &[
            set(1, 10),
            Wait(1500),
            Set {
                key: 1,
                value: 11,
                replaced: Some(10),
            },
            Wait(1500),
            hit(1, 11),
            Wait(500),
            Set {
                key: 1,
                value: 12,
                replaced: None,
            },
            hit(1, 12),
        ],
        hits: 2,
        misses: 0,
    },
    Scenario {
        name: "get_expired on fresh, expired and absent keys",
        lifespan: 5,
        refresh: false,
        steps: &[
            set(1, 10),
            GetExpired {
                key: 1,
                found: Some(10),
                expired: false,
            },
            GetExpired {
                key: 2,
                found: None,
                expired: false,
            },
            Wait(5000),
            GetExpired {
                key: 1,
                found: Some(10),
                expired: true,
            },
            // The expired value is still there for the fallback, but a plain
            // lookup does not see it.
            miss(1),
            GetExpired {
                key: 1,
                found: Some(10),
                expired: true,
            },
        ],
        hits: 1,
        misses: 4,
    },
    Scenario {
        name: "get_expired refreshes a live entry like a hit",
        lifespan: 2,
        refresh: true,
        steps: &[
            set(1, 10),
            Wait(1500),
            GetExpired {
                key: 1,
                found: Some(10),
                expired: false,
            },
            Wait(1500),
            hit(1, 10),
        ],
        hits: 2,
        misses: 0,
    },
    Scenario {
        name: "removing an expired entry gives nothing back",
        lifespan: 1,
        refresh: false,
        steps: &[
            set(1, 10),
            set(2, 20),
            Remove {
                key: 1,
                removed: Some(10),
            },
            Wait(1000),
            Remove {
                key: 2,
                removed: None,
            },
            Remove {
                key: 2,
                removed: None,
            },
            GetExpired {
                key: 2,
                found: None,
                expired: false,
            },
        ],
        hits: 0,
        misses: 1,
    },
];

fn run<S: CloneMemoed<u32, u32>>(store: &mut S, clock: &ManualClock, scenario: &Scenario) {
    let name = scenario.name;
    for (number, step) in scenario.steps.iter().enumerate() {
        let context = format!("{name}: step {number} {step:?}");
        match *step {
            Wait(millis) => clock.advance_millis(millis),
            Set {
                key,
                value,
                replaced,
            } => assert_eq!(store.cache_set(key, value), replaced, "{context}"),
            Get { key, found } => assert_eq!(store.cache_get(&key).copied(), found, "{context}"),
            GetExpired {
                key,
                found,
                expired,
            } => assert_eq!(store.cache_get_expired(&key), (found, expired), "{context}"),
            Remove { key, removed } => assert_eq!(store.cache_remove(&key), removed, "{context}"),
        }
    }
    assert_eq!(store.cache_hits(), Some(scenario.hits), "{name}: hits");
    assert_eq!(
        store.cache_misses(),
        Some(scenario.misses),
        "{name}: misses"
    );
    assert_eq!(store.cache_lifespan(), Some(scenario.lifespan), "{name}");
}

#[test]
fn timed_store_scenarios() {
    for scenario in SCENARIOS {
        let clock = ManualClock::new();
        let mut store = TimedCache::with_lifespan_and_refresh(scenario.lifespan, scenario.refresh)
            .with_clock(clock.clock());
        run(&mut store, &clock, scenario);
    }
}

#[test]
fn timed_sized_store_scenarios() {
    for scenario in SCENARIOS {
        let clock = ManualClock::new();
        let mut store = TimedSizedCache::with_size_and_lifespan_and_refresh(
            16,
            scenario.lifespan,
            scenario.refresh,
        )
        .with_clock(clock.clock());
        run(&mut store, &clock, scenario);
    }
}

#[test]
fn an_expired_lookup_does_not_save_an_entry_from_eviction() {
    let clock = ManualClock::new();
    let mut store =
        TimedSizedCache::with_size_and_lifespan_and_refresh(2, 10, false).with_clock(clock.clock());
    store.cache_set(1, 10);
    clock.advance_millis(5000);
    store.cache_set(2, 20);
    clock.advance_millis(6000);
    // 1 has expired; looking it up must not make it the most recently used.
    assert_eq!(store.cache_get(&1), None);
    store.cache_set(3, 30);
    assert_eq!(store.key_order().copied().collect::<Vec<_>>(), [3, 2]);
    assert_eq!(store.cache_get(&2), Some(&20));
}

#[test]
fn remove_expired_drops_exactly_the_expired_entries() {
    // a is refreshed at 5 s; at 11.5 s only b (stored at 1 s) has expired.
    let clock = ManualClock::new();
    let mut timed = TimedCache::with_lifespan_and_refresh(10, true).with_clock(clock.clock());
    let mut timed_sized =
        TimedSizedCache::with_size_and_lifespan_and_refresh(8, 10, true).with_clock(clock.clock());
    for (key, wait) in [("a", 0), ("b", 1000), ("c", 1000)] {
        clock.advance_millis(wait);
        timed.cache_set(key, 0);
        timed_sized.cache_set(key, 0);
    }
    clock.advance_millis(3000);
    assert!(timed.cache_get(&"a").is_some());
    assert!(timed_sized.cache_get(&"a").is_some());
    clock.advance_millis(6500);

    assert_eq!(timed.remove_expired(), 1);
    assert_eq!(timed_sized.remove_expired(), 1);
    for key in ["a", "c"] {
        assert!(timed.cache_get(&key).is_some(), "{key}");
        assert!(timed_sized.cache_get(&key).is_some(), "{key}");
    }
    assert_eq!((timed.cache_size(), timed_sized.cache_size()), (2, 2));

    clock.advance_millis(20_000);
    assert_eq!(timed.remove_expired(), 2);
    assert_eq!(timed_sized.remove_expired(), 2);
    assert_eq!((timed.cache_size(), timed_sized.cache_size()), (0, 0));
}

#[test]
fn hits_without_refresh_leave_the_expiry_order_of_a_timed_store_alone() {
    // a is stored first and read later; without refresh the read must not
    // move it in front of b, or the sweep would stop at the live b and keep
    // the expired a. With refresh turned on, the read gives a a new life.
    for (refresh, removed, kept) in [(false, 1, &["b"][..]), (true, 1, &["a"][..])] {
        let clock = ManualClock::new();
        let mut store = TimedCache::with_lifespan(10).with_clock(clock.clock());
        store.set_refresh(refresh);
        store.cache_set("a", 1);
        clock.advance_millis(4000);
        store.cache_set("b", 2);
        clock.advance_millis(4000);
        assert_eq!(store.cache_get(&"a"), Some(&1));
        clock.advance_millis(3000);
        // Without refresh a expired at 10 s; with refresh b expired at 14 s
        // while a lives until 18 s.
        if refresh {
            clock.advance_millis(3000);
        }
        assert_eq!(store.remove_expired(), removed, "refresh {refresh}");
        assert_eq!(store.cache_size(), 1, "refresh {refresh}");
        for key in kept {
            assert!(store.cache_get(key).is_some(), "refresh {refresh}: {key}");
        }
    }
}

#[test]
fn changing_the_lifespan_applies_to_stored_entries() {
    let clock = ManualClock::new();
    let mut store = TimedCache::with_lifespan(10).with_clock(clock.clock());
    store.cache_set(1, 10);
    clock.advance_millis(3000);
    store.set_lifespan(2);
    assert_eq!(store.cache_get(&1), None);
    store.set_lifespan(60);
    assert_eq!(store.cache_get(&1), Some(&10));
    assert_eq!(store.cache_lifespan(), Some(60));
}

/// A slow, obviously right model of a timed, bounded store: entries in
/// recency order, each with the instant (in milliseconds) its life began and
/// the number of the restamp that gave it, which orders equal instants.
struct Model {
    entries: Vec<ModelEntry>,
    capacity: usize,
    lifespan_ms: u64,
    refresh: bool,
    now: u64,
    restamps: u64,
}

#[derive(Clone, Copy)]
struct ModelEntry {
    key: u32,
    value: u32,
    born: u64,
    restamp: u64,
}

impl Model {
    fn live(&self, born: u64) -> bool {
        self.now - born < self.lifespan_ms
    }

    fn position(&self, key: u32) -> Option<usize> {
        self.entries.iter().position(|e| e.key == key)
    }

    fn stamped(&mut self, key: u32, value: u32) -> ModelEntry {
        self.restamps += 1;
        ModelEntry {
            key,
            value,
            born: self.now,
            restamp: self.restamps,
        }
    }

    fn get(&mut self, key: u32) -> Option<u32> {
        let at = self.position(key)?;
        if !self.live(self.entries[at].born) {
            return None;
        }
        let mut entry = self.entries.remove(at);
        if self.refresh {
            entry = self.stamped(key, entry.value);
        }
        self.entries.insert(0, entry);
        Some(entry.value)
    }

    fn set(&mut self, key: u32, value: u32) -> Option<u32> {
        let entry = self.stamped(key, value);
        if let Some(at) = self.position(key) {
            let old = self.entries.remove(at);
            self.entries.insert(0, entry);
            return self.live(old.born).then_some(old.value);
        }
        if self.capacity == 0 {
            return None;
        }
        if self.entries.len() == self.capacity {
            // The expired entry stamped first goes, else the least recently
            // used one.
            let expired = (0..self.entries.len())
                .filter(|&at| !self.live(self.entries[at].born))
                .min_by_key(|&at| self.entries[at].restamp);
            self.entries.remove(expired.unwrap_or(self.capacity - 1));
        }
        self.entries.insert(0, entry);
        None
    }

    fn remove(&mut self, key: u32) -> Option<u32> {
        let entry = self.entries.remove(self.position(key)?);
        self.live(entry.born).then_some(entry.value)
    }
}

#[test]
fn random_operations_match_a_model_of_the_timed_sized_store() {
    for (capacity, lifespan, refresh) in [(0, 3, false), (1, 3, true), (5, 2, false), (5, 4, true)]
    {
        let clock = ManualClock::new();
        let mut store =
            TimedSizedCache::with_size_and_lifespan_and_refresh(capacity, lifespan, refresh)
                .with_clock(clock.clock());
        let mut model = Model {
            entries: Vec::new(),
            capacity,
            lifespan_ms: lifespan * 1000,
            refresh,
            now: 0,
            restamps: 0,
        };
        let mut state = 0x9e37_79b9_7f4a_7c15_u64 ^ capacity as u64;
        for step in 0..5000 {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            let key = (state % 9) as u32;
            let context = format!("capacity {capacity} lifespan {lifespan} step {step}");
            match (state >> 40) % 6 {
                0 => {
                    let millis = (state >> 20) % 1500;
                    clock.advance_millis(millis);
                    model.now += millis;
                }
                1 | 2 => assert_eq!(
                    store.cache_set(key, step),
                    model.set(key, step),
                    "{context}"
                ),
                3 => assert_eq!(store.cache_get(&key).copied(), model.get(key), "{context}"),
                4 => assert_eq!(store.cache_remove(&key), model.remove(key), "{context}"),
                _ => {
                    let was_there = model.position(key).map(|at| model.entries[at]);
                    let expected = match was_there {
                        None => (None, false),
                        Some(entry) if !model.live(entry.born) => (Some(entry.value), true),
                        Some(_) => (model.get(key), false),
                    };
                    assert_eq!(store.cache_get_expired(&key), expected, "{context}");
                }
            }
            let order: Vec<u32> = store.key_order().copied().collect();
            let expected: Vec<u32> = model.entries.iter().map(|e| e.key).collect();
            assert_eq!(order, expected, "{context}");
        }
    }
}

#[test]
fn a_full_timed_sized_store_evicts_an_expired_entry_before_a_live_one() {
    // Size 2, lifespan 2 s: a at 0 s, b at 1.0 s, a read at 1.2 s, c at
    // 2.3 s. Without refresh a has expired by then, so it goes although b
    // was used less recently; with refresh the read gave a a new life until
    // 3.2 s, nothing has expired, and the least recently used b goes.
    for (refresh, kept) in [(false, ["c", "b"]), (true, ["c", "a"])] {
        let clock = ManualClock::new();
        let mut store = TimedSizedCache::with_size_and_lifespan_and_refresh(2, 2, refresh)
            .with_clock(clock.clock());
        store.cache_set("a", 1);
        clock.advance_millis(1000);
        store.cache_set("b", 2);
        clock.advance_millis(200);
        assert_eq!(store.cache_get(&"a"), Some(&1), "refresh {refresh}");
        clock.advance_millis(1100);
        store.cache_set("c", 3);
        assert_eq!(
            store.key_order().copied().collect::<Vec<_>>(),
            kept,
            "refresh {refresh}"
        );
        assert!(store.cache_get(&kept[1]).is_some(), "refresh {refresh}");
    }
}

#[test]
fn expired_entries_go_oldest_first_and_make_room_for_live_ones() {
    // Three entries expire one after the other; each new key takes the slot
    // of the expired entry stamped longest ago, and the live entry that was
    // used least recently survives all of it.
    let clock = ManualClock::new();
    let mut store =
        TimedSizedCache::with_size_and_lifespan_and_refresh(4, 10, false).with_clock(clock.clock());
    for key in [1, 2, 3] {
        store.cache_set(key, key);
        clock.advance_millis(1000);
    }
    clock.advance_millis(9000);
    store.cache_set(4, 4); // 4 is the live one, stored at 12 s
    for key in [1, 2, 3] {
        assert_eq!(store.cache_get(&key), None, "{key} has expired");
    }
    clock.advance_millis(1000);
    for (new, gone) in [(5, 1), (6, 2), (7, 3)] {
        store.cache_set(new, new);
        assert_eq!(
            store.cache_get_expired(&gone),
            (None, false),
            "{new} replaced {gone}"
        );
    }
    assert_eq!(store.key_order().copied().collect::<Vec<_>>(), [7, 6, 5, 4]);
    // Nothing has expired now: the least recently used entry goes.
    store.cache_set(8, 8);
    assert_eq!(store.key_order().copied().collect::<Vec<_>>(), [8, 7, 6, 5]);
}

/// Drives a timed store through random waits and lookups while the coarse
/// clock lags the precise one by a random amount below its bound, and checks
/// every answer against the precise clock.
fn lagging_clock_scenario<S: Memoed<u32, u32>>(
    mut store: S,
    clock: &ManualClock,
    lifespan: u64,
    refresh: bool,
    max_lag: u64,
) {
    let lifespan_ns = lifespan * NANOS_PER_SECOND;
    let mut state = 0x2545_f491_4f6c_dd1d_u64 ^ max_lag ^ lifespan;
    let mut random = move |bound: u64| {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        state % bound
    };
    // When the value's lifespan truly began, and the stamp the store saw.
    let mut began = None;
    let mut stamp = 0;
    for step in 0..4000 {
        clock.set_lag(random(max_lag + 1));
        let context = format!("lifespan {lifespan} refresh {refresh} lag {max_lag} step {step}");
        match began {
            None => {
                store.cache_set(1, step);
                began = Some(clock.now());
                stamp = clock.recent();
            }
            Some(start) => {
                let served = store.cache_get(&1).is_some();
                let now = clock.now();
                // Never served past its lifespan, counted from when it truly
                // began; expired only when the stamp, which may be a lag
                // early, says so.
                if served {
                    assert!(now - start < lifespan_ns, "{context}: stretched");
                }
                assert_eq!(served, now - stamp < lifespan_ns, "{context}");
                if !served {
                    began = None;
                } else if refresh {
                    began = Some(now);
                    stamp = clock.recent();
                }
            }
        }
        clock.advance_millis(random(lifespan * 300));
    }
}

#[test]
fn a_lagging_coarse_clock_never_stretches_a_lifespan() {
    for lifespan in [1, 2, 5, 60] {
        for refresh in [false, true] {
            for max_lag in [0, 4_000_000, RECENT_LAG_BOUND - 1] {
                let clock = ManualClock::new();
                let timed = TimedCache::with_lifespan_and_refresh(lifespan, refresh)
                    .with_clock(clock.clock());
                lagging_clock_scenario(timed, &clock, lifespan, refresh, max_lag);
                let timed_sized =
                    TimedSizedCache::with_size_and_lifespan_and_refresh(4, lifespan, refresh)
                        .with_clock(clock.clock());
                lagging_clock_scenario(timed_sized, &clock, lifespan, refresh, max_lag);
            }
        }
    }
}

#[test]
fn sized_store_matches_the_lru_crate_operation_by_operation() {
    // The `lru` crate is a well-tried strict LRU: after every operation both
    // must answer alike and hold the same keys in the same recency order.
    for capacity in [1, 2, 7, 64] {
        let mut ours = SizedCache::with_size(capacity);
        let mut reference = lru::LruCache::new(std::num::NonZeroUsize::new(capacity).unwrap());
        let mut state = 0x5851_f42d_4c95_7f2d_u64 ^ capacity as u64;
        for step in 0..20_000u32 {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            let key = (state % (2 * capacity as u64 + 3)) as u32;
            let context = format!("capacity {capacity} step {step} key {key}");
            match (state >> 40) % 8 {
                0..=3 => assert_eq!(
                    ours.cache_get(&key).copied(),
                    reference.get(&key).copied(),
                    "{context}"
                ),
                4..=6 => assert_eq!(
                    ours.cache_set(key, step),
                    reference.put(key, step),
                    "{context}"
                ),
                _ => assert_eq!(ours.cache_remove(&key), reference.pop(&key), "{context}"),
            }
            let expected: Vec<u32> = reference.iter().map(|(k, _)| *k).collect();
            assert!(ours.key_order().copied().eq(expected), "{context}");
        }
    }
}

/// A bound beyond what the list can index is lowered to what it can, so a
/// huge `size` means a store that evicts at its limit, never one that
/// panics on the insertion past it.
#[test]
fn a_bound_past_the_list_positions_is_lowered_to_them() {
    let limit = u32::MAX as usize;
    assert_eq!(
        SizedCache::<u8, u8>::with_size(usize::MAX).cache_capacity(),
        Some(limit)
    );
    assert_eq!(
        TimedSizedCache::<u8, u8>::with_size_and_lifespan(usize::MAX, 60).cache_capacity(),
        Some(limit)
    );
    assert_eq!(SizedCache::<u8, u8>::with_size(7).cache_capacity(), Some(7));
}
