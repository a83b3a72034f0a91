//! A store that cannot be built from the environment (`MEMOED_REDIS_URL`,
//! `MEMOED_DISK_DIR`) makes every call of the memoized function return the
//! build's error through `map_error`, never panic; fixing the setting heals
//! the running program at its next call. The settings are the whole
//! process's, so this file holds this one test only.
#![cfg(all(feature = "redis", feature = "disk"))]

mod support;

use std::sync::atomic::{AtomicUsize, Ordering};

use memoed::proc_macro::io_memoed;

static RUNS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(map_error = r##"|e| e.to_string()"##, redis, time = 60)]
fn through_redis(n: u32) -> Result<u32, String> {
    RUNS.fetch_add(1, Ordering::SeqCst);
    Ok(n + 1)
}

#[io_memoed(map_error = r##"|e| e.to_string()"##, disk)]
fn through_disk(n: u32) -> Result<u32, String> {
    RUNS.fetch_add(1, Ordering::SeqCst);
    Ok(n * 2)
}

#[cfg(feature = "redis_tokio")]
#[io_memoed(map_error = r##"|e| e.to_string()"##, redis, time = 60)]
async fn through_async_redis(n: u32) -> Result<u32, String> {
    RUNS.fetch_add(1, Ordering::SeqCst);
    Ok(n + 3)
}

/// Runs `call` twice under each bad value of `variable`: both calls fail
/// with a message holding the expected text, and the body never runs.
/// Then `good` heals it: a miss that runs the body, then a hit.
fn fails_then_heals<T: PartialEq + std::fmt::Debug>(
    variable: &str,
    bad: &[(&str, &str)],
    good: &str,
    call: impl Fn() -> Result<T, String>,
    healed: T,
) {
    for (value, expected) in bad {
        std::env::set_var(variable, value);
        for attempt in 0..2 {
            let error = call().expect_err("a store that cannot be built");
            assert!(
                error.contains(expected),
                "{variable}={value}, call {attempt}: {error}"
            );
        }
    }
    let before = RUNS.load(Ordering::SeqCst);
    assert_eq!(before, 0, "no body ran while the store could not be built");
    std::env::set_var(variable, good);
    assert_eq!(call(), Ok(healed));
    RUNS.store(0, Ordering::SeqCst);
    assert_eq!(call().map(|_| ()), Ok(()));
    assert_eq!(
        RUNS.swap(0, Ordering::SeqCst),
        0,
        "the second call is a hit"
    );
}

#[test]
fn a_bad_setting_is_an_error_until_it_is_fixed() {
    let server = support::OwnServer::start();
    let port = support::free_port();
    let http = format!("http://127.0.0.1:{port}/");
    let http_shown =
        format!("redis store `io_memoed_env_settings::THROUGH_REDIS` at {http}: build failed: ");
    let bad_urls = [
        (http.as_str(), http_shown.as_str()),
        (http.as_str(), "(the URL of MEMOED_REDIS_URL)"),
        (
            "redis://127.0.0.1:notaport/",
            "at redis://127.0.0.1:notaport/: build failed: ",
        ),
        (
            "redis://:hunter2@127.0.0.1:notaport/",
            "at redis://***@127.0.0.1:notaport/: build failed: ",
        ),
    ];
    fails_then_heals(
        "MEMOED_REDIS_URL",
        &bad_urls,
        &server.url(),
        || through_redis(1),
        2,
    );

    #[cfg(feature = "redis_tokio")]
    {
        let runtime = tokio::runtime::Builder::new_current_thread()
            .enable_all()
            .build()
            .unwrap();
        let bad_urls = [(
            http.as_str(),
            "redis store `io_memoed_env_settings::THROUGH_ASYNC_REDIS` at http://",
        )];
        std::env::set_var("MEMOED_REDIS_URL", &http);
        fails_then_heals(
            "MEMOED_REDIS_URL",
            &bad_urls,
            &server.url(),
            || runtime.block_on(through_async_redis(1)),
            4,
        );
    }

    let dir = tempfile::tempdir().unwrap();
    let bad_dirs = [(
        "/proc/nope",
        "cannot create the directory /proc/nope (the directory of MEMOED_DISK_DIR): ",
    )];
    fails_then_heals(
        "MEMOED_DISK_DIR",
        &bad_dirs,
        dir.path().to_str().unwrap(),
        || through_disk(4),
        8,
    );
    // The file is named after the module and the static, `::` escaped.
    assert!(dir
        .path()
        .join("io_memoed_env_settings%3A%3ATHROUGH_DISK.sqlite3")
        .exists());
}
