//! The three attributes inside `#[no_implicit_prelude]` modules, where the
//! generated code can lean on no name the prelude brings (`Option`, `Some`,
//! `Clone`, `std`, the crate `memoed` itself): each store arm compiled there
//! and run, counting how often the bodies run.

#[cfg(any(feature = "redis", feature = "redis_tokio"))]
mod support;

use std::sync::atomic::Ordering;
use std::thread::sleep;
use std::time::Duration;

#[no_implicit_prelude]
mod sync_fns {
    use ::memoed::proc_macro::{memoed, once};
    use ::memoed::Return;
    use ::std::string::String;
    use ::std::sync::atomic::{AtomicUsize, Ordering};

    pub static CALLS: [AtomicUsize; 13] = [const { AtomicUsize::new(0) }; 13];

    fn tick(i: usize) {
        CALLS[i].fetch_add(1, Ordering::SeqCst);
    }

    fn nonzero(n: u32) -> ::core::result::Result<u32, String> {
        if n == 0 {
            ::core::result::Result::Err(String::new())
        } else {
            ::core::result::Result::Ok(n)
        }
    }

    #[memoed]
    pub fn unbound(a: u32, b: String) -> String {
        tick(0);
        ::std::format!("{a}{b}")
    }

    #[memoed(size = 1)]
    pub fn sized(n: u32) -> u32 {
        tick(1);
        n + 1
    }

    #[memoed(time = 60, sync_writes)]
    pub fn timed(s: &'static str) -> usize {
        tick(2);
        s.len()
    }

    #[memoed(result)]
    pub fn fallible(n: u32) -> ::core::result::Result<u32, String> {
        tick(3);
        nonzero(n)
    }

    #[memoed(option, key = "u32", convert = r#"{ n / 10 }"#)]
    pub fn tens(n: u32) -> ::core::option::Option<u32> {
        tick(4);
        if n < 10 {
            ::core::option::Option::None
        } else {
            ::core::option::Option::Some(n / 10)
        }
    }

    #[memoed(time = 1, result, result_fallback)]
    pub fn with_fallback(n: u32) -> ::core::result::Result<u32, String> {
        tick(5);
        if CALLS[5].load(Ordering::SeqCst) == 1 {
            ::core::result::Result::Ok(n)
        } else {
            ::core::result::Result::Err(String::new())
        }
    }

    #[memoed(with_memoed_flag)]
    pub fn flagged(n: u32) -> Return<u32> {
        tick(6);
        Return::new(n)
    }

    #[once]
    pub fn once_plain(n: u32) -> u32 {
        tick(7);
        n
    }

    #[once(time = 60, sync_writes)]
    pub fn once_timed() -> String {
        tick(8);
        String::new()
    }

    #[once(result)]
    pub fn once_fallible(n: u32) -> ::core::result::Result<u32, String> {
        tick(9);
        nonzero(n)
    }

    #[once(option, with_memoed_flag)]
    pub fn once_flagged(n: u32) -> ::core::option::Option<Return<u32>> {
        tick(10);
        ::core::option::Option::Some(Return::new(n))
    }

    #[memoed(sync_writes, result, with_memoed_flag)]
    pub fn flagged_result(n: u32) -> ::core::result::Result<Return<u32>, String> {
        tick(11);
        ::core::result::Result::Ok(Return::new(n))
    }

    #[memoed(size = 4, time = 60, time_refresh)]
    pub fn sized_timed(n: u32) -> u32 {
        tick(12);
        n
    }
}

fn calls(i: usize) -> usize {
    sync_fns::CALLS[i].load(Ordering::SeqCst)
}

#[test]
fn each_memoed_arm_memoizes() {
    use sync_fns::*;
    assert_eq!(unbound(1, "a".into()), "1a");
    assert_eq!(unbound(1, "a".into()), "1a");
    assert_eq!(calls(0), 1);

    // One place: a second key evicts the first.
    assert_eq!((sized(1), sized(1), sized(2), sized(1)), (2, 2, 3, 2));
    assert_eq!(calls(1), 3);

    assert_eq!((timed("abc"), timed("abc")), (3, 3));
    assert_eq!(calls(2), 1);

    // An `Err` is not stored, an `Ok` is.
    assert_eq!(fallible(0), Err(String::new()));
    assert_eq!(fallible(0), Err(String::new()));
    assert_eq!((fallible(7), fallible(7)), (Ok(7), Ok(7)));
    assert_eq!(calls(3), 3);

    // The key is `n / 10`; a `None` is not stored.
    assert_eq!((tens(5), tens(5)), (None, None));
    assert_eq!((tens(42), tens(47)), (Some(4), Some(4)));
    assert_eq!(calls(4), 3);

    assert!(!flagged(3).was_memoed);
    assert!(flagged(3).was_memoed);
    assert_eq!(*flagged(3), 3);
    assert_eq!(calls(6), 1);

    assert!(!flagged_result(3).unwrap().was_memoed);
    assert!(flagged_result(3).unwrap().was_memoed);
    assert_eq!(calls(11), 1);

    assert_eq!((sized_timed(5), sized_timed(5)), (5, 5));
    assert_eq!(calls(12), 1);
}

