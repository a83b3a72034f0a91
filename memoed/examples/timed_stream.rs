//! A stream of new keys into `#[memoed(time = 1)]`, as a service memoizing
//! on request ids sees it, for ten seconds (or the seconds given as the
//! first argument). Prints each second how many entries the store holds
//! against how many keys were stored in the last two seconds, and the
//! process's resident memory.
//!
//! `cargo run --release -p memoed --example timed_stream`

use std::time::{Duration, Instant};

use memoed::proc_macro::memoed;
use memoed::Memoed;

#[memoed(time = 1)]
fn lookup(request: u64) -> u64 {
    request.wrapping_mul(0x9e37_79b9_7f4a_7c15)
}

/// Resident memory in MiB, from `/proc/self/statm` where there is one.
fn resident_mib() -> Option<f64> {
    let statm = std::fs::read_to_string("/proc/self/statm").ok()?;
    let pages: f64 = statm.split_whitespace().nth(1)?.parse().ok()?;
    Some(pages * 4096.0 / (1024.0 * 1024.0))
}

fn main() {
    let seconds: u64 = std::env::args()
        .nth(1)
        .and_then(|arg| arg.parse().ok())
        .unwrap_or(10);
    let start = Instant::now();
    // Calls made by the end of each second so far.
    let mut calls_by_second = vec![0u64];
    let mut calls = 0u64;
    println!("second  calls  stored in the last 2 s  entries  entries/stored  resident MiB");
    while calls_by_second.len() <= seconds as usize {
        for _ in 0..1024 {
            std::hint::black_box(lookup(calls));
            calls += 1;
        }
        let second = calls_by_second.len() as u64;
        if start.elapsed() < Duration::from_secs(second) {
            continue;
        }
        calls_by_second.push(calls);
        let two_seconds_ago = calls_by_second[calls_by_second.len().saturating_sub(3)];
        let recent = calls - two_seconds_ago;
        let entries = LOOKUP.lock().unwrap().cache_size() as u64;
        println!(
            "{second:>6}  {calls:>9}  {recent:>9}  {entries:>9}  {:>5.2}  {:>7.1}",
            entries as f64 / recent as f64,
            resident_mib().unwrap_or(f64::NAN)
        );
    }
}
