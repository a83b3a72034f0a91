//! Expiry and refresh of the disk store on a clock the tests move, and what
//! the file holds afterwards.

use std::path::Path;

use rusqlite::Connection;
use serde::de::DeserializeOwned;
use serde::Serialize;

use super::database;
use super::file_name::file_stem;
use super::wall_clock::ManualClock;
use super::*;
use crate::io::encoding;
use crate::io::io_memoed_traits::IOMemoed;

fn dir() -> tempfile::TempDir {
    tempfile::tempdir().unwrap()
}

fn store<V: Serialize + DeserializeOwned>(
    dir: &Path,
    clock: &ManualClock,
    lifespan: Option<u64>,
    refresh: bool,
) -> DiskCache<u32, V> {
    let mut builder = DiskCache::new("timed")
        .set_refresh(refresh)
        .set_disk_directory(dir)
        .set_clock(clock.clock());
    if let Some(seconds) = lifespan {
        builder = builder.set_lifespan(seconds);
    }
    builder.build().unwrap()
}

/// The rows of the store's file, read with a connection of its own.
fn rows(path: &Path) -> i64 {
    Connection::open(path)
        .unwrap()
        .query_row("SELECT count(*) FROM memoed_entries", [], |row| row.get(0))
        .unwrap()
}

#[test]
fn entries_live_for_the_lifespan_and_expired_ones_are_removed_when_met() {
    let dir = dir();
    let clock = ManualClock::new();
    let store = store::<String>(dir.path(), &clock, Some(10), false);
    store.cache_set(1, "one".into()).unwrap();
    clock.advance_secs(9);
    assert_eq!(store.cache_get(&1).unwrap(), Some("one".into()));
    clock.advance_secs(1);
    assert_eq!(rows(store.path()), 1);
    assert_eq!(store.cache_get(&1).unwrap(), None);
    assert_eq!(
        rows(store.path()),
        0,
        "the expired entry is removed by the miss"
    );
}

#[test]
fn without_refresh_a_hit_does_not_extend_the_lifespan() {
    let dir = dir();
    let clock = ManualClock::new();
    let store = store::<u64>(dir.path(), &clock, Some(10), false);
    store.cache_set(1, 100).unwrap();
    clock.advance_secs(8);
    assert_eq!(store.cache_get(&1).unwrap(), Some(100));
    clock.advance_secs(3);
    assert_eq!(store.cache_get(&1).unwrap(), None);
}

#[test]
fn with_refresh_a_hit_starts_the_lifespan_again() {
    let dir = dir();
    let clock = ManualClock::new();
    let store = store::<u64>(dir.path(), &clock, Some(10), true);
    store.cache_set(1, 100).unwrap();
    clock.advance_secs(8);
    assert_eq!(store.cache_get(&1).unwrap(), Some(100));
    clock.advance_secs(8);
    assert_eq!(store.cache_get(&1).unwrap(), Some(100), "renewed 8 s ago");
    clock.advance_secs(10);
    assert_eq!(store.cache_get(&1).unwrap(), None);
    assert_eq!(rows(store.path()), 0);
    // Refresh never brings an expired entry back.
    store.cache_set(2, 200).unwrap();
    clock.advance_secs(10);
    assert_eq!(store.cache_get(&2).unwrap(), None);
}

#[test]
fn without_a_lifespan_entries_never_expire() {
    let dir = dir();
    let clock = ManualClock::new();
    let store = store::<u64>(dir.path(), &clock, None, true);
    store.cache_set(1, 100).unwrap();
    clock.advance_secs(100 * 365 * 24 * 3600);
    assert_eq!(store.cache_get(&1).unwrap(), Some(100));
    assert_eq!(store.purge_expired().unwrap(), 0);
    assert_eq!(store.cache_lifespan(), None);
}

#[test]
fn an_expired_entry_is_no_previous_value() {
    let dir = dir();
    let clock = ManualClock::new();
    let store = store::<u64>(dir.path(), &clock, Some(5), false);
    store.cache_set(1, 100).unwrap();
    store.cache_set(2, 200).unwrap();
    clock.advance_secs(5);
    assert_eq!(store.cache_set(1, 101).unwrap(), None);
    assert_eq!(store.cache_remove(&2).unwrap(), None);
    assert_eq!(store.cache_get(&1).unwrap(), Some(101));
}