#[test]
fn an_expired_value_stands_in_for_a_failure() {
    assert_eq!(sync_fns::with_fallback(9), Ok(9));
    assert_eq!(sync_fns::with_fallback(9), Ok(9));
    assert_eq!(calls(5), 1);
    sleep(Duration::from_millis(1100));
    // The body fails now; the expired value is handed back instead.
    assert_eq!(sync_fns::with_fallback(9), Ok(9));
    assert_eq!(calls(5), 2);
}

#[test]
fn each_once_arm_keeps_its_value() {
    use sync_fns::*;
    assert_eq!((once_plain(1), once_plain(2)), (1, 1));
    assert_eq!(calls(7), 1);

    assert_eq!((once_timed(), once_timed()), (String::new(), String::new()));
    assert_eq!(calls(8), 1);

    assert!(once_fallible(0).is_err());
    assert_eq!((once_fallible(4), once_fallible(5)), (Ok(4), Ok(4)));
    assert_eq!(calls(9), 2);

    assert!(!once_flagged(6).unwrap().was_memoed);
    let again = once_flagged(7).unwrap();
    assert!(again.was_memoed);
    assert_eq!(*again, 6);
    assert_eq!(calls(10), 1);
}

#[cfg(feature = "async")]
#[no_implicit_prelude]
mod async_fns {
    use ::memoed::proc_macro::{memoed, once};
    use ::std::sync::atomic::{AtomicUsize, Ordering};

    pub static CALLS: [AtomicUsize; 3] = [const { AtomicUsize::new(0) }; 3];

    #[memoed(size = 10)]
    pub async fn fetch(n: u32) -> u32 {
        CALLS[0].fetch_add(1, Ordering::SeqCst);
        n * 2
    }

    #[memoed(sync_writes, option)]
    pub async fn maybe(n: u32) -> ::core::option::Option<u32> {
        CALLS[1].fetch_add(1, Ordering::SeqCst);
        ::core::option::Option::Some(n)
    }

    #[once(time = 60)]
    pub async fn once_fetch(n: u32) -> u32 {
        CALLS[2].fetch_add(1, Ordering::SeqCst);
        n
    }
}

#[cfg(feature = "async")]
#[tokio::test]
async fn async_functions_memoize() {
    use async_fns::*;
    assert_eq!((fetch(2).await, fetch(2).await), (4, 4));
    assert_eq!((maybe(3).await, maybe(3).await), (Some(3), Some(3)));
    assert_eq!((once_fetch(1).await, once_fetch(2).await), (1, 1));
    for (i, counter) in CALLS.iter().enumerate() {
        assert_eq!(counter.load(Ordering::SeqCst), 1, "function {i}");
    }
}

#[cfg(feature = "disk")]
#[no_implicit_prelude]
mod disk_fns {
    use ::memoed::proc_macro::io_memoed;
    use ::memoed::Return;
    use ::std::string::String;
    use ::std::sync::atomic::{AtomicUsize, Ordering};

    pub static CALLS: [AtomicUsize; 3] = [const { AtomicUsize::new(0) }; 3];

    #[io_memoed(
        map_error = r##"|e| ::std::string::ToString::to_string(&e)"##,
        disk,
        time = 60,
        disk_dir = "/tmp/memoed-no-prelude-tests"
    )]
    pub fn on_disk(n: u64) -> ::core::result::Result<u64, String> {
        CALLS[0].fetch_add(1, Ordering::SeqCst);
        ::core::result::Result::Ok(n * 2)
    }

    #[io_memoed(
        map_error = r##"|e| ::std::string::ToString::to_string(&e)"##,
        disk,
        with_memoed_flag,
        disk_dir = "/tmp/memoed-no-prelude-tests"
    )]
    pub fn on_disk_flagged(n: u64) -> ::core::result::Result<Return<u64>, String> {
        CALLS[1].fetch_add(1, Ordering::SeqCst);
        ::core::result::Result::Ok(Return::new(n))
    }

    #[io_memoed(
        map_error = r##"|e| ::std::string::ToString::to_string(&e)"##,
        disk,
        disk_dir = "/tmp/memoed-no-prelude-tests"
    )]
    pub async fn on_disk_async(n: u64) -> ::core::result::Result<u64, String> {
        CALLS[2].fetch_add(1, Ordering::SeqCst);
        ::core::result::Result::Ok(n + 1)
    }
}

