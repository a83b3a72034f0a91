//! Many processes on one `DiskCache` at once: each is this program run
//! again as a child, all starting together on a new store file, and each
//! calling it the way a memoized function does (a lookup; on a miss, a
//! write) for a fixed time over a shared set of keys, with one call in ten
//! a write regardless. Prints the calls, the failed calls (with the first
//! error) and the latency percentiles of all processes together.
//!
//! ```text
//! cargo run --release -p memoed --features disk --example disk_contention [PROCESSES [SECONDS]]
//! ```
//!
//! The defaults are 16 processes for 20 seconds.

use std::io::Write;
use std::path::Path;
use std::process::{Command, Stdio};
use std::time::{Duration, Instant, SystemTime, UNIX_EPOCH};

use memoed::{DiskCache, IOMemoed};

const CHILD: &str = "MEMOED_CONTENTION_CHILD";
const KEYS: u64 = 10_000;

fn main() {
    let args: Vec<String> = std::env::args().collect();
    if let Ok(role) = std::env::var(CHILD) {
        child(&role);
        return;
    }
    let processes: usize = args.get(1).map_or(16, |n| n.parse().unwrap());
    let seconds: u64 = args.get(2).map_or(20, |n| n.parse().unwrap());
    let dir = tempfile::tempdir().unwrap();
    // Every child starts its calls at this wall-clock time.
    let start_ms = now_ms() + 500;
    let children: Vec<_> = (0..processes)
        .map(|id| {
            Command::new(std::env::current_exe().unwrap())
                .env(
                    CHILD,
                    format!("{id}:{seconds}:{start_ms}:{}", dir.path().display()),
                )
                .stdout(Stdio::piped())
                .spawn()
                .unwrap()
        })
        .collect();
    let (mut calls, mut failed, mut writes) = (0u64, 0u64, 0u64);
    let mut first_error = None;
    for child in children {
        let output = child.wait_with_output().unwrap();
        assert!(output.status.success(), "a child process failed");
        for line in String::from_utf8_lossy(&output.stdout).lines() {
            let mut words = line.split_whitespace();
            match words.next() {
                Some("calls") => {
                    let numbers: Vec<u64> = words.map(|w| w.parse().unwrap()).collect();
                    calls += numbers[0];
                    failed += numbers[1];
                    writes += numbers[2];
                }
                Some("error") if first_error.is_none() => {
                    first_error = Some(line["error ".len()..].to_string())
                }
                _ => {}
            }
        }
    }
    let mut latencies = Vec::new();
    for id in 0..processes {
        let bytes = std::fs::read(dir.path().join(format!("latencies-{id}"))).unwrap();
        latencies.extend(
            bytes
                .chunks_exact(4)
                .map(|b| u32::from_le_bytes(b.try_into().unwrap())),
        );
    }
    latencies.sort_unstable();
    let at = |q: f64| latencies[((latencies.len() - 1) as f64 * q) as usize];
    println!("{processes} processes, {seconds} s, one store file");
    println!("calls: {calls} ({writes} writes), failed: {failed}");
    if let Some(error) = first_error {
        println!("first error: {error}");
    }
    println!(
        "latency per call in µs: p50 {}, p90 {}, p99 {}, p99.9 {}, max {}",
        at(0.5),
        at(0.9),
        at(0.99),
        at(0.999),
        latencies.last().unwrap()
    );
}

fn now_ms() -> u64 {
    SystemTime::now()
        .duration_since(UNIX_EPOCH)
        .unwrap()
        .as_millis() as u64
}

fn child(role: &str) {
    let mut parts = role.splitn(4, ':');
    let id: u64 = parts.next().unwrap().parse().unwrap();
    let seconds: u64 = parts.next().unwrap().parse().unwrap();
    let start_ms: u64 = parts.next().unwrap().parse().unwrap();
    let dir = Path::new(parts.next().unwrap());
    let store: DiskCache<u64, String> = DiskCache::new("contention")
        .set_disk_directory(dir)
        .build()
        .unwrap();
    std::thread::sleep(Duration::from_millis(start_ms.saturating_sub(now_ms())));
    let deadline = Instant::now() + Duration::from_secs(seconds);
    let mut random = 0x9e37_79b9_7f4a_7c15u64 ^ (id + 1).wrapping_mul(0xff51_afd7_ed55_8ccd);
    let mut next = || {
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        random
    };
    let (mut calls, mut failed, mut writes) = (0u64, 0u64, 0u64);
    let mut latencies: Vec<u8> = Vec::new();
    let mut out = std::io::stdout().lock();
    while Instant::now() < deadline {
        let draw = next();
        let key = draw % KEYS;
        let began = Instant::now();
        let result = if draw % 10 == 0 {
            writes += 1;
            store
                .cache_set(key, format!("value {key} from {id}"))
                .map(drop)
        } else {
            match store.cache_get(&key) {
                Ok(Some(_)) => Ok(()),
                Ok(None) => {
                    writes += 1;
                    store
                        .cache_set(key, format!("value {key} from {id}"))
                        .map(drop)
                }
                Err(e) => Err(e),
            }
        };
        let micros = began.elapsed().as_micros().min(u128::from(u32::MAX)) as u32;
        latencies.extend_from_slice(&micros.to_le_bytes());
        calls += 1;
        if let Err(e) = result {
            if failed == 0 {
                writeln!(out, "error {e}").unwrap();
            }
            failed += 1;
        }
    }
    std::fs::write(dir.join(format!("latencies-{id}")), latencies).unwrap();
    writeln!(out, "calls {calls} {failed} {writes}").unwrap();
}
