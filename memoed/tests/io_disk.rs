//! `DiskCache` on real SQLite files in temporary directories.

#![cfg(feature = "disk")]

use std::path::Path;
use std::sync::{Mutex, Once};
use std::time::{Duration, Instant};

use memoed::{DiskCache, DiskCacheErrorKind, DiskConfig, IOMemoed};

/// A store that waits at most `millis` for a busy file.
fn impatient<K, V>(dir: &Path, name: &str, millis: u64) -> DiskCache<K, V> {
    DiskCache::new(name)
        .set_connection_config(DiskConfig {
            busy_timeout: Duration::from_millis(millis),
            ..DiskConfig::default()
        })
        .set_disk_directory(dir)
        .build()
        .unwrap()
}

fn open<K, V>(dir: &Path, name: &str) -> DiskCache<K, V> {
    DiskCache::new(name)
        .set_disk_directory(dir)
        .build()
        .unwrap()
}

#[test]
fn hits_misses_previous_values_removal_and_clear() {
    let dir = tempfile::tempdir().unwrap();
    let store: DiskCache<(String, u32), Vec<u8>> = open(dir.path(), "thumbnails");
    let key = ("cat.png".to_string(), 64);
    assert_eq!(store.cache_get(&key).unwrap(), None);
    assert_eq!(store.cache_set(key.clone(), vec![1, 2]).unwrap(), None);
    assert_eq!(
        store.cache_set(key.clone(), vec![3]).unwrap(),
        Some(vec![1, 2])
    );
    assert_eq!(store.cache_get(&key).unwrap(), Some(vec![3]));
    assert_eq!(store.cache_get(&("cat.png".into(), 32)).unwrap(), None);
    assert_eq!(store.cache_remove(&key).unwrap(), Some(vec![3]));
    assert_eq!(store.cache_remove(&key).unwrap(), None);
    store.cache_set(key.clone(), vec![4]).unwrap();
    store.cache_clear().unwrap();
    assert_eq!(store.cache_get(&key).unwrap(), None);
    assert_eq!(store.cache_lifespan(), None);
}

#[test]
fn stores_with_different_names_do_not_see_each_other() {
    let dir = tempfile::tempdir().unwrap();
    let a: DiskCache<u32, String> = open(dir.path(), "a");
    let b: DiskCache<u32, String> = open(dir.path(), "b");
    a.cache_set(1, "from a".into()).unwrap();
    assert_eq!(b.cache_get(&1).unwrap(), None);
    b.cache_set(1, "from b".into()).unwrap();
    b.cache_clear().unwrap();
    assert_eq!(a.cache_get(&1).unwrap(), Some("from a".into()));
    assert_ne!(a.path(), b.path());
}

#[test]
fn entries_survive_reopening_the_store() {
    let dir = tempfile::tempdir().unwrap();
    {
        let store: DiskCache<String, ()> = open(dir.path(), "kept");
        store.cache_set("x".into(), ()).unwrap();
    }
    let store: DiskCache<String, ()> = open(dir.path(), "kept");
    assert_eq!(store.cache_get(&"x".into()).unwrap(), Some(()));
}

#[test]
fn entries_expire_after_the_lifespan() {
    let dir = tempfile::tempdir().unwrap();
    let store: DiskCache<u32, u32> = DiskCache::new("short")
        .set_lifespan(1)
        .set_disk_directory(dir.path())
        .build()
        .unwrap();
    store.cache_set(1, 1).unwrap();
    assert_eq!(store.cache_get(&1).unwrap(), Some(1));
    assert_eq!(store.cache_lifespan(), Some(1));
    std::thread::sleep(std::time::Duration::from_millis(1100));
    assert_eq!(store.cache_get(&1).unwrap(), None);
}

