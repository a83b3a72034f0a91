//! One `AsyncRedisCache` shared by 128 tasks on four worker threads while
//! its cluster changes under it: 1,500 slots moved, then a primary killed
//! with SIGKILL mid-stream. Once the cluster has settled, the same store
//! answers again on every slot within a few seconds, and no value it gave
//! was ever wrong.

#![cfg(feature = "redis_tokio")]

mod support;

use std::sync::atomic::{AtomicBool, AtomicU64, Ordering};
use std::sync::{Arc, Mutex};
use std::time::{Duration, Instant};

use memoed::{AsyncRedisCache, IOMemoedAsync, RedisCacheError, RedisCacheErrorKind};
use support::OwnCluster;

const KEYS: u64 = 2000;
const TASKS: u64 = 128;

fn value_of(key: u64) -> String {
    format!("value of {key}")
}

/// What the stream of calls met.
#[derive(Default)]
struct Tally {
    calls: AtomicU64,
    errors: AtomicU64,
    wrong: AtomicU64,
    /// Errors by kind, in the order they were first met.
    kinds: Mutex<Vec<(RedisCacheErrorKind, u64)>>,
    first_errors: Mutex<Vec<String>>,
}

impl Tally {
    fn record(&self, key: u64, outcome: Result<Option<String>, RedisCacheError>) {
        self.calls.fetch_add(1, Ordering::Relaxed);
        match outcome {
            Ok(Some(value)) if value != value_of(key) => {
                self.wrong.fetch_add(1, Ordering::Relaxed);
            }
            Ok(_) => {}
            Err(error) => {
                self.errors.fetch_add(1, Ordering::Relaxed);
                let mut kinds = self.kinds.lock().unwrap();
                match kinds.iter_mut().find(|(kind, _)| *kind == error.kind()) {
                    Some((_, count)) => *count += 1,
                    None => kinds.push((error.kind(), 1)),
                }
                let mut first = self.first_errors.lock().unwrap();
                if first.len() < 3 {
                    first.push(error.to_string());
                }
            }
        }
    }
}

/// Keys of `0..KEYS` that the store does not answer with their value now,
/// read 64 at a time.
async fn unanswered(store: &Arc<AsyncRedisCache<u64, String>>) -> Vec<(u64, String)> {
    let mut failing = Vec::new();
    for first in (0..KEYS).step_by(64) {
        let reads: Vec<_> = (first..(first + 64).min(KEYS))
            .map(|key| {
                let store = store.clone();
                tokio::spawn(async move { (key, store.cache_get(&key).await) })
            })
            .collect();
        for read in reads {
            let (key, answer) = read.await.unwrap();
            match answer {
                Ok(Some(value)) if value == value_of(key) => {}
                other => failing.push((key, format!("{other:?}"))),
            }
        }
    }
    failing
}

#[tokio::test(flavor = "multi_thread", worker_threads = 4)]
async fn one_async_store_answers_every_slot_again_after_a_reshard_and_a_failover() {
    let mut cluster = OwnCluster::start();
    let timeout = Duration::from_secs(1);
    let store: Arc<AsyncRedisCache<u64, String>> = Arc::new(
        AsyncRedisCache::new("churn", 600)
            .set_connection_string(cluster.url())
            .set_connection_timeout(timeout)
            .set_response_timeout(timeout)
            .build()
            .await
            .unwrap(),
    );
    for key in 0..KEYS {
        store.cache_set(key, value_of(key)).await.unwrap();
    }

    let tally = Arc::new(Tally::default());
    let stop = Arc::new(AtomicBool::new(false));
    let tasks: Vec<_> = (0..TASKS)
        .map(|task| {
            let (store, tally, stop) = (store.clone(), tally.clone(), stop.clone());
            tokio::spawn(async move {
                let mut key = task;
                while !stop.load(Ordering::Relaxed) {
                    key = (key * 31 + 17) % KEYS;
                    let outcome = if key % 4 == 0 {
                        store.cache_set(key, value_of(key)).await
                    } else {
                        store.cache_get(&key).await
                    };
                    tally.record(key, outcome);
                }
            })
        })
        .collect();

    // Move 1,500 slots between two primaries, then kill the one that took
    // them, all while the tasks run.
    let primaries = cluster.primaries();
    let (from, to) = (primaries[0], primaries[1]);
    cluster = tokio::task::spawn_blocking(move || {
        cluster.reshard(from, to, 1500);
        cluster
    })
    .await
    .unwrap();
    tokio::time::sleep(Duration::from_millis(500)).await;
    cluster.kill(to);
    let cluster = tokio::task::spawn_blocking(move || {
        cluster.wait_until_settled(Duration::from_secs(30));
        cluster
    })
    .await
    .unwrap();
    let settled = Instant::now();

    // The same store answers every key again, within a few seconds.
    let mut failing = unanswered(&store).await;
    while !failing.is_empty() && settled.elapsed() < Duration::from_secs(10) {
        tokio::time::sleep(Duration::from_millis(200)).await;
        failing = unanswered(&store).await;
    }
    let answered_after = settled.elapsed();
    stop.store(true, Ordering::Relaxed);
    for task in tasks {
        task.await.unwrap();
    }
    eprintln!(
        "churn: {} calls, {} errors {:?}, {} wrong values; every key answered {:?} after the \
         cluster settled ({} still failing); first errors: {:?}",
        tally.calls.load(Ordering::Relaxed),
        tally.errors.load(Ordering::Relaxed),
        tally.kinds.lock().unwrap(),
        tally.wrong.load(Ordering::Relaxed),
        answered_after,
        failing.len(),
        tally.first_errors.lock().unwrap()
    );
    assert_eq!(tally.wrong.load(Ordering::Relaxed), 0);
    // While nodes come and go, calls fail as the cluster being out of reach,
    // never as an answer of a server (a redirection to a dead node).
    let kinds = tally.kinds.lock().unwrap().clone();
    assert!(
        kinds.iter().all(|(kind, _)| matches!(
            kind,
            RedisCacheErrorKind::Timeout | RedisCacheErrorKind::Connection
        )),
        "{kinds:?}"
    );
    assert!(
        failing.is_empty(),
        "{} keys still fail 10 s after the cluster settled, e.g. {:?}",
        failing.len(),
        &failing[..failing.len().min(3)]
    );
    drop(cluster);
}