#[test]
fn purge_removes_exactly_the_expired_entries() {
    let dir = dir();
    let clock = ManualClock::new();
    let store = store::<u64>(dir.path(), &clock, Some(10), false);
    for key in 0..5 {
        store.cache_set(key, 0).unwrap();
    }
    clock.advance_secs(6);
    for key in 5..8 {
        store.cache_set(key, 0).unwrap();
    }
    clock.advance_secs(4);
    assert_eq!(store.purge_expired().unwrap(), 5);
    assert_eq!(rows(store.path()), 3);
    assert_eq!(store.purge_expired().unwrap(), 0);
}

#[test]
fn writes_remove_expired_entries_a_bounded_amount_at_a_time() {
    let dir = dir();
    let clock = ManualClock::new();
    let store = store::<u64>(dir.path(), &clock, Some(10), false);
    for key in 0..100 {
        store.cache_set(key, 0).unwrap();
    }
    clock.advance_secs(20);
    store.cache_set(1000, 0).unwrap();
    assert_eq!(rows(store.path()), 100 + 1 - database::EXPIRED_PER_WRITE);
    // A store that is only written to stays near what one lifespan holds.
    for key in 2000..3000 {
        clock.advance_secs(1);
        store.cache_set(key, 0).unwrap();
    }
    let live = 10;
    assert!(
        rows(store.path()) <= live + 1,
        "{} rows",
        rows(store.path())
    );
}

fn budget_store(dir: &Path, clock: &ManualClock, max_bytes: u64) -> DiskCache<u32, String> {
    DiskCache::new("budget")
        .set_max_bytes(max_bytes)
        .set_disk_directory(dir)
        .set_clock(clock.clock())
        .build()
        .unwrap()
}

/// The size of the database file once the log is folded into it.
fn file_bytes(path: &Path) -> u64 {
    let raw = Connection::open(path).unwrap();
    raw.query_row("PRAGMA wal_checkpoint(TRUNCATE)", [], |_| Ok(()))
        .unwrap();
    std::fs::metadata(path).unwrap().len()
}

#[test]
fn a_store_filled_far_past_its_budget_keeps_to_it_and_keeps_what_is_read() {
    const BUDGET: u64 = 256 << 10;
    let dir = dir();
    let clock = ManualClock::new();
    let store = budget_store(dir.path(), &clock, BUDGET);
    let value = |key: u32| format!("{key:04}").repeat(250); // 1000 bytes
    for key in 0..100 {
        store.cache_set(key, value(key)).unwrap();
    }
    // 20 times the budget, with the first 20 entries read now and then.
    for key in 100..5100 {
        if key % 50 == 0 {
            clock.advance_secs(11);
            for hot in 0..20 {
                assert_eq!(store.cache_get(&hot).unwrap(), Some(value(hot)), "{key}");
            }
        }
        store.cache_set(key, value(key)).unwrap();
    }
    for hot in 0..20 {
        assert_eq!(store.cache_get(&hot).unwrap(), Some(value(hot)));
    }
    for cold in 20..100 {
        assert_eq!(store.cache_get(&cold).unwrap(), None, "{cold}");
    }
    assert_eq!(store.cache_get(&5099).unwrap(), Some(value(5099)));
    let entries = rows(store.path()) as u64;
    assert!(entries * 1000 <= BUDGET, "{entries} entries");
    assert!(
        entries * 1000 >= BUDGET / 4,
        "only {entries} entries are left"
    );
    let bytes = file_bytes(store.path());
    assert!(bytes <= BUDGET, "the file holds {bytes} bytes");
}

#[test]
fn without_a_budget_nothing_is_evicted_and_clearing_gives_the_pages_back() {
    let dir = dir();
    let clock = ManualClock::new();
    let store: DiskCache<u32, String> = DiskCache::new("unbounded")
        .set_connection_config(DiskConfig {
            max_bytes: None,
            ..DiskConfig::default()
        })
        .set_disk_directory(dir.path())
        .set_clock(clock.clock())
        .build()
        .unwrap();
    for key in 0..2000 {
        store.cache_set(key, "x".repeat(1000)).unwrap();
    }
    assert_eq!(store.cache_size().unwrap(), 2000);
    assert!(file_bytes(store.path()) > 2_000_000);
    store.cache_clear().unwrap();
    assert_eq!(store.cache_size().unwrap(), 0);
    let bytes = file_bytes(store.path());
    assert!(bytes < 64 << 10, "the file still holds {bytes} bytes");
}

