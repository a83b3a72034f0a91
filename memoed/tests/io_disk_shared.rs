//! `DiskCache` under many processes at once: the write-ahead log stays
//! bounded whatever the number of writers, a file damaged while they run is
//! set aside exactly once and every process moves to the same new file, and
//! the size budget keeps what is read even when the store turns over fast.
//!
//! The child processes are this test binary itself, run with `--exact` on
//! `child` and the environment variable `MEMOED_TEST_CHILD` naming what to
//! do.

#![cfg(feature = "disk")]

use std::io::{Seek, SeekFrom, Write};
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};
use std::time::{Duration, Instant, SystemTime, UNIX_EPOCH};

use memoed::{DiskCache, DiskConfig, IOMemoed};

const CHILD_VARIABLE: &str = "MEMOED_TEST_CHILD";
const PROCESSES: u64 = 8;
/// What the damage writes over the file's header.
const GARBAGE: &[u8; 100] = &[0xA5; 100];

fn now_ms() -> u64 {
    SystemTime::now()
        .duration_since(UNIX_EPOCH)
        .unwrap()
        .as_millis() as u64
}

fn value_for(key: u64, round: u64) -> String {
    format!("value of {key} in round {round} {}", "x".repeat(200))
}

fn store(dir: &Path, name: &str, max_bytes: Option<u64>) -> DiskCache<u64, String> {
    DiskCache::new(name)
        .set_connection_config(DiskConfig {
            max_bytes,
            busy_timeout: Duration::from_secs(20),
            ..DiskConfig::default()
        })
        .set_disk_directory(dir)
        .build()
        .unwrap()
}

/// Prints the store's warnings, with the wall-clock time they were given.
struct PrintedWarnings;

impl log::Log for PrintedWarnings {
    fn enabled(&self, metadata: &log::Metadata<'_>) -> bool {
        metadata.level() <= log::Level::Warn
    }

    fn log(&self, record: &log::Record<'_>) {
        if self.enabled(record.metadata()) {
            println!("warning {} {}", now_ms(), record.args());
        }
    }

    fn flush(&self) {}
}

/// What a child process does; a no-op in the normal test run.
#[test]
fn child() {
    let Ok(role) = std::env::var(CHILD_VARIABLE) else {
        return;
    };
    let parts: Vec<&str> = role.splitn(4, ':').collect();
    let id: u64 = parts[1].parse().unwrap();
    let until_ms: u64 = parts[2].parse().unwrap();
    let dir = Path::new(parts[3]);
    let mut out = std::io::stdout().lock();
    match parts[0] {
        // Overwrites 300 keys of its own round after round, reading the
        // others' as it goes, and prints the round of each write that
        // returned.
        "overwriter" => {
            let store = store(dir, "log", Some(8 << 20));
            let mut round = 0;
            while now_ms() < until_ms {
                round += 1;
                for n in 0..300 {
                    let key = id * 1000 + n;
                    store.cache_set(key, value_for(key, round)).unwrap();
                    let other = ((id + 1) % PROCESSES) * 1000 + n;
                    if let Some(value) = store.cache_get(&other).unwrap() {
                        assert!(value.starts_with(&format!("value of {other} ")));
                    }
                }
                writeln!(out, "round {round}").unwrap();
            }
        }
        // Writes new keys until the deadline, printing each write that
        // returned with the time it returned, and the store's warnings.
        "writer" => {
            log::set_logger(&PrintedWarnings).unwrap();
            log::set_max_level(log::LevelFilter::Warn);
            let store = store(dir, "damaged", None);
            let mut errors = 0;
            for n in 0.. {
                if now_ms() >= until_ms {
                    break;
                }
                let key = id * 1_000_000 + n;
                match store.cache_set(key, value_for(key, 0)) {
                    Ok(_) => writeln!(out, "ack {key} {}", now_ms()).unwrap(),
                    Err(e) => {
                        errors += 1;
                        writeln!(out, "error {e}").unwrap();
                    }
                }
                let other = ((id + 1) % PROCESSES) * 1_000_000 + n / 2;
                if let Ok(Some(value)) = store.cache_get(&other) {
                    assert_eq!(value, value_for(other, 0));
                }
            }
            writeln!(out, "errors {errors}").unwrap();
        }
        _ => panic!("unknown child role {role}"),
    }
}

