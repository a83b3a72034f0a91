//! `#[io_memoed]` with the disk store: generated code compiled and run
//! against real SQLite files.
//!
//! The stores live in one directory of the system's temporary directory;
//! each test clears its own store first. The test of a new process runs this
//! binary again as a child with `MEMOED_DISK_DIR` set to a fresh directory.
#![cfg(feature = "disk")]

use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::thread::sleep;
use std::time::Duration;

use memoed::proc_macro::io_memoed;
use memoed::{DiskCacheErrorKind, IOMemoed, Return};

#[derive(Clone, Debug, PartialEq)]
enum Error {
    Store(DiskCacheErrorKind),
    Body(&'static str),
}

static DOUBLE_CALLS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    disk = true,
    disk_dir = "/tmp/memoed-io-memoed-tests"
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
    // One file per store, named after the module and the static.
    assert_eq!(
        DOUBLE.get().unwrap().path(),
        std::path::Path::new("/tmp/memoed-io-memoed-tests/io_memoed_disk%3A%3ADOUBLE.sqlite3")
    );
    assert!(DOUBLE.get().unwrap().path().exists());
}

static FLAKY_CALLS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    disk,
    disk_dir = "/tmp/memoed-io-memoed-tests"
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
}

static STAMP_CALLS: AtomicUsize = AtomicUsize::new(0);

/// Which call computed the value: 1 for the first, 2 for the second, ...
#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    disk,
    time = 1,
    disk_dir = "/tmp/memoed-io-memoed-tests"
)]
fn stamped(n: u32) -> Result<usize, Error> {
    let _ = n;
    Ok(STAMP_CALLS.fetch_add(1, Ordering::SeqCst) + 1)
}

#[test]
fn entries_expire_after_time_seconds() {
    STAMPED.cache_clear().unwrap();
    assert_eq!(STAMPED.cache_lifespan(), Some(1));
    assert_eq!(stamped(1), Ok(1));
    assert_eq!(stamped(1), Ok(1));
    sleep(Duration::from_millis(2200));
    assert_eq!(stamped(1), Ok(2));
}

static REFRESHED_CALLS: AtomicUsize = AtomicUsize::new(0);
static UNREFRESHED_CALLS: AtomicUsize = AtomicUsize::new(0);

// The options in another order than the setters: the chain fixes the order.
#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    disk_dir = "/tmp/memoed-io-memoed-tests",
    time_refresh = true,
    disk,
    time = 3
)]
fn refreshed(n: u32) -> Result<usize, Error> {
    let _ = n;
    Ok(REFRESHED_CALLS.fetch_add(1, Ordering::SeqCst) + 1)
}

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    disk,
    time = 3,
    time_refresh = false,
    disk_dir = "/tmp/memoed-io-memoed-tests"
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
}

/// Every setter of the chain, with a configuration of memoed's own.
#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    disk,
    disk_dir = "/tmp/memoed-io-memoed-tests",
    connection_config = r##"memoed::DiskConfig {
        busy_timeout: std::time::Duration::from_secs(2),
        ..memoed::DiskConfig::default()
    }"##,
    sync_to_disk_on_cache_change = true,
    time_refresh = false,
    time = 600,
    name = "ALL_SETTERS"
)]
fn all_setters(text: String) -> Result<usize, Error> {
    Ok(text.len())
}

#[test]
fn the_whole_chain_builds_a_working_store() {
    ALL_SETTERS.cache_clear().unwrap();
    assert_eq!(ALL_SETTERS.cache_lifespan(), Some(600));
    // `name` is the file's name as given.
    assert!(ALL_SETTERS
        .get()
        .unwrap()
        .path()
        .ends_with("ALL_SETTERS.sqlite3"));
    assert_eq!(all_setters("four".into()), Ok(4));
    assert_eq!(ALL_SETTERS.cache_get(&"four".to_string()).unwrap(), Some(4));
}

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    disk,
    with_memoed_flag = true,
    disk_dir = "/tmp/memoed-io-memoed-tests"
)]
fn flagged(n: u32) -> Result<Return<Vec<u32>>, Error> {
    Ok(Return::new(vec![n; 3]))
}

#[test]
fn the_flag_is_set_on_hits_only() {
    FLAGGED.cache_clear().unwrap();
    let first = flagged(1).unwrap();
    assert!(!first.was_memoed);
    assert_eq!(first.value, vec![1, 1, 1]);
    let second = flagged(1).unwrap();
    assert!(second.was_memoed);
    assert_eq!(second.value, vec![1, 1, 1]);
    assert_eq!(FLAGGED.cache_get(&1).unwrap(), Some(vec![1, 1, 1]));
}

