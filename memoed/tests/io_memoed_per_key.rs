//! `#[io_memoed(sync_writes = "per_key")]` across processes: several
//! processes calling the same cold keys compute each once, through a lease
//! in Redis or in the SQLite file, and a holder killed with SIGKILL is taken
//! over once its lease lapses.
//!
//! The processes are this test binary itself, run with `--exact child` and
//! `MEMOED_TEST_CHILD` naming what to do. Each computation appends a line to
//! the file `LEASE_TEST_LOG`, so the parent counts computations across all
//! of them.

#![cfg(all(feature = "redis", feature = "redis_tokio", feature = "disk"))]

use std::io::{BufRead, BufReader, Write};
use std::process::{Child, Command, Stdio};
use std::time::{Duration, Instant, SystemTime, UNIX_EPOCH};

use memoed::proc_macro::io_memoed;

const CHILD: &str = "MEMOED_TEST_CHILD";
const KEYS: [u64; 4] = [3, 5, 7, 11];
const PROCESSES: usize = 6;
const LEASE_SECS: u64 = 2;

fn prefix() -> String {
    std::env::var("LEASE_TEST_PREFIX").expect("the parent names the prefix")
}

/// Records a computation of `n` by this process, then takes a while.
fn compute(n: u64) -> u64 {
    let log = std::env::var("LEASE_TEST_LOG").expect("the parent names the log");
    let mut file = std::fs::OpenOptions::new()
        .append(true)
        .create(true)
        .open(log)
        .unwrap();
    // One write, so that lines of several processes never interleave.
    file.write_all(format!("{n} {}\n", std::process::id()).as_bytes())
        .unwrap();
    drop(file);
    if std::env::var("LEASE_TEST_HANG").is_ok() {
        println!("\ncomputing");
        std::io::stdout().flush().unwrap();
        std::thread::sleep(Duration::from_secs(120));
    }
    std::thread::sleep(Duration::from_millis(300));
    n * n
}

#[io_memoed(
    redis = true,
    time = 600,
    sync_writes = "per_key",
    lease = 2,
    cache_prefix_block = "{ prefix() }",
    map_error = r#"|e| format!("{e}")"#
)]
fn square_redis(n: u64) -> Result<u64, String> {
    Ok(compute(n))
}

#[io_memoed(
    redis = true,
    time = 600,
    sync_writes = "per_key",
    lease = 2,
    cache_prefix_block = "{ prefix() }",
    map_error = r#"|e| format!("{e}")"#
)]
async fn square_redis_async(n: u64) -> Result<u64, String> {
    Ok(tokio::task::block_in_place(|| compute(n)))
}

#[io_memoed(
    disk = true,
    sync_writes = "per_key",
    lease = 2,
    map_error = r#"|e| format!("{e}")"#
)]
fn square_disk(n: u64) -> Result<u64, String> {
    Ok(compute(n))
}

#[io_memoed(
    disk = true,
    sync_writes = "per_key",
    lease = 2,
    ty = "memoed::DiskCache<u64, u64>",
    create = r#"{ memoed::DiskCache::new("SQUARE_DISK").build().expect("disk store") }"#,
    map_error = r#"|e| format!("{e}")"#
)]
async fn square_disk_async(n: u64) -> Result<u64, String> {
    Ok(tokio::task::block_in_place(|| compute(n)))
}

/// Calls every key from four threads (or tasks) in turned orders, after
/// the start time the parent gave, and prints what each call answered.
fn call_all(call: impl Fn(u64) -> Result<u64, String> + Sync) {
    let start: u128 = std::env::var("LEASE_TEST_START").unwrap().parse().unwrap();
    let now = SystemTime::now()
        .duration_since(UNIX_EPOCH)
        .unwrap()
        .as_millis();
    std::thread::sleep(Duration::from_millis(start.saturating_sub(now) as u64));
    std::thread::scope(|scope| {
        for turn in 0..4 {
            let call = &call;
            scope.spawn(move || {
                for i in 0..KEYS.len() {
                    let n = KEYS[(i + turn) % KEYS.len()];
                    println!("answer {n} {:?}", call(n));
                }
            });
        }
    });
}