#[test]
fn a_damaged_value_is_a_miss_and_is_removed() {
    let dir = dir();
    let clock = ManualClock::new();
    let store = store::<String>(dir.path(), &clock, None, false);
    store.cache_set(1, "one".into()).unwrap();
    store.cache_set(2, "two".into()).unwrap();
    let raw = Connection::open(store.path()).unwrap();
    let good = encoding::encode_value(&"one".to_string()).unwrap();
    let mut other_version = good.clone();
    other_version[0] += 1;
    let mut cut_short = good[..encoding::HEADER_LEN].to_vec();
    cut_short.extend_from_slice(&[9, b'o']);
    let damage: &[(&str, &[u8])] = &[
        ("another format version", &other_version),
        ("cut short", &cut_short),
        (
            "written for another type",
            &encoding::encode_value(&1u64).unwrap(),
        ),
    ];
    for (what, blob) in damage {
        raw.execute(
            "UPDATE memoed_entries SET value = ?1 WHERE key = ?2",
            rusqlite::params![blob, encoding::encode_key_bytes(&1u32).unwrap()],
        )
        .unwrap();
        assert_eq!(store.cache_get(&1).unwrap(), None, "{what}");
        assert_eq!(rows(store.path()), 1, "{what}: only the damaged entry goes");
        store.cache_set(1, "one".into()).unwrap();
    }
    assert_eq!(store.cache_get(&2).unwrap(), Some("two".into()));
}

#[test]
fn file_names_keep_names_apart_and_inside_the_directory() {
    let cases = [
        ("GET_USER", "GET_USER"),
        ("fib-2", "fib-2"),
        ("../../x", "%2E%2E%2F%2E%2E%2Fx"),
        ("a/b\\c", "a%2Fb%5Cc"),
        ("nul\0tab\t", "nul%00tab%09"),
        ("100%", "100%25"),
        ("grüße", "gr%C3%BC%C3%9Fe"),
        (".hidden", "%2Ehidden"),
    ];
    for (name, stem) in cases {
        assert_eq!(file_stem(name), stem, "{name}");
    }
    assert_ne!(file_stem("a%2F"), file_stem("a/"));
}

#[test]
fn long_names_keep_a_readable_head_and_a_hash_of_the_whole() {
    let long = "n".repeat(300);
    let stem = file_stem(&long);
    assert!(stem.len() <= 200, "{}", stem.len());
    assert!(stem.starts_with(&"n".repeat(150)));
    assert!(stem.contains('~'));
    // Names that share the head still part.
    assert_ne!(stem, file_stem(&format!("{long}x")));
    // The cut never splits an escape: every `%` starts a whole `%XX`.
    for name in [
        "漢".repeat(100),
        format!("n{}", "漢".repeat(100)),
        format!("nn{}", "漢".repeat(100)),
    ] {
        let stem = file_stem(&name);
        let head = stem.split('~').next().unwrap();
        assert_eq!(head.rsplit('%').next().unwrap().len(), 2, "{head}");
    }
    // A short name never ends like a cut one.
    assert!(!file_stem("a~0123456789abcdef").contains('~'));
}

#[test]
fn a_row_holding_another_key_of_the_same_hash_is_a_miss_and_is_replaced() {
    let dir = dir();
    let clock = ManualClock::new();
    let store = store::<String>(dir.path(), &clock, None, false);
    store.cache_set(1, "one".into()).unwrap();
    // What a second key of the same row id leaves behind.
    Connection::open(store.path())
        .unwrap()
        .execute("UPDATE memoed_entries SET key = X'FFFF'", [])
        .unwrap();
    assert_eq!(store.cache_get(&1).unwrap(), None);
    assert_eq!(store.cache_remove(&1).unwrap(), None);
    assert_eq!(store.cache_set(1, "uno".into()).unwrap(), None);
    assert_eq!(store.cache_get(&1).unwrap(), Some("uno".into()));
    assert_eq!(rows(store.path()), 1);
}