static VERSION_CALLS: AtomicUsize = AtomicUsize::new(0);

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    disk,
    disk_dir = "/tmp/memoed-io-memoed-tests"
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
}

// ---- async fn with the disk store ------------------------------------------

#[cfg(feature = "async")]
mod async_fns {
    use super::*;

    static ASYNC_CALLS: AtomicUsize = AtomicUsize::new(0);

    #[io_memoed(
        map_error = r##"|e| Error::Store(e.kind())"##,
        disk,
        disk_dir = "/tmp/memoed-io-memoed-tests"
    )]
    async fn fetch(id: u32) -> Result<String, Error> {
        ASYNC_CALLS.fetch_add(1, Ordering::SeqCst);
        tokio::task::yield_now().await;
        Ok(format!("item {id}"))
    }

    #[io_memoed(
        map_error = r##"|e| Error::Store(e.kind())"##,
        disk,
        with_memoed_flag,
        disk_dir = "/tmp/memoed-io-memoed-tests"
    )]
    async fn fetch_flagged(id: u32) -> Result<Return<u32>, Error> {
        Ok(Return::new(id + 1))
    }

    #[tokio::test(flavor = "multi_thread", worker_threads = 2)]
    async fn async_fn_with_the_disk_store() {
        // Priming creates the store, which may hold entries of an earlier run.
        assert!(fetch_prime_cache(0).await.is_ok());
        assert!(fetch_flagged_prime_cache(0).await.is_ok());
        FETCH.get().unwrap().cache_clear().unwrap();
        FETCH_FLAGGED.get().unwrap().cache_clear().unwrap();
        ASYNC_CALLS.store(0, Ordering::SeqCst);

        assert_eq!(fetch(1).await.as_deref(), Ok("item 1"));
        assert_eq!(fetch(1).await.as_deref(), Ok("item 1"));
        assert_eq!(ASYNC_CALLS.load(Ordering::SeqCst), 1);
        // The generated futures can be spawned on a multi-threaded runtime.
        let spawned = tokio::spawn(fetch(2)).await.unwrap();
        assert_eq!(spawned.as_deref(), Ok("item 2"));
        assert_eq!(fetch_prime_cache(1).await.as_deref(), Ok("item 1"));
        assert_eq!(ASYNC_CALLS.load(Ordering::SeqCst), 3);

        let first = fetch_flagged(4).await.unwrap();
        let second = fetch_flagged(4).await.unwrap();
        assert_eq!((first.was_memoed, first.value), (false, 5));
        assert_eq!((second.was_memoed, second.value), (true, 5));
    }
}

// ---- A new process finds the results of the last one ------------------------

static PERSISTED_CALLS: AtomicUsize = AtomicUsize::new(0);

/// No `disk_dir`: the store goes where `MEMOED_DISK_DIR` says.
#[io_memoed(map_error = r##"|e| Error::Store(e.kind())"##, disk)]
fn persisted(n: u32) -> Result<u32, Error> {
    PERSISTED_CALLS.fetch_add(1, Ordering::SeqCst);
    Ok(n * n)
}

/// The child's side of `results_survive_a_new_process`; does nothing in a
/// plain run of the tests.
#[test]
fn persisted_child() {
    if std::env::var_os("MEMOED_IO_MEMOED_CHILD").is_none() {
        return;
    }
    assert_eq!(persisted(12), Ok(144));
    assert_eq!(persisted(12), Ok(144));
    println!("body runs: {}", PERSISTED_CALLS.load(Ordering::SeqCst));
}

fn run_child(dir: &std::path::Path) -> String {
    let out = Command::new(std::env::current_exe().unwrap())
        .args([
            "--exact",
            "persisted_child",
            "--nocapture",
            "--test-threads",
            "1",
        ])
        .env("MEMOED_IO_MEMOED_CHILD", "1")
        .env("MEMOED_DISK_DIR", dir)
        .output()
        .unwrap();
    let stdout = String::from_utf8_lossy(&out.stdout).into_owned();
    assert!(
        out.status.success(),
        "child failed: {stdout}{}",
        String::from_utf8_lossy(&out.stderr)
    );
    // The harness writes its own text on the same line before ours.
    let at = stdout
        .find("body runs: ")
        .unwrap_or_else(|| panic!("child did not report: {stdout}"));
    stdout[at..].lines().next().unwrap().to_string()
}

