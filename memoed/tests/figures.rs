//! The figures of stores behind generated functions, after scripted calls,
//! compared count for count: loads and load failures as the body's results
//! (stored, not stored, panicked, dropped) come, evictions as the store
//! makes room, and the IO stores' counts against a real SQLite file and a
//! real Redis.

use std::panic::catch_unwind;
use std::thread::sleep;
use std::time::Duration;

use memoed::proc_macro::memoed;
use memoed::{Evictions, Figures, Memoed};

/// The figures of a `#[memoed]` store static.
macro_rules! figures_of {
    ($store:ident) => {
        $store
            .lock()
            .unwrap_or_else(|e| e.into_inner())
            .cache_figures()
    };
}

#[memoed(size = 2)]
fn slow_square(n: u64) -> u64 {
    sleep(Duration::from_millis(2));
    n * n
}

#[test]
fn hits_misses_loads_and_evictions_of_a_sized_store() {
    for n in [1, 2, 1, 3, 1, 2] {
        assert_eq!(slow_square(n), n * n);
    }
    // 3 pushes out 2, then 2 pushes out 3: 1 was used more recently.
    assert_eq!(slow_square_prime_cache(1), 1); // replaces the stored 1
    let figures = figures_of!(SLOW_SQUARE);
    let expected = Figures {
        hits: 2,
        misses: 4,
        loads: 5,
        load_failures: 0,
        load_time: figures.load_time,
        evictions: Evictions {
            size: 2,
            replaced: 1,
            ..Evictions::default()
        },
        errors: 0,
    };
    assert_eq!(figures, expected);
    assert!(
        figures.load_time >= Duration::from_millis(10),
        "{figures:?}"
    );
    assert!(figures.load_time < Duration::from_secs(10), "{figures:?}");
}

#[memoed(result = true)]
fn parse(text: &'static str) -> Result<u32, String> {
    text.parse().map_err(|_| format!("not a number: {text}"))
}

#[memoed(option = true)]
fn first_char(text: &'static str) -> Option<char> {
    text.chars().next()
}

#[test]
fn results_that_are_not_stored_are_load_failures() {
    for text in ["7", "x", "x", "7"] {
        let _ = parse(text);
    }
    let figures = figures_of!(PARSE);
    assert_eq!(
        (
            figures.hits,
            figures.misses,
            figures.loads,
            figures.load_failures
        ),
        (1, 3, 1, 2)
    );
    for text in ["", "a", "", "a"] {
        first_char(text);
    }
    let figures = figures_of!(FIRST_CHAR);
    assert_eq!(
        (
            figures.hits,
            figures.misses,
            figures.loads,
            figures.load_failures
        ),
        (1, 3, 1, 2)
    );
}

#[memoed]
fn checked(n: u32) -> u32 {
    assert!(n > 0, "no zero");
    n
}

#[memoed(sync_writes = true)]
fn checked_in_turn(n: u32) -> u32 {
    assert!(n > 0, "no zero");
    n
}

#[test]
fn a_panicking_body_is_a_load_failure_and_later_calls_still_count() {
    assert!(catch_unwind(|| checked(0)).is_err());
    assert_eq!(checked(1), 1);
    assert_eq!(checked(1), 1);
    let figures = figures_of!(CHECKED);
    assert_eq!(
        (
            figures.hits,
            figures.misses,
            figures.loads,
            figures.load_failures
        ),
        (1, 2, 1, 1)
    );
    // Under `sync_writes` the lock is held while the body runs: it is let go
    // before the panic is reported.
    assert!(catch_unwind(|| checked_in_turn(0)).is_err());
    assert_eq!(checked_in_turn(2), 2);
    assert_eq!(checked_in_turn(2), 2);
    let figures = figures_of!(CHECKED_IN_TURN);
    assert_eq!(
        (
            figures.hits,
            figures.misses,
            figures.loads,
            figures.load_failures
        ),
        (1, 2, 1, 1)
    );
}

#[memoed(time = 1, result = true, result_fallback = true)]
fn rate(day: u32) -> Result<u32, ()> {
    if day == 0 {
        Err(())
    } else {
        Ok(day * 10)
    }
}

#[test]
fn an_error_answered_by_an_old_value_is_still_a_load_failure() {
    rate(0).unwrap_err();
    assert_eq!(rate(3), Ok(30));
    let figures = figures_of!(RATE);
    assert_eq!((figures.loads, figures.load_failures), (1, 1));
}

#[memoed(size = 3, shards = 2)]
fn cube(n: u64) -> u64 {
    n * n * n
}

#[memoed(sync_writes = "per_key", result = true)]
fn checked_once(n: u32) -> Result<u32, String> {
    assert!(n != 0, "no zero");
    if n > 100 {
        return Err(format!("{n} is too large"));
    }
    Ok(n)
}