#[test]
fn names_never_steer_the_file_out_of_the_directory() {
    let root = tempfile::tempdir().unwrap();
    let dir = root.path().join("stores");
    for name in [
        "../../x",
        "../x",
        "/etc/passwd",
        "a/../../b",
        "..",
        ".",
        "C:\\x",
        "line\nbreak",
    ] {
        let store: DiskCache<u32, u32> = open(&dir, name);
        store.cache_set(1, 1).unwrap();
        assert_eq!(store.path().parent(), Some(dir.as_path()), "{name}");
        assert_eq!(store.name(), name);
    }
    // Nothing was written anywhere but in the directory.
    let outside: Vec<_> = std::fs::read_dir(root.path())
        .unwrap()
        .map(|e| e.unwrap().file_name())
        .collect();
    assert_eq!(outside, ["stores"]);
    let files = std::fs::read_dir(&dir).unwrap().filter(|e| {
        e.as_ref()
            .unwrap()
            .path()
            .extension()
            .is_some_and(|ext| ext == "sqlite3")
    });
    assert_eq!(files.count(), 8, "one file per name");
}

/// The warnings of the `log` facade, for the tests to read.
fn warnings_about(store: &str) -> Vec<String> {
    struct Recorder;
    static RECORDED: Mutex<Vec<String>> = Mutex::new(Vec::new());
    impl log::Log for Recorder {
        fn enabled(&self, _: &log::Metadata) -> bool {
            true
        }
        fn log(&self, record: &log::Record) {
            if record.level() <= log::Level::Warn {
                RECORDED.lock().unwrap().push(record.args().to_string());
            }
        }
        fn flush(&self) {}
    }
    static INSTALL: Once = Once::new();
    INSTALL.call_once(|| {
        log::set_logger(&Recorder).unwrap();
        log::set_max_level(log::LevelFilter::Warn);
    });
    let tag = format!("disk store `{store}`");
    RECORDED
        .lock()
        .unwrap()
        .iter()
        .filter(|line| line.starts_with(&tag))
        .cloned()
        .collect()
}

fn files_in(dir: &Path) -> Vec<String> {
    let mut names: Vec<String> = std::fs::read_dir(dir)
        .unwrap()
        .map(|e| e.unwrap().file_name().into_string().unwrap())
        .collect();
    names.sort();
    names
}

/// A database whose pages after the first are overwritten: SQLite calls it
/// malformed.
fn malform(path: &Path) {
    let mut bytes = std::fs::read(path).unwrap();
    assert!(bytes.len() > 3 * 4096, "{} bytes", bytes.len());
    for byte in &mut bytes[4096..] {
        *byte = 0xA5;
    }
    std::fs::write(path, bytes).unwrap();
}

#[test]
fn a_file_that_is_not_a_database_is_moved_aside_and_an_empty_store_starts() {
    warnings_about("");
    let dir = tempfile::tempdir().unwrap();
    type Damage = fn(&Path);
    let cases: [(&str, Damage); 2] = [
        ("junk", |path| {
            std::fs::write(path, "these are my notes, not a database ".repeat(100)).unwrap()
        }),
        ("malformed", |path| {
            {
                let store: DiskCache<u32, String> = open(path.parent().unwrap(), "malformed");
                for key in 0..200 {
                    store.cache_set(key, "x".repeat(100)).unwrap();
                }
            }
            malform(path);
        }),
    ];
    for (name, damage) in cases {
        let path = dir.path().join(format!("{name}.sqlite3"));
        damage(&path);
        std::fs::write(dir.path().join(format!("{name}.sqlite3-wal")), "old log").unwrap();
        // Nothing is read before the first call.
        let store: DiskCache<u32, String> = open(dir.path(), name);
        assert_eq!(store.cache_get(&1).unwrap(), None, "{name}");
        store.cache_set(1, "one".into()).unwrap();
        assert_eq!(store.cache_get(&1).unwrap(), Some("one".into()), "{name}");
        assert_eq!(store.cache_errors(), 0, "{name}");

        let aside: Vec<String> = files_in(dir.path())
            .into_iter()
            .filter(|file| file.starts_with(&format!("{name}.sqlite3.damaged-")))
            .collect();
        let seconds = aside[0].trim_start_matches(&format!("{name}.sqlite3.damaged-"));
        assert!(seconds.parse::<u64>().unwrap() > 1_700_000_000, "{aside:?}");
        // The log (and its index) went with the file, unless SQLite dropped
        // it as not belonging to a database; the new store never reads it.
        assert!(
            aside[1..].iter().all(|file| [
                format!("{}-wal", aside[0]),
                format!("{}-shm", aside[0])
            ]
            .contains(file)),
            "{aside:?}"
        );
        let log = std::fs::read(dir.path().join(format!("{name}.sqlite3-wal"))).unwrap_or_default();
        assert!(!log.starts_with(b"old log"), "{name}");
        let warnings = warnings_about(name);
        assert_eq!(warnings.len(), 1, "{warnings:?}");
        assert!(
            warnings[0].contains("is not a usable database"),
            "{warnings:?}"
        );
        assert!(warnings[0].contains(&aside[0]), "{warnings:?}");
    }
    let kept = std::fs::read_to_string(
        dir.path().join(
            files_in(dir.path())
                .into_iter()
                .find(|file| file.starts_with("junk.sqlite3.damaged-") && !file.ends_with("-wal"))
                .unwrap(),
        ),
    )
    .unwrap();
    assert!(
        kept.starts_with("these are my notes"),
        "moved, not rewritten"
    );
}

