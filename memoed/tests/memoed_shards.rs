//! `#[memoed(shards = N)]`: the store spread over parts by key hash, with
//! whole-store figures on the static.

use std::sync::atomic::{AtomicUsize, Ordering};

use memoed::proc_macro::memoed;

static SQUARE_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(shards = 8)]
fn square(n: u64) -> u64 {
    SQUARE_CALLS.fetch_add(1, Ordering::SeqCst);
    n * n
}

#[test]
fn hits_and_misses_of_all_parts_add_up_under_many_threads() {
    std::thread::scope(|scope| {
        for _ in 0..8 {
            scope.spawn(|| {
                for round in 0..3 {
                    for n in 0..200 {
                        assert_eq!(square(n), n * n, "round {round}");
                    }
                }
            });
        }
    });
    assert_eq!(SQUARE.shards(), 8);
    assert_eq!(SQUARE.cache_size(), 200);
    let computed = SQUARE_CALLS.load(Ordering::SeqCst) as u64;
    // Without sync_writes two threads may both compute a missing key; every
    // call is still either one hit or one miss.
    assert!((200..=8 * 200).contains(&computed), "{computed}");
    assert_eq!(SQUARE.cache_misses(), Some(computed));
    assert_eq!(SQUARE.cache_hits(), Some(8 * 3 * 200 - computed));
    SQUARE.cache_clear();
    assert_eq!(SQUARE.cache_size(), 0);
    assert_eq!(square_prime_cache(3), 9);
    assert_eq!(SQUARE.cache_get(&3), Some(9));
}

// Each store kind under `shards`: the bound is split over the parts.
#[memoed(size = 100, shards = 16)]
fn sized(n: u32) -> u32 {
    n + 1
}

#[memoed(time = 60, shards = 4)]
fn timed(n: u32) -> u32 {
    n + 2
}

#[memoed(size = 10, time = 0, shards = 4)]
fn never_kept(n: u32) -> u32 {
    n + 3
}

#[memoed(size = 3, shards = 16)]
fn tiny(n: u32) -> u32 {
    n
}

#[memoed(size = 1000, shards = 64)]
fn hot(n: u32) -> u32 {
    n * 2
}

#[test]
fn the_parts_of_a_sized_store_hold_its_bound_together() {
    // 1,000 keys fall unevenly into 64 parts; together they still keep all
    // of them.
    (0..1000).for_each(|n| assert_eq!(hot(n), n * 2));
    (0..1000).for_each(|n| assert_eq!(hot(n), n * 2));
    assert_eq!(HOT.cache_size(), 1000);
    assert_eq!(
        (HOT.cache_hits(), HOT.cache_misses()),
        (Some(1000), Some(1000))
    );
    // Past the bound, from many threads: the store keeps to it, but for at
    // most one entry per part that held nothing.
    std::thread::scope(|scope| {
        for thread in 0..8 {
            scope.spawn(move || {
                (0..5000).for_each(|n| assert_eq!(hot(thread * 5000 + n), (thread * 5000 + n) * 2))
            });
        }
    });
    assert!(
        (1000..=1064).contains(&HOT.cache_size()),
        "{}",
        HOT.cache_size()
    );
    HOT.cache_clear();
    (0..1000).for_each(|n| assert_eq!(hot(n), n * 2));
    assert_eq!(HOT.cache_size(), 1000);
}