#[test]
fn a_sharded_store_adds_up_its_parts() {
    for n in [1, 2, 3, 1, 2, 3, 4, 5, 6, 7] {
        assert_eq!(cube(n), n * n * n);
    }
    cube_prime_cache(7);
    let figures = CUBE.cache_figures();
    // Seven keys in room for three: every key not held was evicted for
    // room, whatever parts they fell in (a part may hold one past the bound
    // for a while); 7 primed over itself.
    assert_eq!(
        (
            figures.hits,
            figures.misses,
            figures.loads,
            figures.load_failures
        ),
        (3, 7, 8, 0)
    );
    let held = CUBE.cache_size() as u64;
    assert!((3..=4).contains(&held), "{held} entries");
    assert_eq!(
        (figures.evictions.size, figures.evictions.replaced),
        (7 - held, 1)
    );
}

#[test]
fn per_key_computing_reports_its_runs() {
    assert!(catch_unwind(|| checked_once(0)).is_err());
    assert_eq!(checked_once(5), Ok(5));
    assert_eq!(checked_once(5), Ok(5));
    assert!(checked_once(500).is_err());
    let figures = figures_of!(CHECKED_ONCE);
    assert_eq!(
        (
            figures.hits,
            figures.misses,
            figures.loads,
            figures.load_failures
        ),
        (1, 3, 1, 2)
    );
}

#[cfg(feature = "async")]
mod asynchronous {
    use super::*;

    #[memoed]
    async fn fetch(n: u32) -> u32 {
        if n == 0 {
            tokio::time::sleep(Duration::from_secs(60)).await;
        }
        n + 1
    }

    #[tokio::test]
    async fn an_async_body_dropped_while_it_runs_is_a_load_failure() {
        assert_eq!(fetch(1).await, 2);
        assert_eq!(fetch(1).await, 2);
        let dropped = tokio::time::timeout(Duration::from_millis(20), fetch(0)).await;
        assert!(dropped.is_err());
        let figures = FETCH.lock().await.cache_figures();
        assert_eq!(
            (
                figures.hits,
                figures.misses,
                figures.loads,
                figures.load_failures
            ),
            (1, 2, 1, 1)
        );
    }
}

#[cfg(feature = "disk")]
mod disk {
    use memoed::proc_macro::io_memoed;
    use memoed::IOMemoed;

    #[io_memoed(
        map_error = r##"|e| e.to_string()"##,
        disk = true,
        disk_dir = "/tmp/memoed-figures-tests"
    )]
    fn halve(n: u64) -> Result<u64, String> {
        if n % 2 == 1 {
            return Err(format!("{n} is odd"));
        }
        Ok(n / 2)
    }

    #[test]
    fn the_disk_store_counts_this_processs_calls() {
        HALVE.cache_clear().unwrap();
        for n in [4, 4, 3, 3] {
            let _ = halve(n);
        }
        assert_eq!(halve_prime_cache(4), Ok(2)); // replaces the stored 2
        assert_eq!(HALVE.cache_remove(&4).unwrap(), Some(2));
        let figures = HALVE.cache_figures();
        assert_eq!(
            (
                figures.hits,
                figures.misses,
                figures.loads,
                figures.load_failures
            ),
            (1, 3, 2, 2)
        );
        assert_eq!(
            (
                figures.evictions.replaced,
                figures.evictions.removed,
                figures.errors
            ),
            (1, 1, 0)
        );
    }

    #[io_memoed(
        map_error = r##"|e| e.to_string()"##,
        disk = true,
        disk_dir = "/tmp/memoed-figures-tests",
        sync_writes = "per_key"
    )]
    fn halve_once(n: u64) -> Result<u64, String> {
        if n % 2 == 1 {
            return Err(format!("{n} is odd"));
        }
        Ok(n / 2)
    }

    #[test]
    fn per_key_steps_report_the_leaders_runs() {
        HALVE_ONCE.get().unwrap().cache_clear().unwrap();
        for n in [6, 6, 5] {
            let _ = halve_once(n);
        }
        let figures = HALVE_ONCE.cache_figures();
        assert_eq!((figures.loads, figures.load_failures), (1, 1));
    }
}

#[cfg(feature = "redis")]
mod redis {
    use memoed::proc_macro::io_memoed;
    use memoed::IOMemoed;

    fn prefix() -> String {
        format!("memoed-figures-tests:{}:halve", std::process::id())
    }

    #[io_memoed(
        map_error = r##"|e| e.to_string()"##,
        redis = true,
        time = 60,
        cache_prefix_block = r##"{ prefix() }"##
    )]
    fn halve(n: u64) -> Result<u64, String> {
        if n % 2 == 1 {
            return Err(format!("{n} is odd"));
        }
        Ok(n / 2)
    }

    #[test]
    fn the_redis_store_counts_this_processs_calls() {
        HALVE
            .cache_clear()
            .expect("a Redis on MEMOED_REDIS_URL or 127.0.0.1:6379");
        for n in [4, 4, 3, 3] {
            let _ = halve(n);
        }
        assert_eq!(halve_prime_cache(4), Ok(2));
        assert_eq!(HALVE.cache_remove(&4).unwrap(), Some(2));
        let figures = HALVE.cache_figures();
        assert_eq!(
            (
                figures.hits,
                figures.misses,
                figures.loads,
                figures.load_failures
            ),
            (1, 3, 2, 2)
        );
        assert_eq!(
            (
                figures.evictions.replaced,
                figures.evictions.removed,
                figures.errors
            ),
            (1, 1, 0)
        );
        HALVE.cache_clear().unwrap();
    }
}