fn spawn_child(role: &str, id: u64, until_ms: u64, dir: &Path) -> Child {
    Command::new(std::env::current_exe().unwrap())
        .args(["--exact", "child", "--nocapture", "--test-threads=1"])
        .env(
            CHILD_VARIABLE,
            format!("{role}:{id}:{until_ms}:{}", dir.display()),
        )
        .stdin(Stdio::null())
        .stdout(Stdio::piped())
        .stderr(Stdio::inherit())
        .spawn()
        .unwrap()
}

fn with_suffix(path: &Path, suffix: &str) -> PathBuf {
    let mut text = path.as_os_str().to_owned();
    text.push(suffix);
    PathBuf::from(text)
}

fn file_len(path: &Path) -> u64 {
    std::fs::metadata(path).map_or(0, |m| m.len())
}

/// Eight processes overwrite their keys as fast as they can for a few
/// seconds: the log beside the file stays within a few MiB all along
/// (SQLite alone lets it grow by a hundred MiB a second), and the last
/// write each process saw return is what the file holds.
#[test]
fn the_log_stays_bounded_with_eight_writer_processes() {
    let dir = tempfile::tempdir().unwrap();
    let until_ms = now_ms() + 6_000;
    let children: Vec<Child> = (0..PROCESSES)
        .map(|id| spawn_child("overwriter", id, until_ms, dir.path()))
        .collect();
    let path = dir.path().join("log.sqlite3");
    let wal = with_suffix(&path, "-wal");
    let (mut largest_wal, mut largest_file) = (0, 0);
    while now_ms() < until_ms + 500 {
        largest_wal = largest_wal.max(file_len(&wal));
        largest_file = largest_file.max(file_len(&path));
        std::thread::sleep(Duration::from_millis(10));
    }
    let mut last_rounds = Vec::new();
    for (id, child) in children.into_iter().enumerate() {
        let output = child.wait_with_output().unwrap();
        let stdout = String::from_utf8_lossy(&output.stdout);
        assert!(output.status.success(), "writer {id} failed:\n{stdout}");
        let last = stdout
            .lines()
            .filter_map(|line| line.strip_prefix("round "))
            .map(|n| n.parse::<u64>().unwrap())
            .max()
            .unwrap_or_else(|| panic!("writer {id} finished no round:\n{stdout}"));
        last_rounds.push(last);
    }
    largest_wal = largest_wal.max(file_len(&wal));
    eprintln!(
        "8 writers: rounds {last_rounds:?}, largest -wal {:.1} MiB, largest file {:.1} MiB",
        largest_wal as f64 / (1 << 20) as f64,
        largest_file as f64 / (1 << 20) as f64
    );
    assert!(
        last_rounds.iter().all(|&rounds| rounds >= 2),
        "{last_rounds:?}"
    );
    // 4 MiB, and what the writers add while one of them folds it.
    assert!(
        largest_wal <= 12 << 20,
        "the -wal reached {largest_wal} bytes"
    );
    // Every write that returned is there: each key holds its last round, or
    // the one after, which was under way when the writer stopped.
    let store = store(dir.path(), "log", Some(8 << 20));
    for (id, &last) in last_rounds.iter().enumerate() {
        for n in 0..300 {
            let key = id as u64 * 1000 + n;
            let value = store.cache_get(&key).unwrap();
            assert!(
                value == Some(value_for(key, last)) || value == Some(value_for(key, last + 1)),
                "key {key}: round {last} expected, found {:?}",
                value.map(|v| v[..v.len() - 201].to_string())
            );
        }
    }
}

/// The store's own files in `dir` that hold a set-aside copy (not its log).
fn set_aside_copies(dir: &Path) -> Vec<PathBuf> {
    let mut copies: Vec<PathBuf> = std::fs::read_dir(dir)
        .unwrap()
        .map(|entry| entry.unwrap().path())
        .filter(|path| {
            let name = path.file_name().unwrap().to_string_lossy().into_owned();
            name.contains(".damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm")
        })
        .collect();
    copies.sort();
    copies
}

