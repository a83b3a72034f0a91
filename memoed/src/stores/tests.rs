//! Expiry behaviour of the timed stores, driven by a manual clock.

use crate::clock::ManualClock;
use crate::{CloneMemoed, Memoed, TimedCache, TimedSizedCache};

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
/// recency order, each with the instant (in milliseconds) its life began.
struct Model {
    entries: Vec<(u32, u32, u64)>,
    capacity: usize,
    lifespan_ms: u64,
    refresh: bool,
    now: u64,
}

impl Model {
    fn live(&self, born: u64) -> bool {
        self.now - born < self.lifespan_ms
    }

    fn position(&self, key: u32) -> Option<usize> {
        self.entries.iter().position(|e| e.0 == key)
    }

    fn get(&mut self, key: u32) -> Option<u32> {
        let at = self.position(key)?;
        if !self.live(self.entries[at].2) {
            return None;
        }
        let mut entry = self.entries.remove(at);
        if self.refresh {
            entry.2 = self.now;
        }
        self.entries.insert(0, entry);
        Some(entry.1)
    }

    fn set(&mut self, key: u32, value: u32) -> Option<u32> {
        if let Some(at) = self.position(key) {
            let old = self.entries.remove(at);
            self.entries.insert(0, (key, value, self.now));
            return self.live(old.2).then_some(old.1);
        }
        if self.capacity == 0 {
            return None;
        }
        if self.entries.len() == self.capacity {
            self.entries.pop();
        }
        self.entries.insert(0, (key, value, self.now));
        None
    }

    fn remove(&mut self, key: u32) -> Option<u32> {
        let entry = self.entries.remove(self.position(key)?);
        self.live(entry.2).then_some(entry.1)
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
                        Some((_, value, born)) if !model.live(born) => (Some(value), true),
                        Some(_) => (model.get(key), false),
                    };
                    assert_eq!(store.cache_get_expired(&key), expected, "{context}");
                }
            }
            let order: Vec<u32> = store.key_order().copied().collect();
            let expected: Vec<u32> = model.entries.iter().map(|e| e.0).collect();
            assert_eq!(order, expected, "{context}");
        }
    }
}