#[test]
fn a_hit_never_waits_to_write_its_recency() {
    let dir = dir();
    let clock = ManualClock::new();
    let store: DiskCache<u32, u32> = DiskCache::new("recency")
        .set_connection_config(DiskConfig {
            busy_timeout: std::time::Duration::from_secs(2),
            ..DiskConfig::default()
        })
        .set_disk_directory(dir.path())
        .set_clock(clock.clock())
        .build()
        .unwrap();
    for key in 0..100 {
        store.cache_set(key, key).unwrap();
    }
    clock.advance_secs(11);
    let holder = Connection::open(store.path()).unwrap();
    holder.execute_batch("BEGIN IMMEDIATE").unwrap();
    let started = std::time::Instant::now();
    // Enough notes to want writing, while the file is busy.
    for key in 0..100 {
        assert_eq!(store.cache_get(&key).unwrap(), Some(key));
    }
    assert!(started.elapsed() < std::time::Duration::from_secs(1));
    holder.execute_batch("COMMIT").unwrap();
    // The next write carries the notes.
    store.cache_set(1000, 0).unwrap();
    let stale: i64 = holder
        .query_row(
            "SELECT count(*) FROM memoed_entries WHERE used_at < ?1",
            [clock.clock().now_ms()],
            |row| row.get(0),
        )
        .unwrap();
    assert_eq!(stale, 0);
}

#[test]
fn a_file_of_the_first_layout_is_taken_over() {
    let dir = dir();
    let path = dir.path().join("old.sqlite3");
    let old = Connection::open(&path).unwrap();
    old.execute_batch(
        "PRAGMA journal_mode = WAL;
         CREATE TABLE memoed_entries (
             key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL, expires_at INTEGER
         ) WITHOUT ROWID;
         INSERT INTO memoed_entries VALUES (X'01', X'0103', NULL);
         PRAGMA user_version = 1;",
    )
    .unwrap();
    let clock = ManualClock::new();
    let store: DiskCache<u32, u32> = DiskCache::new("old")
        .set_disk_directory(dir.path())
        .set_clock(clock.clock())
        .build()
        .unwrap();
    assert_eq!(store.cache_get(&1).unwrap(), None);
    store.cache_set(1, 7).unwrap();
    assert_eq!(store.cache_get(&1).unwrap(), Some(7));
    let pragma = |name: &str| -> i64 {
        old.query_row(&format!("PRAGMA {name}"), [], |row| row.get(0))
            .unwrap()
    };
    assert_eq!(pragma("user_version"), schema::SCHEMA_VERSION);
    assert_eq!(pragma("auto_vacuum"), 2, "incremental");
}

#[test]
fn entries_the_store_removes_itself_are_evictions_by_cause() {
    let dir = dir();
    let clock = ManualClock::new();
    let store = store::<u64>(dir.path(), &clock, Some(10), false);
    let evictions = || store.cache_figures().evictions;
    for key in 0..5 {
        store.cache_set(key, 0).unwrap();
    }
    clock.advance_secs(10);
    assert_eq!(store.cache_get(&0).unwrap(), None);
    assert_eq!(evictions().expiry, 1, "removed by the miss");
    // The write overwrites the expired 1 and removes 2, 3 and 4.
    store.cache_set(1, 1).unwrap();
    assert_eq!(rows(store.path()), 1);
    assert_eq!(evictions().expiry, 5);
    for key in 5..8 {
        store.cache_set(key, 0).unwrap();
    }
    clock.advance_secs(10);
    assert_eq!(store.purge_expired().unwrap(), 4);
    let evictions = evictions();
    assert_eq!(
        (
            evictions.expiry,
            evictions.size,
            evictions.replaced,
            evictions.removed
        ),
        (9, 0, 0, 0)
    );
}

#[test]
fn entries_evicted_to_keep_to_the_budget_are_counted_as_they_go() {
    let dir = dir();
    let clock = ManualClock::new();
    let store = budget_store(dir.path(), &clock, 64 << 10);
    let written = 1000;
    for key in 0..written {
        store.cache_set(key, "x".repeat(1000)).unwrap();
    }
    let kept = rows(store.path()) as u64;
    assert!(kept < 100, "{kept} entries kept");
    let evictions = store.cache_figures().evictions;
    assert_eq!(
        (evictions.size, evictions.expiry),
        (u64::from(written) - kept, 0)
    );
}