#[test]
fn a_store_that_is_damaged_while_open_moves_it_aside_and_goes_on() {
    let dir = tempfile::tempdir().unwrap();
    let store: DiskCache<u32, String> = open(dir.path(), "damaged-later");
    for key in 0..200 {
        store.cache_set(key, "y".repeat(100)).unwrap();
    }
    let raw = rusqlite::Connection::open(store.path()).unwrap();
    raw.query_row("PRAGMA wal_checkpoint(TRUNCATE)", [], |_| Ok(()))
        .unwrap();
    drop(raw);
    malform(store.path());
    // Lookups of pages the connection has cached may still succeed; the
    // first that reads a damaged page moves the file aside and retries.
    for key in 0..200 {
        assert!(store.cache_get(&key).is_ok(), "key {key}");
    }
    store.cache_set(1, "one".into()).unwrap();
    assert_eq!(store.cache_get(&1).unwrap(), Some("one".into()));
    assert_eq!(warnings_about("damaged-later").len(), 1);
}

#[test]
fn a_write_lock_held_by_another_connection_fails_calls_not_build() {
    let dir = tempfile::tempdir().unwrap();
    impatient::<u32, u32>(dir.path(), "locked", 200)
        .cache_set(1, 10)
        .unwrap();
    let holder = rusqlite::Connection::open(dir.path().join("locked.sqlite3")).unwrap();
    holder.execute_batch("BEGIN IMMEDIATE").unwrap();

    let store: DiskCache<u32, u32> = impatient(dir.path(), "locked", 200);
    // Readers go on beside a writer.
    assert_eq!(store.cache_get(&1).unwrap(), Some(10));
    let started = Instant::now();
    let error = store.cache_set(2, 20).unwrap_err();
    assert!(started.elapsed() >= Duration::from_millis(200));
    assert_eq!(
        (error.kind(), error.operation()),
        (DiskCacheErrorKind::Database, "set")
    );
    assert!(error.to_string().contains("database is locked"), "{error}");
    assert_eq!(store.cache_errors(), 1);

    holder.execute_batch("COMMIT").unwrap();
    assert_eq!(store.cache_set(2, 20).unwrap(), None);
    assert_eq!(store.cache_get(&2).unwrap(), Some(20));

    // A timeout longer than SQLite can count in milliseconds is no limit.
    let patient: DiskCache<u32, u32> = DiskCache::new("locked")
        .set_connection_config(DiskConfig {
            busy_timeout: Duration::MAX,
            ..DiskConfig::default()
        })
        .set_disk_directory(dir.path())
        .build()
        .unwrap();
    assert_eq!(patient.cache_get(&2).unwrap(), Some(20));
}

#[test]
fn a_lock_held_while_a_new_file_is_made_fails_calls_until_it_is_let_go() {
    let dir = tempfile::tempdir().unwrap();
    let path = dir.path().join("fresh.sqlite3");
    // Another program holds the write lock of a file with no table yet.
    let holder = rusqlite::Connection::open(&path).unwrap();
    holder
        .execute_batch("PRAGMA journal_mode = WAL; BEGIN IMMEDIATE;")
        .unwrap();
    let store: DiskCache<u32, u32> = impatient(dir.path(), "fresh", 200);
    let error = store.cache_get(&1).unwrap_err();
    assert_eq!(error.kind(), DiskCacheErrorKind::Database, "{error}");
    assert_eq!(
        store.cache_get(&1).unwrap_err().kind(),
        DiskCacheErrorKind::Database
    );
    holder.execute_batch("COMMIT").unwrap();
    assert_eq!(store.cache_get(&1).unwrap(), None);
    store.cache_set(1, 1).unwrap();
    assert_eq!(store.cache_get(&1).unwrap(), Some(1));
}

