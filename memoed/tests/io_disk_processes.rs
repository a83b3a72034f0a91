//! `DiskCache` shared by processes: a writer killed with SIGKILL mid-stream
//! and several processes writing and reading one store at once.
//!
//! The child processes are this test binary itself, run with `--exact` on
//! `child` and the environment variable `MEMOED_TEST_CHILD` naming what to
//! do. They find the store directory through `MEMOED_DISK_DIR`, the way a
//! store without a directory of its own does.

#![cfg(feature = "disk")]

use std::io::{BufRead, BufReader};
use std::process::{Child, Command, Stdio};
use std::time::{Duration, Instant};

use memoed::{DiskCache, IOMemoed};

const CHILD_VARIABLE: &str = "MEMOED_TEST_CHILD";
const STORE: &str = "shared by processes";
const WRITERS: u64 = 4;
const WRITES_PER_WRITER: u64 = 250;

fn value_for(key: u64) -> String {
    format!("value of {key}")
}

fn default_store(sync: bool) -> DiskCache<u64, String> {
    // No directory given: `MEMOED_DISK_DIR` decides.
    DiskCache::new(STORE)
        .set_sync_to_disk_on_cache_change(sync)
        .build()
        .unwrap()
}

/// What a child process does; a no-op in the normal test run.
#[test]
fn child() {
    let Ok(role) = std::env::var(CHILD_VARIABLE) else {
        return;
    };
    let mut parts = role.split(':');
    match (
        parts.next(),
        parts.next().and_then(|n| n.parse::<u64>().ok()),
    ) {
        (Some("stream"), _) => {
            // Writes until killed, printing each write once it returned.
            let store = default_store(true);
            for key in 0.. {
                store.cache_set(key, value_for(key)).unwrap();
                println!("ack {key}");
            }
        }
        (Some("writer"), Some(id)) => {
            let store = default_store(false);
            for n in 0..WRITES_PER_WRITER {
                let key = id * 1_000_000 + n;
                store.cache_set(key, value_for(key)).unwrap();
                assert_eq!(store.cache_get(&key).unwrap(), Some(value_for(key)));
                // Read what the others wrote so far.
                for other in (0..WRITERS).filter(|&other| other != id) {
                    let key = other * 1_000_000 + n / 2;
                    if let Some(value) = store.cache_get(&key).unwrap() {
                        assert_eq!(value, value_for(key));
                    }
                }
            }
            println!("done {id}");
        }
        _ => panic!("unknown child role {role}"),
    }
}

fn spawn_child(dir: &std::path::Path, role: &str) -> Child {
    Command::new(std::env::current_exe().unwrap())
        .args(["--exact", "child", "--nocapture", "--test-threads=1"])
        .env(CHILD_VARIABLE, role)
        .env("MEMOED_DISK_DIR", dir)
        .stdin(Stdio::null())
        .stdout(Stdio::piped())
        .stderr(Stdio::inherit())
        .spawn()
        .unwrap()
}

#[test]
fn a_writer_killed_mid_stream_leaves_every_acknowledged_write() {
    let dir = tempfile::tempdir().unwrap();
    let mut child = spawn_child(dir.path(), "stream");
    let mut lines = BufReader::new(child.stdout.take().unwrap()).lines();
    let mut acknowledged = Vec::new();
    let deadline = Instant::now() + Duration::from_secs(120);
    while acknowledged.len() < 300 {
        assert!(Instant::now() < deadline, "the writer was too slow");
        let line = lines.next().expect("the writer stopped early").unwrap();
        if let Some(key) = line.strip_prefix("ack ") {
            acknowledged.push(key.parse::<u64>().unwrap());
        }
    }
    child.kill().unwrap(); // SIGKILL
    assert!(!child.wait().unwrap().success());
    // What the child printed before it died counts too.
    for line in lines {
        if let Some(key) = line.unwrap().strip_prefix("ack ") {
            acknowledged.push(key.parse().unwrap());
        }
    }

    let store: DiskCache<u64, String> = DiskCache::new(STORE)
        .set_disk_directory(dir.path())
        .build()
        .unwrap();
    for &key in &acknowledged {
        assert_eq!(
            store.cache_get(&key).unwrap(),
            Some(value_for(key)),
            "acknowledged write {key}"
        );
    }
}

#[test]
fn several_processes_write_and_read_one_store_at_once() {
    let dir = tempfile::tempdir().unwrap();
    let children: Vec<Child> = (0..WRITERS)
        .map(|id| spawn_child(dir.path(), &format!("writer:{id}")))
        .collect();
    for (id, child) in children.into_iter().enumerate() {
        let output = child.wait_with_output().unwrap();
        let stdout = String::from_utf8_lossy(&output.stdout);
        assert!(output.status.success(), "writer {id} failed:\n{stdout}");
        assert!(
            stdout.contains(&format!("done {id}")),
            "writer {id}:\n{stdout}"
        );
    }
    let store: DiskCache<u64, String> = DiskCache::new(STORE)
        .set_disk_directory(dir.path())
        .build()
        .unwrap();
    for id in 0..WRITERS {
        for n in 0..WRITES_PER_WRITER {
            let key = id * 1_000_000 + n;
            assert_eq!(
                store.cache_get(&key).unwrap(),
                Some(value_for(key)),
                "write {key}"
            );
        }
    }
}