fn block_on<F: std::future::Future>(future: F) -> F::Output {
    tokio::runtime::Builder::new_multi_thread()
        .worker_threads(4)
        .enable_all()
        .build()
        .unwrap()
        .block_on(future)
}

fn call_all_async<F, Fut>(call: F)
where
    F: Fn(u64) -> Fut + Sync,
    Fut: std::future::Future<Output = Result<u64, String>> + Send + 'static,
{
    let start: u128 = std::env::var("LEASE_TEST_START").unwrap().parse().unwrap();
    let now = SystemTime::now()
        .duration_since(UNIX_EPOCH)
        .unwrap()
        .as_millis();
    std::thread::sleep(Duration::from_millis(start.saturating_sub(now) as u64));
    block_on(async {
        let mut tasks = Vec::new();
        for turn in 0..4 {
            let calls: Vec<_> = (0..KEYS.len())
                .map(|i| {
                    let n = KEYS[(i + turn) % KEYS.len()];
                    (n, call(n))
                })
                .collect();
            tasks.push(tokio::spawn(async move {
                for (n, answer) in calls {
                    println!("answer {n} {:?}", answer.await);
                }
            }));
        }
        for task in tasks {
            task.await.unwrap();
        }
    });
}

/// What a child process does; nothing in the normal test run.
#[test]
fn child() {
    let Ok(role) = std::env::var(CHILD) else {
        return;
    };
    match role.as_str() {
        "redis" => call_all(square_redis),
        "redis_async" => call_all_async(square_redis_async),
        "disk" => call_all(square_disk),
        "disk_async" => call_all_async(square_disk_async),
        "redis_one" => println!("answer {} {:?}", KEYS[0], square_redis(KEYS[0])),
        "disk_one" => println!("answer {} {:?}", KEYS[0], square_disk(KEYS[0])),
        other => panic!("no child role {other}"),
    }
}

struct Setting {
    dir: tempfile::TempDir,
    prefix: String,
}

impl Setting {
    fn new(name: &str) -> Setting {
        let nanos = SystemTime::now()
            .duration_since(UNIX_EPOCH)
            .unwrap()
            .as_nanos();
        Setting {
            dir: tempfile::tempdir().unwrap(),
            prefix: format!("memoed-test:lease:{name}:{}:{nanos}", std::process::id()),
        }
    }

    fn log(&self) -> std::path::PathBuf {
        self.dir.path().join("computations")
    }

    fn spawn(&self, role: &str, extra: &[(&str, &str)]) -> Child {
        let start = SystemTime::now()
            .duration_since(UNIX_EPOCH)
            .unwrap()
            .as_millis()
            + 500;
        let mut command = Command::new(std::env::current_exe().unwrap());
        command
            .args(["--exact", "child", "--nocapture", "--test-threads=1"])
            .env(CHILD, role)
            .env("LEASE_TEST_PREFIX", &self.prefix)
            .env("LEASE_TEST_LOG", self.log())
            .env("LEASE_TEST_START", start.to_string())
            .env("MEMOED_DISK_DIR", self.dir.path().join("stores"))
            .stdout(Stdio::piped())
            .stderr(Stdio::inherit());
        for (name, value) in extra {
            command.env(name, value);
        }
        command.spawn().unwrap()
    }

    /// The keys computed, one entry per computation.
    fn computations(&self) -> Vec<u64> {
        let mut keys: Vec<u64> = std::fs::read_to_string(self.log())
            .unwrap_or_default()
            .lines()
            .map(|line| line.split(' ').next().unwrap().parse().unwrap())
            .collect();
        keys.sort();
        keys
    }
}

/// The answers a child printed, checked against the squares.
fn answers(child: Child) -> usize {
    let output = child.wait_with_output().unwrap();
    assert!(output.status.success(), "child failed: {:?}", output.status);
    let mut count = 0;
    for line in String::from_utf8(output.stdout).unwrap().lines() {
        // The harness's own words may begin the line.
        let Some((_, answer)) = line.split_once("answer ") else {
            continue;
        };
        let (n, answer) = answer.split_once(' ').unwrap();
        let Ok(n) = n.parse::<u64>() else { continue };
        assert_eq!(answer, format!("Ok({})", n * n), "answer for {n}");
        count += 1;
    }
    count
}