#[test]
fn names_of_any_length_get_a_file_of_their_own() {
    let dir = tempfile::tempdir().unwrap();
    let names = [
        "a".repeat(247),
        "a".repeat(248),
        "b".repeat(4000),
        "漢".repeat(27),
        "漢".repeat(500),
        format!("{}x", "漢".repeat(500)),
        format!("{}/../{}", "c".repeat(300), "d".repeat(300)),
    ];
    for (n, name) in names.iter().enumerate() {
        let store: DiskCache<String, usize> = open(dir.path(), name);
        store.cache_set(name.clone(), n).unwrap();
        assert_eq!(store.cache_get(name).unwrap(), Some(n), "name {n}");
        let file = store.path().file_name().unwrap().len();
        assert!(file <= 255 - 24, "name {n}: a file name of {file} bytes");
        assert_eq!(store.path().parent(), Some(dir.path()));
    }
    // Every name kept its own store, and nothing else was left behind.
    for (n, name) in names.iter().enumerate() {
        let store: DiskCache<String, usize> = open(dir.path(), name);
        assert_eq!(store.cache_get(name).unwrap(), Some(n), "name {n}");
    }
    let databases = files_in(dir.path())
        .into_iter()
        .filter(|file| file.ends_with(".sqlite3"))
        .count();
    assert_eq!(databases, names.len());
}

#[test]
fn the_counters_count_a_scripted_run_exactly() {
    let dir = tempfile::tempdir().unwrap();
    let store: DiskCache<u32, String> = impatient(dir.path(), "counted", 50);
    assert_eq!(store.cache_get(&1).unwrap(), None);
    store.cache_set(1, "one".into()).unwrap();
    store.cache_set(2, "two".into()).unwrap();
    for _ in 0..3 {
        assert!(store.cache_get(&1).unwrap().is_some());
    }
    assert_eq!(store.cache_get(&3).unwrap(), None);
    store.cache_remove(&2).unwrap();
    assert_eq!(store.cache_get(&2).unwrap(), None);
    let holder = rusqlite::Connection::open(store.path()).unwrap();
    holder.execute_batch("BEGIN IMMEDIATE").unwrap();
    assert!(store.cache_set(4, "four".into()).is_err());
    assert!(store.cache_clear().is_err());
    holder.execute_batch("ROLLBACK").unwrap();
    assert_eq!(
        (
            store.cache_hits(),
            store.cache_misses(),
            store.cache_errors()
        ),
        (3, 3, 2)
    );
    assert_eq!(store.cache_size().unwrap(), 1);
}

#[test]
fn errors_debug_as_one_readable_line() {
    let dir = tempfile::tempdir().unwrap();
    let store: DiskCache<u32, u32> = impatient(dir.path(), "debugged", 10);
    store.cache_set(1, 1).unwrap();
    let holder = rusqlite::Connection::open(store.path()).unwrap();
    holder.execute_batch("BEGIN IMMEDIATE").unwrap();
    let error = store.cache_set(1, 2).unwrap_err();
    let debug = format!("{error:?}");
    assert_eq!(
        debug,
        format!(
            "DiskCacheError(Database): disk store `debugged` at {}: set failed: database is locked",
            store.path().display()
        )
    );
}

#[test]
fn build_fails_when_the_directory_cannot_be_made_and_on_an_empty_name() {
    let dir = tempfile::tempdir().unwrap();
    let blocker = dir.path().join("file");
    std::fs::write(&blocker, "").unwrap();
    let error = DiskCache::<u32, u32>::new("x")
        .set_disk_directory(blocker.join("sub"))
        .build()
        .unwrap_err();
    assert_eq!(error.kind(), DiskCacheErrorKind::Open);
    assert!(
        error.to_string().contains("cannot create the directory"),
        "{error}"
    );

    let error = DiskCache::<u32, u32>::new("")
        .set_disk_directory(dir.path())
        .build()
        .unwrap_err();
    assert_eq!(error.kind(), DiskCacheErrorKind::Config);
    assert!(error.to_string().contains("name is empty"), "{error}");
}