/// Eight processes write while the file's header is overwritten under them:
/// exactly one copy is set aside, holding the damaged bytes; every process
/// goes on in one new file; and every write acknowledged after the copy was
/// set aside is in that new file.
#[test]
fn a_file_damaged_under_eight_processes_is_set_aside_once_and_all_move_on() {
    let dir = tempfile::tempdir().unwrap();
    let until_ms = now_ms() + 7_000;
    let children: Vec<Child> = (0..PROCESSES)
        .map(|id| spawn_child("writer", id, until_ms, dir.path()))
        .collect();
    let path = dir.path().join("damaged.sqlite3");
    // Once the writers are well under way, overwrite the header through one
    // open file, again and again until some process notices: SQLite keeps
    // recent pages in its log, so one overwrite may be mended before anyone
    // reads it. Writes through this descriptor follow the file where it is
    // moved, so the new file is never touched.
    std::thread::sleep(Duration::from_millis(1500));
    let mut file = std::fs::OpenOptions::new().write(true).open(&path).unwrap();
    let deadline = Instant::now() + Duration::from_secs(4);
    while set_aside_copies(dir.path()).is_empty() && Instant::now() < deadline {
        file.seek(SeekFrom::Start(0)).unwrap();
        file.write_all(GARBAGE).unwrap();
        file.sync_data().unwrap();
        std::thread::sleep(Duration::from_millis(20));
    }
    drop(file);

    let mut warnings = Vec::new();
    let mut acknowledged: Vec<(u64, u64)> = Vec::new();
    let mut errors = 0;
    for (id, child) in children.into_iter().enumerate() {
        let output = child.wait_with_output().unwrap();
        let stdout = String::from_utf8_lossy(&output.stdout);
        assert!(output.status.success(), "writer {id} failed:\n{stdout}");
        for line in stdout.lines() {
            let words: Vec<&str> = line.splitn(3, ' ').collect();
            match words[0] {
                "ack" => acknowledged.push((words[1].parse().unwrap(), words[2].parse().unwrap())),
                "warning" => {
                    warnings.push((words[1].parse::<u64>().unwrap(), words[2].to_string()))
                }
                "errors" => errors += words[1].parse::<u64>().unwrap(),
                _ => {}
            }
        }
    }
    let copies = set_aside_copies(dir.path());
    eprintln!(
        "damage under 8 writers: {} writes acknowledged, {errors} failed; set aside: {copies:?}; \
         warnings: {warnings:?}",
        acknowledged.len()
    );
    assert_eq!(copies.len(), 1, "{copies:?}");
    let moved: Vec<&(u64, String)> = warnings
        .iter()
        .filter(|(_, text)| text.contains("moved it to"))
        .collect();
    assert_eq!(moved.len(), 1, "{warnings:?}");
    // The copy is the damaged file itself, not a new one that took its name.
    let bytes = std::fs::read(&copies[0]).unwrap();
    assert!(bytes.len() > 4096, "the copy holds {} bytes", bytes.len());
    assert_eq!(&bytes[..GARBAGE.len()], GARBAGE, "the copy lost the damage");

    // Every write acknowledged after the move is in the new file.
    let moved_at = moved[0].0;
    let store = store(dir.path(), "damaged", None);
    let late: Vec<u64> = acknowledged
        .iter()
        .filter(|&&(_, at)| at > moved_at)
        .map(|&(key, _)| key)
        .collect();
    assert!(
        late.len() > 100,
        "only {} writes after the move",
        late.len()
    );
    eprintln!("{} writes acknowledged after the move", late.len());
    let missing: Vec<u64> = late
        .iter()
        .copied()
        .filter(|&key| store.cache_get(&key).unwrap() != Some(value_for(key, 0)))
        .collect();
    assert!(
        missing.is_empty(),
        "{} of {} writes acknowledged after the move are not in the new file, e.g. {:?}",
        missing.len(),
        late.len(),
        &missing[..missing.len().min(5)]
    );
}