fn six_processes(roles: [&str; 2], name: &str) {
    let setting = Setting::new(name);
    let children: Vec<Child> = (0..PROCESSES)
        .map(|i| setting.spawn(roles[i % 2], &[]))
        .collect();
    let answered: usize = children.into_iter().map(answers).sum();
    assert_eq!(answered, PROCESSES * 4 * KEYS.len());
    let mut once: Vec<u64> = KEYS.to_vec();
    once.sort();
    assert_eq!(setting.computations(), once, "each key computed once");
}

#[test]
fn six_processes_compute_each_cold_redis_key_once() {
    six_processes(["redis", "redis_async"], "six");
}

#[test]
fn six_processes_compute_each_cold_disk_key_once() {
    six_processes(["disk", "disk_async"], "six");
}

/// A holder killed mid-computation: another process takes the key over
/// within the lease and a second, and computes it.
fn killed_holder_is_taken_over(role: &str) {
    let setting = Setting::new("killed");
    let mut holder = setting.spawn(role, &[("LEASE_TEST_HANG", "1")]);
    let mut lines = BufReader::new(holder.stdout.take().unwrap()).lines();
    loop {
        match lines.next() {
            Some(line) if line.as_deref().unwrap().ends_with("computing") => break,
            Some(_) => {}
            None => panic!("the holder ended before computing"),
        }
    }
    // Let the holder renew once or twice before it dies.
    std::thread::sleep(Duration::from_millis(1000));
    holder.kill().unwrap();
    holder.wait().unwrap();
    let killed = Instant::now();
    let taker = setting.spawn(role, &[]);
    assert_eq!(answers(taker), 1);
    let took = killed.elapsed();
    eprintln!("{role}: taken over {took:?} after the kill");
    assert!(
        took <= Duration::from_secs(LEASE_SECS + 1),
        "taken over after {took:?}"
    );
    // Killed mid-computation, and computed again by the taker.
    assert_eq!(setting.computations(), vec![KEYS[0], KEYS[0]]);
}

#[test]
fn a_killed_redis_holder_is_taken_over_within_the_lease() {
    killed_holder_is_taken_over("redis_one");
}

#[test]
fn a_killed_disk_holder_is_taken_over_within_the_lease() {
    killed_holder_is_taken_over("disk_one");
}

static DROPPED_FIRST: std::sync::atomic::AtomicBool = std::sync::atomic::AtomicBool::new(true);

fn own_prefix() -> String {
    static PREFIX: std::sync::OnceLock<String> = std::sync::OnceLock::new();
    PREFIX
        .get_or_init(|| Setting::new("dropped").prefix)
        .clone()
}

#[io_memoed(
    redis = true,
    time = 600,
    sync_writes = "per_key",
    lease = 30,
    cache_prefix_block = "{ own_prefix() }",
    map_error = r#"|e| format!("{e}")"#
)]
async fn first_call_hangs(n: u64) -> Result<u64, String> {
    if DROPPED_FIRST.swap(false, std::sync::atomic::Ordering::SeqCst) {
        tokio::time::sleep(Duration::from_secs(60)).await;
    }
    Ok(n + 1)
}

/// An `async` holder whose future is dropped lets its lease go at once:
/// the next caller does not wait out the 30 s lease.
#[test]
fn a_dropped_async_holder_lets_its_lease_go() {
    block_on(async {
        let first = tokio::time::timeout(Duration::from_millis(300), first_call_hangs(1)).await;
        assert!(first.is_err(), "the first call hangs until dropped");
        let next = Instant::now();
        assert_eq!(first_call_hangs(1).await, Ok(2));
        assert!(
            next.elapsed() < Duration::from_secs(5),
            "{:?}",
            next.elapsed()
        );
    });
}
