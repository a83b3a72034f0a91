//! Behaviour of the in-memory stores through their public interface.

use memoed::{CloneMemoed, Memoed, Return, SizedCache, TimedCache, TimedSizedCache, UnboundCache};

/// One operation on a store of `u32` keys and values.
#[derive(Clone, Copy, Debug)]
enum Op {
    Set(u32),
    Get(u32),
    Remove(u32),
}

use Op::*;

/// A named store behind the trait, for tables over all store kinds.
type Named<K, V> = (&'static str, Box<dyn Memoed<K, V>>);

struct EvictionCase {
    name: &'static str,
    capacity: usize,
    ops: &'static [Op],
    /// Keys from the most to the least recently used afterwards.
    order: &'static [u32],
}

const EVICTION_CASES: &[EvictionCase] = &[
    EvictionCase {
        name: "sets alone evict in insertion order",
        capacity: 3,
        ops: &[Set(1), Set(2), Set(3), Set(4), Set(5)],
        order: &[5, 4, 3],
    },
    EvictionCase {
        name: "a hit protects the oldest entry",
        capacity: 3,
        ops: &[Set(1), Set(2), Set(3), Get(1), Set(4)],
        order: &[4, 1, 3],
    },
    EvictionCase {
        name: "storing an existing key counts as a use and evicts nothing",
        capacity: 3,
        ops: &[Set(1), Set(2), Set(3), Set(1), Set(4)],
        order: &[4, 1, 3],
    },
    EvictionCase {
        name: "a miss changes nothing",
        capacity: 2,
        ops: &[Set(1), Set(2), Get(9), Set(3)],
        order: &[3, 2],
    },
    EvictionCase {
        name: "a hit on the newest entry keeps the order",
        capacity: 3,
        ops: &[Set(1), Set(2), Set(3), Get(3), Set(4)],
        order: &[4, 3, 2],
    },
    EvictionCase {
        name: "removal frees a place, so the next store evicts nothing",
        capacity: 3,
        ops: &[Set(1), Set(2), Set(3), Remove(2), Set(4), Set(5)],
        order: &[5, 4, 3],
    },
    EvictionCase {
        name: "capacity one keeps only the last key stored or read",
        capacity: 1,
        ops: &[Set(1), Set(2), Get(1), Get(2), Set(3)],
        order: &[3],
    },
    EvictionCase {
        name: "mixed gets and sets over many rounds",
        capacity: 4,
        ops: &[
            Set(1),
            Set(2),
            Set(3),
            Set(4),
            Get(2),
            Get(1),
            Set(5),
            Get(4),
            Set(6),
            Get(2),
            Set(7),
            Remove(6),
            Set(8),
        ],
        order: &[8, 7, 4, 5],
    },
    EvictionCase {
        name: "capacity zero stores nothing",
        capacity: 0,
        ops: &[Set(1), Get(1), Set(2), Remove(2)],
        order: &[],
    },
];

fn apply<S: Memoed<u32, u32>>(store: &mut S, ops: &[Op]) {
    for op in ops {
        match *op {
            Set(key) => {
                store.cache_set(key, key * 100);
            }
            Get(key) => {
                store.cache_get(&key);
            }
            Remove(key) => {
                store.cache_remove(&key);
            }
        }
    }
}

/// The keys that every store must still answer for, with their values.
fn assert_holds<S: Memoed<u32, u32>>(store: &mut S, case: &EvictionCase) {
    assert_eq!(store.cache_size(), case.order.len(), "{}", case.name);
    for key in 0..10 {
        let expected = case.order.contains(&key).then_some(key * 100);
        assert_eq!(
            store.cache_get(&key).copied(),
            expected,
            "{}: key {key}",
            case.name
        );
    }
}

#[test]
fn sized_store_evicts_the_least_recently_used() {
    for case in EVICTION_CASES {
        let mut store = SizedCache::with_size(case.capacity);
        apply(&mut store, case.ops);
        let order: Vec<u32> = store.key_order().copied().collect();
        assert_eq!(order, case.order, "{}", case.name);
        let values: Vec<u32> = store.value_order().copied().collect();
        let expected: Vec<u32> = case.order.iter().map(|k| k * 100).collect();
        assert_eq!(values, expected, "{}", case.name);
        assert_holds(&mut store, case);
    }
}

#[test]
fn timed_sized_store_evicts_like_the_sized_store_while_nothing_expires() {
    for case in EVICTION_CASES {
        let mut store =
            TimedSizedCache::with_size_and_lifespan_and_refresh(case.capacity, 3600, true);
        apply(&mut store, case.ops);
        let order: Vec<u32> = store.key_order().copied().collect();
        assert_eq!(order, case.order, "{}", case.name);
        assert_holds(&mut store, case);
    }
}

/// Hits and misses, with what `cache_set` and `cache_remove` report, for any
/// store with room for three keys that do not expire within the test.
fn check_contract<S: CloneMemoed<u32, String>>(name: &str, mut store: S) {
    assert_eq!(store.cache_get(&1), None, "{name}");
    assert_eq!(store.cache_set(1, "one".into()), None, "{name}");
    assert_eq!(
        store.cache_set(1, "uno".into()),
        Some("one".into()),
        "{name}"
    );
    assert_eq!(store.cache_set(2, "two".into()), None, "{name}");
    assert_eq!(
        store.cache_get(&1).map(String::as_str),
        Some("uno"),
        "{name}"
    );
    assert_eq!(
        store.cache_get(&2).map(String::as_str),
        Some("two"),
        "{name}"
    );
    assert_eq!(store.cache_get(&3), None, "{name}");
    assert_eq!(
        (store.cache_hits(), store.cache_misses()),
        (Some(2), Some(2)),
        "{name}"
    );

    // The fallback lookup counts like a lookup and never calls a live value
    // expired.
    assert_eq!(
        store.cache_get_expired(&2),
        (Some("two".into()), false),
        "{name}"
    );
    assert_eq!(store.cache_get_expired(&3), (None, false), "{name}");
    assert_eq!(
        (store.cache_hits(), store.cache_misses()),
        (Some(3), Some(3)),
        "{name}"
    );

    assert_eq!(store.cache_remove(&1), Some("uno".into()), "{name}");
    assert_eq!(store.cache_remove(&1), None, "{name}");
    assert_eq!(store.cache_get(&1), None, "{name}");
    assert_eq!(store.cache_size(), 1, "{name}");

    // Clearing empties the store but keeps the counts.
    store.cache_clear();
    assert_eq!(store.cache_size(), 0, "{name}");
    assert_eq!(store.cache_get(&2), None, "{name}");
    assert_eq!(
        (store.cache_hits(), store.cache_misses()),
        (Some(3), Some(5)),
        "{name}"
    );
    store.cache_set(2, "two again".into());
    assert_eq!(
        store.cache_get(&2).map(String::as_str),
        Some("two again"),
        "{name}"
    );
}

#[test]
fn every_store_keeps_the_same_contract() {
    check_contract("unbound", UnboundCache::new());
    check_contract("sized", SizedCache::with_size(3));
    check_contract("timed", TimedCache::with_lifespan_and_refresh(3600, false));
    check_contract(
        "timed refresh",
        TimedCache::with_lifespan_and_refresh(3600, true),
    );
    check_contract(
        "timed sized",
        TimedSizedCache::with_size_and_lifespan_and_refresh(3, 3600, false),
    );
}

#[test]
fn capacity_and_lifespan_are_reported_where_a_store_has_them() {
    struct Case {
        store: Named<u8, u8>,
        capacity: Option<usize>,
        lifespan: Option<u64>,
    }
    let cases = [
        Case {
            store: ("unbound", Box::new(UnboundCache::new())),
            capacity: None,
            lifespan: None,
        },
        Case {
            store: ("sized", Box::new(SizedCache::with_size(7))),
            capacity: Some(7),
            lifespan: None,
        },
        Case {
            store: ("sized zero", Box::new(SizedCache::with_size(0))),
            capacity: Some(0),
            lifespan: None,
        },
        Case {
            store: ("timed", Box::new(TimedCache::with_lifespan(30))),
            capacity: None,
            lifespan: Some(30),
        },
        Case {
            store: (
                "timed sized",
                Box::new(TimedSizedCache::with_size_and_lifespan(5, 9)),
            ),
            capacity: Some(5),
            lifespan: Some(9),
        },
    ];
    for Case {
        store: (name, store),
        capacity,
        lifespan,
    } in cases
    {
        assert_eq!(store.cache_capacity(), capacity, "{name}");
        assert_eq!(store.cache_lifespan(), lifespan, "{name}");
    }
}

#[test]
fn zero_capacity_stores_keep_nothing_and_count_misses() {
    let stores: [Named<u32, u32>; 2] = [
        ("sized", Box::new(SizedCache::with_size(0))),
        (
            "timed sized",
            Box::new(TimedSizedCache::with_size_and_lifespan(0, 60)),
        ),
    ];
    for (name, mut store) in stores {
        for key in 0..3 {
            assert_eq!(store.cache_set(key, key), None, "{name}");
            assert_eq!(store.cache_set(key, key + 1), None, "{name}");
            assert_eq!(store.cache_get(&key), None, "{name}");
            assert_eq!(store.cache_remove(&key), None, "{name}");
        }
        assert_eq!(store.cache_size(), 0, "{name}");
        assert_eq!(
            (store.cache_hits(), store.cache_misses()),
            (Some(0), Some(3)),
            "{name}"
        );
    }
}

#[test]
fn huge_capacities_do_not_allocate_up_front() {
    let mut sized = SizedCache::with_size(usize::MAX);
    let mut timed_sized = TimedSizedCache::with_size_and_lifespan(usize::MAX, u64::MAX);
    let mut unbound = UnboundCache::with_capacity(usize::MAX);
    for key in 0..10_000u32 {
        sized.cache_set(key, key);
        timed_sized.cache_set(key, key);
        unbound.cache_set(key, key);
    }
    assert_eq!(sized.cache_get(&0), Some(&0));
    // An entry with the longest lifespan is live, not overflowed into the past.
    assert_eq!(timed_sized.cache_get(&0), Some(&0));
    assert_eq!(unbound.cache_size(), 10_000);
}

#[test]
fn the_sized_store_matches_a_model_over_random_operations() {
    // A vector in recency order is the obvious, slow reference.
    for capacity in [1usize, 2, 7] {
        let mut store = SizedCache::with_size(capacity);
        let mut model: Vec<(u32, u32)> = Vec::new();
        let mut state = 0x1234_5678_9abc_def1_u64;
        for step in 0..10_000u32 {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            let key = (state % 12) as u32;
            let context = format!("capacity {capacity} step {step}");
            match (state >> 33) % 3 {
                0 => {
                    let old = model
                        .iter()
                        .position(|e| e.0 == key)
                        .map(|at| model.remove(at).1);
                    if old.is_none() && model.len() == capacity {
                        model.pop();
                    }
                    model.insert(0, (key, step));
                    assert_eq!(store.cache_set(key, step), old, "{context}");
                }
                1 => {
                    let found = model.iter().position(|e| e.0 == key).map(|at| {
                        let entry = model.remove(at);
                        model.insert(0, entry);
                        entry.1
                    });
                    assert_eq!(store.cache_get(&key).copied(), found, "{context}");
                }
                _ => {
                    let removed = model
                        .iter()
                        .position(|e| e.0 == key)
                        .map(|at| model.remove(at).1);
                    assert_eq!(store.cache_remove(&key), removed, "{context}");
                }
            }
            assert_eq!(store.cache_size(), model.len(), "{context}");
        }
        let order: Vec<u32> = store.key_order().copied().collect();
        let expected: Vec<u32> = model.iter().map(|e| e.0).collect();
        assert_eq!(order, expected, "capacity {capacity}");
    }
}

#[test]
fn stores_take_borrowing_keys_and_values_without_clone() {
    // Values that cannot be cloned still work for the plain trait.
    struct Token(u32);
    let mut store: SizedCache<(String, u8), Token> = SizedCache::with_size(2);
    store.cache_set(("a".into(), 1), Token(1));
    store.cache_set(("a".into(), 2), Token(2));
    assert_eq!(store.cache_get(&("a".into(), 1)).map(|t| t.0), Some(1));
    assert!(store.cache_get(&("a".into(), 3)).is_none());
}

#[test]
fn reset_metrics_zeroes_the_counts() {
    let mut unbound = UnboundCache::new();
    let mut sized: SizedCache<u8, u8> = SizedCache::with_size(2);
    let mut timed: TimedCache<u8, u8> = TimedCache::with_lifespan(60);
    let mut timed_sized: TimedSizedCache<u8, u8> = TimedSizedCache::with_size_and_lifespan(2, 60);
    unbound.cache_set(1, 1);
    unbound.cache_get(&1);
    unbound.cache_get(&2);
    sized.cache_get(&1);
    timed.cache_get(&1);
    timed_sized.cache_get(&1);
    unbound.reset_metrics();
    sized.reset_metrics();
    timed.reset_metrics();
    timed_sized.reset_metrics();
    let counts = [
        (unbound.cache_hits(), unbound.cache_misses()),
        (sized.cache_hits(), sized.cache_misses()),
        (timed.cache_hits(), timed.cache_misses()),
        (timed_sized.cache_hits(), timed_sized.cache_misses()),
    ];
    assert_eq!(counts, [(Some(0), Some(0)); 4]);
    assert_eq!(unbound.cache_get(&1), Some(&1));
}

#[test]
fn return_wraps_a_value_with_its_origin() {
    let fresh = Return::new(String::from("abc"));
    assert!(!fresh.was_memoed);
    assert_eq!(fresh.len(), 3, "Deref reaches the value");

    // Generated code copies a stored wrapper with to_owned() and clone()
    // through a reference, then sets the flag on the copy only.
    let stored = &fresh;
    let mut copy: Return<String> = stored.to_owned();
    copy.was_memoed = true;
    assert!(!stored.was_memoed);
    assert_eq!(copy.value, "abc");
    assert_ne!(copy, fresh, "equality takes the flag into account");
    assert_eq!(copy.clone(), copy);

    let mut edited = Return::from(vec![1]);
    edited.push(2); // DerefMut
    assert_eq!(edited.into_inner(), vec![1, 2]);
    assert_eq!(Return::<u8>::default(), Return::new(0));
    assert_eq!(
        format!("{:?}", Return::new(5)),
        "Return { was_memoed: false, value: 5 }"
    );
}

/// A hit writes the lock's word and the store's hit count: in a store static
/// both lie on the static's first cache line, whatever address the linker
/// gave it, and so do a sharded store's part locks and counts.
#[test]
fn the_lock_word_and_the_hit_count_share_the_statics_first_cache_line() {
    use memoed::once_cell::sync::Lazy;
    use memoed::{ClockCache, ShardedCache, SizedCache, TimedSizedCache, UnboundCache};
    use std::sync::Mutex;

    static UNBOUND: Lazy<Mutex<UnboundCache<u64, u64>>> =
        Lazy::new(|| Mutex::new(UnboundCache::new()));
    static SIZED: Lazy<Mutex<SizedCache<u64, u64>>> =
        Lazy::new(|| Mutex::new(SizedCache::with_size(10)));
    static BOTH: Lazy<Mutex<TimedSizedCache<u64, u64>>> = Lazy::new(|| {
        Mutex::new(TimedSizedCache::with_size_and_lifespan_and_refresh(
            10, 60, false,
        ))
    });
    static CLOCK: Lazy<Mutex<ClockCache<u64, u64>>> =
        Lazy::new(|| Mutex::new(ClockCache::with_size(10)));

    /// The offsets from the static's start of the mutex and of the store
    /// inside it, whose first field is the hit count.
    fn offsets<S>(cell: &Lazy<Mutex<S>>) -> (usize, usize) {
        let start = cell as *const _ as usize;
        assert_eq!(start % 64, 0, "the static starts a cache line");
        let mutex = &**cell as *const Mutex<S> as usize;
        let store = &*cell.lock().unwrap() as *const S as usize;
        (mutex - start, store - start)
    }
    for (mutex, store) in [
        offsets(&UNBOUND),
        offsets(&SIZED),
        offsets(&BOTH),
        offsets(&CLOCK),
    ] {
        assert!(
            mutex + 4 <= 64 && store + 8 <= 64,
            "mutex at {mutex}, store at {store}"
        );
    }
    let sharded: ShardedCache<ClockCache<u64, u64>> = ShardedCache::with_size(100, 4);
    for key in 0..100 {
        let guard = sharded.lock_part(&key);
        let store = &*guard as *const ClockCache<u64, u64> as usize;
        assert!(
            store % 64 <= 56,
            "a part's store at {} in its line",
            store % 64
        );
    }
}