#[test]
fn every_store_kind_takes_shards_and_splits_its_bound() {
    for n in 0..1000 {
        assert_eq!(sized(n), n + 1);
        assert_eq!(timed(n), n + 2);
        assert_eq!(never_kept(n), n + 3);
        assert_eq!(tiny(n), n);
    }
    assert_eq!((SIZED.shards(), SIZED.cache_capacity()), (16, Some(100)));
    assert_eq!(SIZED.cache_size(), 100);
    assert_eq!(
        (TIMED.cache_size(), TIMED.cache_lifespan()),
        (1000, Some(60))
    );
    assert_eq!(timed(5), 7);
    assert_eq!(TIMED.cache_hits(), Some(1));
    // A lifespan of zero keeps nothing live: every call misses. With both
    // bounds, each part keeps its share of the size.
    assert_eq!(never_kept(5), 8);
    assert_eq!(NEVER_KEPT.cache_hits(), Some(0));
    assert_eq!(
        (NEVER_KEPT.shards(), NEVER_KEPT.cache_capacity()),
        (4, Some(10))
    );
    assert!(NEVER_KEPT.cache_size() <= 10);
    // Fewer entries than shards.
    assert_eq!(
        (TINY.shards(), TINY.cache_size(), TINY.cache_capacity()),
        (3, 3, Some(3))
    );
}

static NAME_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(size = 10, shards = 2)]
fn greet(name: String) -> usize {
    NAME_CALLS.fetch_add(1, Ordering::SeqCst);
    name.len()
}

#[memoed(shards = 2, sync_writes = true)]
fn gated(name: String) -> usize {
    name.len() * 2
}

#[memoed(shards = 2, result = true, result_fallback = true, time = 0)]
fn with_fallback(n: u32) -> Result<u32, String> {
    if n % 2 == 0 {
        Ok(n)
    } else {
        Err(format!("odd {n}"))
    }
}

#[test]
fn the_write_modes_and_the_fallback_work_on_parts() {
    assert_eq!(greet("ada".to_string()), 3);
    assert_eq!(greet("ada".to_string()), 3);
    assert_eq!(NAME_CALLS.load(Ordering::SeqCst), 1);
    assert_eq!(GREET.cache_get(&"ada".to_string()), Some(3));
    assert_eq!(gated("ab".to_string()), 4);
    assert_eq!(gated("ab".to_string()), 4);
    assert_eq!(
        (GATED.cache_hits(), GATED.cache_misses()),
        (Some(1), Some(1))
    );
    assert_eq!(with_fallback(2), Ok(2));
    assert_eq!(with_fallback(3), Err("odd 3".to_string()));
}

#[memoed(shards = 4)]
async fn fetch(id: u32) -> String {
    tokio::task::yield_now().await;
    format!("item-{id}")
}

#[memoed(shards = 4, sync_writes = true)]
async fn fetch_gated(id: u32) -> String {
    tokio::task::yield_now().await;
    format!("gated-{id}")
}

#[tokio::test(flavor = "multi_thread", worker_threads = 4)]
async fn async_fn_takes_shards() {
    let tasks: Vec<_> = (0..16)
        .map(|i| tokio::spawn(async move { (fetch(i % 4).await, fetch_gated(i % 4).await) }))
        .collect();
    for (i, task) in tasks.into_iter().enumerate() {
        let i = i % 4;
        assert_eq!(
            task.await.unwrap(),
            (format!("item-{i}"), format!("gated-{i}"))
        );
    }
    assert_eq!(FETCH.cache_size(), 4);
    // One lock per part for sync_writes: each key computed once.
    assert_eq!(FETCH_GATED.cache_misses(), Some(4));
    assert_eq!(fetch_prime_cache(9).await, "item-9");
}

#[memoed(shards = 4)]
fn counted(n: u64) -> u64 {
    n
}

#[test]
fn hits_stay_exact_with_more_threads_than_count_stripes() {
    (0..50).for_each(|n| assert_eq!(counted(n), n));
    // More threads than the per-thread stripes, some of them past the end
    // of others, whose stripes the later ones take over.
    for _ in 0..2 {
        std::thread::scope(|scope| {
            for _ in 0..40 {
                scope.spawn(|| (0..50).for_each(|n| assert_eq!(counted(n), n)));
            }
        });
    }
    assert_eq!(
        (COUNTED.cache_hits(), COUNTED.cache_misses()),
        (Some(2 * 40 * 50), Some(50))
    );
}
