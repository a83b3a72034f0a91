//! `#[io_memoed]` on `async fn` with the asynchronous Redis store, against a
//! real `redis-server` (the one at `MEMOED_REDIS_URL`, else 127.0.0.1:6379).
//!
//! The store's connection runs on the runtime that created it, so each
//! static is used by one test only. Prefixes hold the process id.
#![cfg(feature = "redis_tokio")]

use std::sync::atomic::{AtomicUsize, Ordering};
use std::time::Duration;

use memoed::proc_macro::io_memoed;
use memoed::{IOMemoedAsync, RedisCacheErrorKind, Return};

#[derive(Clone, Debug, PartialEq)]
enum Error {
    Store(RedisCacheErrorKind),
    Body(&'static str),
}

fn prefix(name: &str) -> String {
    format!("memoed-io-async-tests:{}:{name}", std::process::id())
}

static SQUARE_CALLS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    redis = true,
    time = 60,
    cache_prefix_block = r##"{ prefix("square") }"##
)]
async fn square(n: u64) -> Result<u64, Error> {
    SQUARE_CALLS.fetch_add(1, Ordering::SeqCst);
    tokio::task::yield_now().await;
    Ok(n * n)
}

#[tokio::test(flavor = "multi_thread", worker_threads = 2)]
async fn a_miss_runs_the_body_and_a_hit_does_not() {
    assert_eq!(square(12).await, Ok(144));
    assert_eq!(square(12).await, Ok(144));
    assert_eq!(SQUARE_CALLS.load(Ordering::SeqCst), 1);
    // The generated future is Send: it can be spawned.
    assert_eq!(tokio::spawn(square(3)).await.unwrap(), Ok(9));
    assert_eq!(SQUARE_CALLS.load(Ordering::SeqCst), 2);
    let store = SQUARE.get().expect("created by the first call");
    assert_eq!(store.cache_get(&12).await.unwrap(), Some(144));
    assert_eq!(store.cache_lifespan(), Some(60));
    store.cache_clear().await.unwrap();
}

static FLAKY_CALLS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    redis,
    time = 60,
    cache_prefix_block = r##"{ prefix("flaky") }"##
)]
async fn flaky(n: u32) -> Result<u32, Error> {
    if FLAKY_CALLS.fetch_add(1, Ordering::SeqCst) == 0 {
        return Err(Error::Body("first call fails"));
    }
    Ok(n)
}

#[tokio::test]
async fn an_err_is_returned_and_never_stored() {
    assert_eq!(flaky(3).await, Err(Error::Body("first call fails")));
    assert_eq!(flaky(3).await, Ok(3));
    assert_eq!(flaky(3).await, Ok(3));
    assert_eq!(FLAKY_CALLS.load(Ordering::SeqCst), 2);
    FLAKY.get().unwrap().cache_clear().await.unwrap();
}

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    redis,
    time = 60,
    time_refresh = true,
    with_memoed_flag = true,
    cache_prefix_block = r##"{ prefix("flagged") }"##
)]
async fn flagged(n: u32) -> Result<Return<String>, Error> {
    Ok(Return::new(format!("value {n}")))
}

#[tokio::test]
async fn the_flag_is_set_on_hits_only() {
    let first = flagged(1).await.unwrap();
    let second = flagged(1).await.unwrap();
    assert_eq!((first.was_memoed, first.value.as_str()), (false, "value 1"));
    assert_eq!(
        (second.was_memoed, second.value.as_str()),
        (true, "value 1")
    );
    FLAGGED.get().unwrap().cache_clear().await.unwrap();
}

static VERSION_CALLS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    redis,
    time = 1,
    cache_prefix_block = r##"{ prefix("versioned") }"##
)]
async fn versioned(n: u32) -> Result<String, Error> {
    Ok(format!(
        "{n}@{}",
        VERSION_CALLS.fetch_add(1, Ordering::SeqCst) + 1
    ))
}

#[tokio::test]
async fn priming_recomputes_and_entries_expire() {
    // Priming first: it creates the store as well.
    assert_eq!(versioned_prime_cache(7).await.as_deref(), Ok("7@1"));
    assert_eq!(versioned(7).await.as_deref(), Ok("7@1"));
    assert_eq!(versioned_prime_cache(7).await.as_deref(), Ok("7@2"));
    assert_eq!(versioned(7).await.as_deref(), Ok("7@2"));
    tokio::time::sleep(Duration::from_millis(2200)).await;
    assert_eq!(versioned(7).await.as_deref(), Ok("7@3"));
    VERSIONED.get().unwrap().cache_clear().await.unwrap();
}

#[io_memoed(map_error = r##"|e| Error::Store(e.kind())"##, redis, time = 60)]
async fn default_prefixed_async(n: u32) -> Result<u32, Error> {
    Ok(n)
}

#[tokio::test]
async fn the_default_prefix_is_the_module_path_and_the_static() {
    assert_eq!(default_prefixed_async(5).await, Ok(5));
    let store = DEFAULT_PREFIXED_ASYNC.get().unwrap();
    assert_eq!(
        store.prefix(),
        "io_memoed_redis_async::DEFAULT_PREFIXED_ASYNC"
    );
    assert_eq!(store.cache_get(&5).await.unwrap(), Some(5));
    store.cache_clear().await.unwrap();
}
