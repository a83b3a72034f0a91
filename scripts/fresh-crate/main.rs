//! A newcomer's program: a value type of its own kept on disk and in Redis,
//! and an `async fn` memoized in memory. Each call is made twice; the second
//! must come from the store.

use memoed::proc_macro::{io_memoed, memoed};
use memoed::{DiskCacheError, RedisCacheError, Return};
use serde::{Deserialize, Serialize};

#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
struct Report {
    month: u32,
    orders: u64,
}

#[io_memoed(
    disk = true,
    with_memoed_flag = true,
    map_error = r#"|e: DiskCacheError| e.to_string()"#
)]
fn monthly_report(run: u32, month: u32) -> Result<Return<Report>, String> {
    Ok(Return::new(Report { month, orders: u64::from(run % 1000) }))
}

#[io_memoed(
    redis = true,
    time = 60,
    with_memoed_flag = true,
    map_error = r#"|e: RedisCacheError| e.to_string()"#
)]
fn shared_report(run: u32, month: u32) -> Result<Return<Report>, String> {
    Ok(Return::new(Report { month, orders: u64::from(run % 1000) + 1 }))
}

#[memoed(time = 60)]
async fn doubled(n: u64) -> u64 {
    n * 2
}

fn twice(what: &str, call: impl Fn() -> Result<Return<Report>, String>) {
    let first = call().unwrap_or_else(|e| panic!("{what}: {e}"));
    let second = call().unwrap_or_else(|e| panic!("{what}: {e}"));
    assert!(!first.was_memoed && second.was_memoed, "{what}: the second call must be a hit");
    assert_eq!(first.value, second.value, "{what}: the store must give back the same value");
    println!("{what}: {:?}, then the same from the store", second.value);
}

fn main() {
    // A key no earlier run has used: the Redis entries live a minute.
    let run = std::process::id()
        ^ std::time::SystemTime::now()
            .duration_since(std::time::UNIX_EPOCH)
            .expect("a clock after 1970")
            .subsec_nanos();
    twice("disk", || monthly_report(run, 3));
    twice("redis", || shared_report(run, 3));
    let runtime = tokio::runtime::Builder::new_current_thread()
        .build()
        .expect("a current-thread runtime");
    let answers = runtime.block_on(async { (doubled(21).await, doubled(21).await) });
    assert_eq!(answers, (42, 42));
    println!("async: doubled(21) = 42, twice");
}