#[test]
fn many_threads_share_one_store() {
    let dir = tempfile::tempdir().unwrap();
    let store: DiskCache<(u32, u32), u64> = open(dir.path(), "threads");
    std::thread::scope(|scope| {
        for thread in 0..8u32 {
            let store = &store;
            scope.spawn(move || {
                for n in 0..100u32 {
                    store.cache_set((thread, n), u64::from(thread * n)).unwrap();
                    assert_eq!(
                        store.cache_get(&(thread, n)).unwrap(),
                        Some(u64::from(thread * n))
                    );
                }
            });
        }
    });
    assert_eq!(store.cache_get(&(7, 99)).unwrap(), Some(693));
}

// The shape `#[io_memoed(disk = true, ...)]` writes, used from a blocking
// function and, through the same blocking trait, from an `async fn`.
#[allow(unused_parens)]
static GENERATED: memoed::once_cell::sync::Lazy<memoed::DiskCache<(u64), String>> =
    memoed::once_cell::sync::Lazy::new(|| {
        let dir = std::env::temp_dir().join(format!("memoed-io-disk-test-{}", std::process::id()));
        (((((memoed::DiskCache::new("GENERATED")).set_lifespan(60u64)).set_refresh(true))
            .set_sync_to_disk_on_cache_change(true))
        .set_connection_config(memoed::DiskConfig::default()))
        .set_disk_directory(dir.to_str().unwrap())
        .build()
        .expect("error constructing DiskCache in #[io_memoed] macro")
    });

#[test]
fn the_static_that_generated_code_writes_works() {
    let cache = &GENERATED;
    cache.cache_set(7, "seven".into()).unwrap();
    assert_eq!(cache.cache_get(&7).unwrap(), Some("seven".into()));
    assert_eq!(cache.cache_lifespan(), Some(60));
    std::fs::remove_dir_all(GENERATED.path().parent().unwrap()).ok();
}

#[cfg(feature = "async")]
static GENERATED_ASYNC: ::memoed::async_sync::OnceCell<memoed::DiskCache<(String, u32), ()>> =
    ::memoed::async_sync::OnceCell::const_new();

#[cfg(feature = "async")]
#[tokio::test]
async fn the_async_static_that_generated_code_writes_works() {
    let dir = tempfile::tempdir().unwrap();
    let init = || async {
        memoed::DiskCache::new("GENERATED_ASYNC")
            .set_connection_config(DiskConfig {
                busy_timeout: std::time::Duration::from_secs(10),
                ..Default::default()
            })
            .set_disk_directory(dir.path())
            .build()
            .expect("error constructing DiskCache in #[io_memoed] macro")
    };
    let cache = &GENERATED_ASYNC.get_or_init(init).await;
    let key = ("k".to_string(), 1);
    assert_eq!(cache.cache_get(&key).unwrap(), None);
    cache.cache_set(key.clone(), ()).unwrap();
    assert_eq!(cache.cache_get(&key).unwrap(), Some(()));
}

#[test]
fn a_store_reopened_with_another_value_type_misses_and_drops_the_old_entries() {
    let dir = tempfile::tempdir().unwrap();
    {
        let store: DiskCache<u32, i64> = open(dir.path(), "typed");
        for key in 0..100 {
            store.cache_set(key, -500).unwrap();
        }
        store.cache_set(1000, 0).unwrap();
    }
    {
        let store: DiskCache<u32, u64> = open(dir.path(), "typed");
        for key in 0..100 {
            assert_eq!(store.cache_get(&key).unwrap(), None, "key {key}");
        }
        store.cache_set(0, 7).unwrap();
        assert_eq!(store.cache_get(&0).unwrap(), Some(7));
    }
    let store: DiskCache<u32, String> = open(dir.path(), "typed");
    assert_eq!(store.cache_get(&1000).unwrap(), None, "u64 0 is not \"\"");
    let rows: i64 = rusqlite::Connection::open(store.path())
        .unwrap()
        .query_row("SELECT count(*) FROM memoed_entries", [], |row| row.get(0))
        .unwrap();
    assert_eq!(rows, 1, "the misses removed what they met");
}