#[test]
fn results_survive_a_new_process() {
    let dir = tempfile::tempdir().unwrap();
    assert_eq!(run_child(dir.path()), "body runs: 1");
    assert!(dir
        .path()
        .join("io_memoed_disk%3A%3APERSISTED.sqlite3")
        .exists());
    assert_eq!(run_child(dir.path()), "body runs: 0");
}

// ---- A busy or damaged file at the first call -------------------------------

const FAULTS_DIR: &str = "/tmp/memoed-io-memoed-tests/faults";

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    disk,
    disk_dir = "/tmp/memoed-io-memoed-tests/faults",
    connection_config = r##"memoed::DiskConfig {
        busy_timeout: std::time::Duration::from_millis(200),
        ..memoed::DiskConfig::default()
    }"##
)]
fn while_locked(n: u32) -> Result<u32, Error> {
    Ok(n + 1)
}

#[test]
fn a_write_lock_held_at_the_first_call_is_an_error_not_a_panic() {
    std::fs::create_dir_all(FAULTS_DIR).unwrap();
    let path = std::path::Path::new(FAULTS_DIR).join("io_memoed_disk%3A%3AWHILE_LOCKED.sqlite3");
    for suffix in ["", "-wal", "-shm"] {
        std::fs::remove_file(format!("{}{suffix}", path.display())).ok();
    }
    let holder = rusqlite::Connection::open(&path).unwrap();
    holder
        .execute_batch("PRAGMA journal_mode = WAL; BEGIN IMMEDIATE;")
        .unwrap();
    assert_eq!(
        while_locked(1),
        Err(Error::Store(DiskCacheErrorKind::Database))
    );
    assert_eq!(
        while_locked(1),
        Err(Error::Store(DiskCacheErrorKind::Database)),
        "the store did not break for good"
    );
    holder.execute_batch("COMMIT").unwrap();
    assert_eq!(while_locked(1), Ok(2));
    assert_eq!(WHILE_LOCKED.cache_get(&1).unwrap(), Some(2));
}

#[io_memoed(
    map_error = r##"|e| Error::Store(e.kind())"##,
    disk,
    disk_dir = "/tmp/memoed-io-memoed-tests/faults"
)]
fn over_junk(n: u32) -> Result<u32, Error> {
    Ok(n * 3)
}

#[test]
fn a_junk_file_at_the_first_call_is_moved_aside() {
    std::fs::create_dir_all(FAULTS_DIR).unwrap();
    let path = std::path::Path::new(FAULTS_DIR).join("io_memoed_disk%3A%3AOVER_JUNK.sqlite3");
    for suffix in ["-wal", "-shm"] {
        std::fs::remove_file(format!("{}{suffix}", path.display())).ok();
    }
    std::fs::write(&path, "not a database ".repeat(300)).unwrap();
    assert_eq!(over_junk(2), Ok(6));
    assert_eq!(over_junk(2), Ok(6));
    assert_eq!(OVER_JUNK.cache_get(&2).unwrap(), Some(6));
    // Tidy up what this run moved aside.
    for entry in std::fs::read_dir(FAULTS_DIR).unwrap() {
        let entry = entry.unwrap();
        if entry
            .file_name()
            .to_string_lossy()
            .starts_with("io_memoed_disk%3A%3AOVER_JUNK.sqlite3.damaged-")
        {
            std::fs::remove_file(entry.path()).unwrap();
        }
    }
}

#[derive(Clone, Debug, PartialEq, Eq, Hash, serde::Serialize)]
struct Ledger(u32);

#[memoed::proc_macro::memoed_impl]
impl Ledger {
    /// A disk store for a method: the static beside the block, built on
    /// first use like a free function's.
    #[io_memoed(
        map_error = r##"|e| Error::Store(e.kind())"##,
        disk,
        disk_dir = "/tmp/memoed-io-memoed-tests"
    )]
    fn total(&self, n: u32) -> Result<u32, Error> {
        Ok(self.0 * 100 + n)
    }
}

#[test]
fn a_method_keeps_its_results_on_disk_too() {
    LEDGER_TOTAL.cache_clear().unwrap();
    assert_eq!(Ledger(1).total(2), Ok(102));
    assert_eq!(LEDGER_TOTAL.cache_get(&(Ledger(1), 2)).unwrap(), Some(102));
    assert!(LEDGER_TOTAL
        .get()
        .unwrap()
        .path()
        .ends_with("io_memoed_disk%3A%3ALEDGER_TOTAL.sqlite3"));
}