/// A 1 MiB store filled with 1 KiB values, far more than it holds, while
/// one entry is read every 50 writes: the budget evicts by use, so that
/// entry stays, however fast the store turns over.
#[test]
fn an_entry_read_all_along_survives_a_store_that_turns_over_in_seconds() {
    let dir = tempfile::tempdir().unwrap();
    let store: DiskCache<u64, String> = store(dir.path(), "turnover", Some(1 << 20));
    let value = |key: u64| format!("{key}:{}", "v".repeat(1024));
    store.cache_set(0, value(0)).unwrap();
    let mut evicted_at = None;
    for key in 1..5000 {
        store.cache_set(key, value(key)).unwrap();
        if key % 50 == 0 && store.cache_get(&0).unwrap().is_none() {
            evicted_at = Some(key);
            break;
        }
    }
    assert_eq!(
        evicted_at, None,
        "entry 0 was evicted after {evicted_at:?} writes"
    );
    assert!(store.cache_size().unwrap() < 1000, "the budget evicts");
}

/// Hits, even on entries at the old end of the store, change nothing in
/// the file: their recency goes out with the next write.
#[test]
fn hits_never_write() {
    let dir = tempfile::tempdir().unwrap();
    let store: DiskCache<u64, String> = store(dir.path(), "hits", Some(64 << 20));
    for key in 0..500 {
        store.cache_set(key, value_for(key, 0)).unwrap();
    }
    // Age the entries as if they were written a minute ago.
    let raw = rusqlite::Connection::open(dir.path().join("hits.sqlite3")).unwrap();
    raw.execute("UPDATE memoed_entries SET used_at = used_at - 60000", [])
        .unwrap();
    let version = |raw: &rusqlite::Connection| -> i64 {
        raw.query_row("PRAGMA data_version", [], |row| row.get(0))
            .unwrap()
    };
    let before = version(&raw);
    for key in 0..500 {
        assert_eq!(store.cache_get(&key).unwrap(), Some(value_for(key, 0)));
    }
    assert_eq!(version(&raw), before, "a hit wrote to the file");
    // The next write carries the notes: the read entries are now recent.
    store.cache_set(1000, value_for(1000, 0)).unwrap();
    let stale: i64 = raw
        .query_row(
            "SELECT count(*) FROM memoed_entries WHERE used_at < \
             (SELECT max(used_at) FROM memoed_entries) - 30000",
            [],
            |row| row.get(0),
        )
        .unwrap();
    assert_eq!(stale, 0, "entries read before the write still look old");
}

/// Another program holding a read open keeps the log from being folded:
/// writes go on without each waiting for it, and once the read ends the
/// next writes fold the log back to its bound.
#[test]
fn a_long_read_elsewhere_neither_stalls_writes_nor_leaves_the_log_long() {
    let dir = tempfile::tempdir().unwrap();
    let store: DiskCache<u64, String> = store(dir.path(), "reader", None);
    store.cache_set(0, value_for(0, 0)).unwrap();
    let path = dir.path().join("reader.sqlite3");
    let reader = rusqlite::Connection::open(&path).unwrap();
    reader.execute_batch("BEGIN").unwrap();
    let _: i64 = reader
        .query_row("SELECT count(*) FROM memoed_entries", [], |row| row.get(0))
        .unwrap();
    let started = Instant::now();
    for key in 0..3000 {
        store.cache_set(key, value_for(key, 1)).unwrap();
    }
    let held = started.elapsed();
    let long = file_len(&with_suffix(&path, "-wal"));
    reader.execute_batch("COMMIT").unwrap();
    for key in 0..100 {
        store.cache_set(key, value_for(key, 2)).unwrap();
    }
    std::thread::sleep(Duration::from_millis(150));
    for key in 100..200 {
        store.cache_set(key, value_for(key, 2)).unwrap();
    }
    let after = file_len(&with_suffix(&path, "-wal"));
    eprintln!(
        "a read held: 3000 writes in {held:?}, the log {:.1} MiB, then {:.1} MiB",
        long as f64 / (1 << 20) as f64,
        after as f64 / (1 << 20) as f64
    );
    assert!(
        long > 4 << 20,
        "the read did not keep the log: {long} bytes"
    );
    assert!(held < Duration::from_secs(30), "3000 writes took {held:?}");
    assert!(after <= 5 << 20, "the log stayed at {after} bytes");
}
