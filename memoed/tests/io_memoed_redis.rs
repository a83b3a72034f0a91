//! `#[io_memoed]` with the blocking Redis store: generated code compiled and
//! run against a real `redis-server` (the one at `MEMOED_REDIS_URL`, else
//! 127.0.0.1:6379). Each store's prefix holds the process id, so runs do not
//! meet each other's entries, and each test clears its own store.
#![cfg(feature = "redis")]

use std::net::{TcpListener, TcpStream};
use std::process::{Child, Command, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::OnceLock;
use std::thread::sleep;
use std::time::{Duration, Instant};

use memoed::proc_macro::io_memoed;
use memoed::{IOMemoed, RedisCacheErrorKind, Return};

#[derive(Clone, Debug, PartialEq)]
enum Error {
    Store(RedisCacheErrorKind, String),
    Body(&'static str),
}

/// The key prefix of one test's store: unique to this process.
fn prefix(name: &str) -> String {
    format!("memoed-io-tests:{}:{name}", std::process::id())
}

fn server_url() -> String {
    std::env::var("MEMOED_REDIS_URL").unwrap_or_else(|_| "redis://127.0.0.1:6379/".into())
}

/// Runs `redis-cli` against the shared server and returns its answer.
fn redis_cli(args: &[&str]) -> String {
    let out = Command::new("redis-cli")
        .arg("-u")
        .arg(server_url())
        .args(args)
        .output()
        .expect("redis-cli runs");
    assert!(out.status.success(), "redis-cli {args:?}: {out:?}");
    // Values are binary: only their presence is looked at.
    String::from_utf8_lossy(&out.stdout).trim().to_string()
}

static DOUBLE_CALLS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind(), e.to_string())"##,
    redis = true,
    time = 60,
    cache_prefix_block = r##"{ prefix("double") }"##
)]
fn double(n: u64) -> Result<u64, Error> {
    DOUBLE_CALLS.fetch_add(1, Ordering::SeqCst);
    Ok(n * 2)
}

#[test]
fn a_miss_runs_the_body_and_a_hit_does_not() {
    DOUBLE.cache_clear().unwrap();
    assert_eq!(double(21), Ok(42));
    assert_eq!(double(21), Ok(42));
    assert_eq!(DOUBLE_CALLS.load(Ordering::SeqCst), 1);
    assert_eq!(double(5), Ok(10));
    assert_eq!(DOUBLE_CALLS.load(Ordering::SeqCst), 2);
    assert_eq!(DOUBLE.cache_get(&21).unwrap(), Some(42));
    DOUBLE.cache_clear().unwrap();
}

static FLAKY_CALLS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind(), e.to_string())"##,
    redis,
    time = 60,
    cache_prefix_block = r##"{ prefix("flaky") }"##
)]
fn flaky(n: u32) -> Result<u32, Error> {
    if FLAKY_CALLS.fetch_add(1, Ordering::SeqCst) == 0 {
        return Err(Error::Body("first call fails"));
    }
    Ok(n)
}

#[test]
fn an_err_is_returned_and_never_stored() {
    FLAKY.cache_clear().unwrap();
    assert_eq!(flaky(3), Err(Error::Body("first call fails")));
    assert_eq!(FLAKY.cache_get(&3).unwrap(), None);
    assert_eq!(flaky(3), Ok(3));
    assert_eq!(flaky(3), Ok(3));
    assert_eq!(FLAKY_CALLS.load(Ordering::SeqCst), 2);
    FLAKY.cache_clear().unwrap();
}

static STAMP_CALLS: AtomicUsize = AtomicUsize::new(0);

/// Which call computed the value: 1 for the first, 2 for the second, ...
#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind(), e.to_string())"##,
    redis,
    time = 1,
    cache_prefix_block = r##"{ prefix("stamped") }"##
)]
fn stamped(n: u32) -> Result<usize, Error> {
    let _ = n;
    Ok(STAMP_CALLS.fetch_add(1, Ordering::SeqCst) + 1)
}

#[test]
fn entries_expire_after_time_seconds() {
    STAMPED.cache_clear().unwrap();
    assert_eq!(stamped(1), Ok(1));
    assert_eq!(stamped(1), Ok(1));
    sleep(Duration::from_millis(2200));
    assert_eq!(stamped(1), Ok(2));
    STAMPED.cache_clear().unwrap();
}

