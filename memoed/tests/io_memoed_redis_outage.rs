//! `#[io_memoed]` with a Redis server that is down, then up, then down and
//! up again: every call while it is down returns the mapped store error,
//! nothing panics, and calls succeed again once it is back.
//!
//! The store is the default one the macro writes, pointed at a server of
//! this test's own through `MEMOED_REDIS_URL`. The variable is set for the
//! whole process, so this file holds this one test only.
#![cfg(feature = "redis")]

use std::net::{TcpListener, TcpStream};
use std::process::{Child, Command, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::thread::sleep;
use std::time::{Duration, Instant};

use memoed::proc_macro::io_memoed;
use memoed::RedisCacheErrorKind;

#[derive(Clone, Debug, PartialEq)]
enum Error {
    Store(RedisCacheErrorKind, &'static str),
}

static CALLS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind(), e.operation())"##,
    redis = true,
    time = 60
)]
fn lookup(n: u32) -> Result<u32, Error> {
    CALLS.fetch_add(1, Ordering::SeqCst);
    Ok(n * 3)
}

/// `redis-server` on `port`, stopped when dropped.
struct OwnServer(Child);

impl OwnServer {
    fn start(port: u16) -> OwnServer {
        let child = Command::new("redis-server")
            .args(["--port", &port.to_string(), "--bind", "127.0.0.1"])
            .args(["--save", "", "--appendonly", "no"])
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
        OwnServer(child)
    }
}

impl Drop for OwnServer {
    fn drop(&mut self) {
        let _ = self.0.kill();
        let _ = self.0.wait();
    }
}

fn assert_unreachable(result: Result<u32, Error>) {
    match result {
        Err(Error::Store(kind, "get")) => assert!(
            matches!(
                kind,
                RedisCacheErrorKind::Connection | RedisCacheErrorKind::Timeout
            ),
            "{kind:?}"
        ),
        other => panic!("expected the mapped lookup error, got {other:?}"),
    }
}

#[test]
fn an_unreachable_server_is_the_mapped_error_until_it_is_back() {
    let port = TcpListener::bind("127.0.0.1:0")
        .unwrap()
        .local_addr()
        .unwrap()
        .port();
    std::env::set_var("MEMOED_REDIS_URL", format!("redis://127.0.0.1:{port}/"));

    // Down from the start: the store is still created, the lookup fails and
    // the body does not run.
    assert_unreachable(lookup(1));
    assert_unreachable(lookup(1));
    assert_eq!(CALLS.load(Ordering::SeqCst), 0);

    let server = OwnServer::start(port);
    assert_eq!(lookup(1), Ok(3));
    assert_eq!(lookup(1), Ok(3));
    assert_eq!(CALLS.load(Ordering::SeqCst), 1);

    drop(server);
    assert_unreachable(lookup(1));
    // Priming never looks up: the body runs, then the write fails.
    match lookup_prime_cache(2) {
        Err(Error::Store(_, "set")) => {}
        other => panic!("expected the mapped write error, got {other:?}"),
    }
    assert_eq!(CALLS.load(Ordering::SeqCst), 2);

    // Back, empty: the same store reconnects.
    let _server = OwnServer::start(port);
    assert_eq!(lookup(1), Ok(3));
    assert_eq!(lookup(1), Ok(3));
    assert_eq!(CALLS.load(Ordering::SeqCst), 3);
}