#[cfg(feature = "disk")]
#[test]
fn the_disk_store_memoizes() {
    use disk_fns::*;
    use memoed::IOMemoed;
    ON_DISK.cache_clear().unwrap();
    ON_DISK_FLAGGED.cache_clear().unwrap();
    assert_eq!((on_disk(21), on_disk(21)), (Ok(42), Ok(42)));
    assert_eq!(CALLS[0].load(Ordering::SeqCst), 1);
    assert!(!on_disk_flagged(5).unwrap().was_memoed);
    assert!(on_disk_flagged(5).unwrap().was_memoed);
    assert_eq!(CALLS[1].load(Ordering::SeqCst), 1);
}

#[cfg(all(feature = "disk", feature = "async"))]
#[tokio::test]
async fn the_disk_store_memoizes_async_functions() {
    use disk_fns::*;
    use memoed::IOMemoed;
    // The first call creates the store; it is then cleared of earlier runs.
    on_disk_async(0).await.unwrap();
    ON_DISK_ASYNC.get().unwrap().cache_clear().unwrap();
    let before = CALLS[2].load(Ordering::SeqCst);
    assert_eq!(on_disk_async(1).await, Ok(2));
    assert_eq!(on_disk_async(1).await, Ok(2));
    assert_eq!(CALLS[2].load(Ordering::SeqCst), before + 1);
}

#[cfg(any(feature = "redis", feature = "redis_tokio"))]
#[no_implicit_prelude]
mod redis_fns {
    use ::memoed::proc_macro::io_memoed;
    use ::std::string::String;
    use ::std::sync::atomic::{AtomicUsize, Ordering};

    pub static CALLS: [AtomicUsize; 2] = [const { AtomicUsize::new(0) }; 2];

    #[cfg(feature = "redis")]
    #[io_memoed(
        map_error = r##"|e| ::std::string::ToString::to_string(&e)"##,
        redis,
        time = 60,
        time_refresh,
        cache_prefix_block = r##"{ super::support::unique_prefix("no_prelude") }"##
    )]
    pub fn in_redis(n: u64) -> ::core::result::Result<u64, String> {
        CALLS[0].fetch_add(1, Ordering::SeqCst);
        ::core::result::Result::Ok(n * 3)
    }

    #[cfg(feature = "redis_tokio")]
    #[io_memoed(
        map_error = r##"|e| ::std::string::ToString::to_string(&e)"##,
        redis,
        time = 60,
        cache_prefix_block = r##"{ super::support::unique_prefix("no_prelude_async") }"##
    )]
    pub async fn in_redis_async(n: u64) -> ::core::result::Result<u64, String> {
        CALLS[1].fetch_add(1, Ordering::SeqCst);
        ::core::result::Result::Ok(n * 5)
    }
}

#[cfg(feature = "redis")]
#[test]
fn the_redis_store_memoizes() {
    use redis_fns::*;
    assert_eq!((in_redis(4), in_redis(4)), (Ok(12), Ok(12)));
    assert_eq!(CALLS[0].load(Ordering::SeqCst), 1);
}

#[cfg(feature = "redis_tokio")]
#[tokio::test]
async fn the_async_redis_store_memoizes() {
    use redis_fns::*;
    assert_eq!(in_redis_async(2).await, Ok(10));
    assert_eq!(in_redis_async(2).await, Ok(10));
    assert_eq!(CALLS[1].load(Ordering::SeqCst), 1);
}

#[no_implicit_prelude]
mod many_callers {
    use ::memoed::proc_macro::memoed;
    use ::std::string::String;

    #[memoed(size = 10, shards = 4, sync_writes = "per_key")]
    pub fn sharded_per_key(name: String) -> usize {
        name.len()
    }

    #[memoed(time = 60, shards = 2, sync_writes = true, option = true)]
    pub fn gated(a: u32, b: u32) -> ::core::option::Option<u32> {
        ::core::option::Option::Some(a + b)
    }

    #[memoed(shards = 2, sync_writes = "per_key")]
    pub async fn per_key_async(a: u32) -> u32 {
        a
    }
}

#[test]
fn shards_and_per_key_writes_need_no_prelude() {
    assert_eq!(many_callers::sharded_per_key("abc".into()), 3);
    assert_eq!(many_callers::sharded_per_key("abc".into()), 3);
    assert_eq!(many_callers::gated(1, 2), Some(3));
    assert_eq!(many_callers::SHARDED_PER_KEY.cache_hits(), Some(1));
    let runtime = tokio::runtime::Builder::new_current_thread()
        .build()
        .unwrap();
    assert_eq!(runtime.block_on(many_callers::per_key_async(4)), 4);
}