static REFRESHED_CALLS: AtomicUsize = AtomicUsize::new(0);
static UNREFRESHED_CALLS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind(), e.to_string())"##,
    redis,
    time = 3,
    time_refresh = true,
    cache_prefix_block = r##"{ prefix("refreshed") }"##
)]
fn refreshed(n: u32) -> Result<usize, Error> {
    let _ = n;
    Ok(REFRESHED_CALLS.fetch_add(1, Ordering::SeqCst) + 1)
}

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind(), e.to_string())"##,
    redis,
    time = 3,
    time_refresh = false,
    cache_prefix_block = r##"{ prefix("unrefreshed") }"##
)]
fn unrefreshed(n: u32) -> Result<usize, Error> {
    let _ = n;
    Ok(UNREFRESHED_CALLS.fetch_add(1, Ordering::SeqCst) + 1)
}

#[test]
fn time_refresh_renews_the_lifespan_on_a_hit() {
    REFRESHED.cache_clear().unwrap();
    UNREFRESHED.cache_clear().unwrap();
    assert_eq!((refreshed(1), unrefreshed(1)), (Ok(1), Ok(1)));
    sleep(Duration::from_secs(2));
    // Both hit; only the refreshed entry now lives until 2 + 3 seconds.
    assert_eq!((refreshed(1), unrefreshed(1)), (Ok(1), Ok(1)));
    sleep(Duration::from_secs(2));
    assert_eq!((refreshed(1), unrefreshed(1)), (Ok(1), Ok(2)));
    REFRESHED.cache_clear().unwrap();
    UNREFRESHED.cache_clear().unwrap();
}

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind(), e.to_string())"##,
    redis,
    time = 60,
    with_memoed_flag = true,
    cache_prefix_block = r##"{ prefix("flagged") }"##
)]
fn flagged(n: u32) -> Result<Return<String>, Error> {
    Ok(Return::new(format!("value {n}")))
}

#[test]
fn the_flag_is_set_on_hits_only() {
    FLAGGED.cache_clear().unwrap();
    let first = flagged(1).unwrap();
    assert!(!first.was_memoed);
    assert_eq!(first.value, "value 1");
    let second = flagged(1).unwrap();
    assert!(second.was_memoed);
    assert_eq!(second.value, "value 1");
    // The store keeps the bare value, not the wrapper.
    assert_eq!(FLAGGED.cache_get(&1).unwrap(), Some("value 1".to_string()));
    FLAGGED.cache_clear().unwrap();
}

static VERSION_CALLS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind(), e.to_string())"##,
    redis,
    time = 60,
    cache_prefix_block = r##"{ prefix("versioned") }"##
)]
fn versioned(n: u32) -> Result<String, Error> {
    Ok(format!(
        "{n}@{}",
        VERSION_CALLS.fetch_add(1, Ordering::SeqCst) + 1
    ))
}

#[test]
fn priming_always_recomputes_and_overwrites() {
    VERSIONED.cache_clear().unwrap();
    assert_eq!(versioned(7).as_deref(), Ok("7@1"));
    assert_eq!(versioned(7).as_deref(), Ok("7@1"));
    assert_eq!(versioned_prime_cache(7).as_deref(), Ok("7@2"));
    assert_eq!(versioned_prime_cache(7).as_deref(), Ok("7@3"));
    assert_eq!(versioned(7).as_deref(), Ok("7@3"));
    // Priming a key never asked for stores it too.
    assert_eq!(versioned_prime_cache(8).as_deref(), Ok("8@4"));
    assert_eq!(versioned(8).as_deref(), Ok("8@4"));
    VERSIONED.cache_clear().unwrap();
}

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind(), e.to_string())"##,
    redis,
    time = 60
)]
fn default_prefixed(n: u32) -> Result<u32, Error> {
    Ok(n + 1)
}

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind(), e.to_string())"##,
    redis,
    time = 60,
    name = "NAMED_USERS"
)]
fn named(n: u32) -> Result<u32, Error> {
    Ok(n + 2)
}

#[test]
fn the_default_prefix_is_the_module_path_and_the_static() {
    DEFAULT_PREFIXED.cache_clear().unwrap();
    NAMED_USERS.cache_clear().unwrap();
    assert_eq!(
        DEFAULT_PREFIXED.get().unwrap().prefix(),
        "io_memoed_redis::DEFAULT_PREFIXED"
    );
    assert_eq!(default_prefixed(41), Ok(42));
    assert!(!redis_cli(&["GET", "io_memoed_redis::DEFAULT_PREFIXED:#41"]).is_empty());
    assert_eq!(
        redis_cli(&["TTL", "io_memoed_redis::DEFAULT_PREFIXED:#41"])
            .parse::<i64>()
            .map(|ttl| ttl > 0 && ttl <= 60),
        Ok(true)
    );
    assert_eq!(named(1), Ok(3));
    // `name` is the prefix as given.
    assert_eq!(redis_cli(&["EXISTS", "NAMED_USERS:#1"]), "1");
    DEFAULT_PREFIXED.cache_clear().unwrap();
    NAMED_USERS.cache_clear().unwrap();
    assert_eq!(
        redis_cli(&["EXISTS", "io_memoed_redis::DEFAULT_PREFIXED:#41"]),
        "0"
    );
}

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind(), e.to_string())"##,
    redis,
    time = 60,
    key = "String",
    convert = r##"{ format!("{}/{}", a, b) }"##,
    cache_prefix_block = r##"{ prefix("keyed") }"##
)]
fn keyed(a: u32, b: u32) -> Result<u32, Error> {
    Ok(a * 100 + b)
}

#[test]
fn key_and_convert_choose_the_stored_key() {
    KEYED.cache_clear().unwrap();
    assert_eq!(keyed(1, 2), Ok(102));
    assert_eq!(KEYED.cache_get(&"1/2".to_string()).unwrap(), Some(102));
    // A value written under the key is what the next call answers.
    KEYED.cache_set("3/4".to_string(), 7).unwrap();
    assert_eq!(keyed(3, 4), Ok(7));
    KEYED.cache_clear().unwrap();
}

// ---- A server that refuses writes ------------------------------------------

/// A `redis-server` of this test's own, stopped when dropped.
struct OwnServer {
    child: Child,
    url: String,
}

impl OwnServer {
    fn start(extra: &[&str]) -> OwnServer {
        let port = TcpListener::bind("127.0.0.1:0")
            .unwrap()
            .local_addr()
            .unwrap()
            .port();
        let child = Command::new("redis-server")
            .args(["--port", &port.to_string(), "--bind", "127.0.0.1"])
            .args(["--save", "", "--appendonly", "no"])
            .args(extra)
            .stdout(Stdio::null())
            .stderr(Stdio::null())
            .spawn()
            .expect("redis-server starts");
        let deadline = Instant::now() + Duration::from_secs(10);
        while TcpStream::connect(("127.0.0.1", port)).is_err() {
            assert!(
                Instant::now() < deadline,
                "redis-server on {port} does not listen"
            );
            sleep(Duration::from_millis(20));
        }
        OwnServer {
            child,
            url: format!("redis://127.0.0.1:{port}/"),
        }
    }
}

impl Drop for OwnServer {
    fn drop(&mut self) {
        let _ = self.child.kill();
        let _ = self.child.wait();
    }
}

static REFUSING_URL: OnceLock<String> = OnceLock::new();
static REFUSED_CALLS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind(), e.to_string())"##,
    redis,
    create = r##"{
        memoed::RedisCache::new("refused", 60)
            .set_connection_string(REFUSING_URL.get().expect("server started").clone())
            .build()
            .expect("valid settings")
    }"##
)]
fn refused(n: u32) -> Result<u32, Error> {
    REFUSED_CALLS.fetch_add(1, Ordering::SeqCst);
    Ok(n)
}

#[test]
fn a_write_error_after_the_computation_is_the_mapped_error() {
    // Reads are served, writes refused: no replica can confirm them.
    let server = OwnServer::start(&["--min-replicas-to-write", "1"]);
    REFUSING_URL.set(server.url.clone()).unwrap();
    for calls in 1..=2 {
        match refused(9) {
            Err(Error::Store(RedisCacheErrorKind::Server, text)) => {
                assert!(text.contains("set failed"), "{text}")
            }
            other => panic!("expected the mapped write error, got {other:?}"),
        }
        // The body ran, and its value was not kept.
        assert_eq!(REFUSED_CALLS.load(Ordering::SeqCst), calls);
    }
    assert_eq!(REFUSED.cache_get(&9).unwrap(), None);
    assert_eq!(
        refused_prime_cache(9).map_err(|_| "refused"),
        Err("refused")
    );
}
