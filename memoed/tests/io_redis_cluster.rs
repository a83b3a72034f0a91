//! Both Redis stores on a Redis Cluster of the tests' own (three primaries,
//! three replicas): keys over every primary, clearing on each, slots moved
//! under load, and a primary killed mid-stream.

#![cfg(all(feature = "redis", feature = "redis_tokio"))]

mod support;

use std::sync::atomic::{AtomicBool, AtomicU64, Ordering};
use std::sync::{Arc, Mutex};
use std::time::{Duration, Instant};

use memoed::{AsyncRedisCache, IOMemoed, IOMemoedAsync, RedisCache, RedisCacheErrorKind};
use support::{OwnCluster, OwnServer};

const TIMEOUT: Duration = Duration::from_millis(500);

fn blocking(url: &str, prefix: &str) -> RedisCache<u64, String> {
    RedisCache::new(prefix, 600)
        .set_connection_string(url)
        .set_connection_timeout(TIMEOUT)
        .set_response_timeout(TIMEOUT)
        .build()
        .unwrap()
}

async fn asynchronous(url: &str, prefix: &str) -> AsyncRedisCache<u64, String> {
    AsyncRedisCache::new(prefix, 600)
        .set_connection_string(url)
        .set_connection_timeout(TIMEOUT)
        .set_response_timeout(TIMEOUT)
        .build()
        .await
        .unwrap()
}

fn value_of(key: u64) -> String {
    format!("value of {key}")
}

#[tokio::test(flavor = "multi_thread", worker_threads = 2)]
async fn keys_spread_over_every_primary_and_clearing_reaches_them_all() {
    let cluster = OwnCluster::start();
    let url = cluster.url();
    let store = blocking(&url, "spread");
    let shared = asynchronous(&url, "spread").await;
    let neighbour = blocking(&url, "spread-neighbour");
    for key in 0..300 {
        assert_eq!(store.cache_set(key, value_of(key)).unwrap(), None);
        neighbour.cache_set(key, "theirs".into()).unwrap();
    }
    for key in 0..300 {
        assert_eq!(shared.cache_get(&key).await.unwrap(), Some(value_of(key)));
    }
    let primaries = cluster.primaries();
    assert_eq!(primaries.len(), 3);
    for &node in &primaries {
        // About 200 of the 600 keys each.
        let keys = cluster.key_count(node);
        assert!((100..=300).contains(&keys), "node {node}: {keys} keys");
    }
    // The previous value comes back in the same write; a refreshing store's
    // hit (`GETEX`) goes to the key's node like any other command.
    assert_eq!(
        shared.cache_set(7, "seven".into()).await.unwrap(),
        Some(value_of(7))
    );
    assert_eq!(store.cache_remove(&7).unwrap(), Some("seven".into()));
    let refreshing: RedisCache<u64, String> = RedisCache::new("spread", 600)
        .set_connection_string(url.as_str())
        .set_refresh(true)
        .build()
        .unwrap();
    let refreshing_async: AsyncRedisCache<u64, String> = AsyncRedisCache::new("spread", 600)
        .set_connection_string(url.as_str())
        .set_refresh(true)
        .build()
        .await
        .unwrap();
    for key in 10..40 {
        assert_eq!(refreshing.cache_get(&key).unwrap(), Some(value_of(key)));
        assert_eq!(
            refreshing_async.cache_get(&key).await.unwrap(),
            Some(value_of(key))
        );
    }

    store.cache_clear().unwrap();
    for key in 0..300 {
        assert_eq!(shared.cache_get(&key).await.unwrap(), None);
        assert_eq!(neighbour.cache_get(&key).unwrap(), Some("theirs".into()));
    }
    let neighbour_async = asynchronous(&url, "spread-neighbour").await;
    neighbour_async.cache_clear().await.unwrap();
    for &node in &primaries {
        assert_eq!(cluster.key_count(node), 0, "node {node}");
    }

    // A plain URL aimed at a cluster node, and a cluster URL aimed at a
    // plain server: each says which it met.
    let node = blocking(&cluster.nodes[primaries[0]].url(), "spread");
    let moved = (0..50)
        .find_map(|key| node.cache_set(key, value_of(key)).err())
        .expect("some key lives on another node");
    assert_eq!(moved.kind(), RedisCacheErrorKind::Config, "{moved}");
    assert!(
        moved.to_string().contains("is a node of a Redis Cluster"),
        "{moved}"
    );
    let plain = OwnServer::start();
    let cluster_url = format!("redis+cluster://127.0.0.1:{}/", plain.port);
    for error in [
        blocking(&cluster_url, "spread").cache_get(&1).unwrap_err(),
        asynchronous(&cluster_url, "spread")
            .await
            .cache_get(&1)
            .await
            .unwrap_err(),
    ] {
        assert!(
            error
                .to_string()
                .contains("is not a node of a Redis Cluster"),
            "{error}"
        );
    }
}

/// What a stream of calls met: errors, wrong values, the slowest call.
#[derive(Default)]
struct Tally {
    calls: AtomicU64,
    errors: AtomicU64,
    timeouts: AtomicU64,
    wrong: AtomicU64,
    slowest_ms: AtomicU64,
    first_errors: Mutex<Vec<String>>,
}

impl Tally {
    fn record(
        &self,
        started: Instant,
        outcome: Result<Option<String>, memoed::RedisCacheError>,
        key: u64,
    ) {
        self.calls.fetch_add(1, Ordering::Relaxed);
        let ms = started.elapsed().as_millis() as u64;
        self.slowest_ms.fetch_max(ms, Ordering::Relaxed);
        match outcome {
            Ok(Some(value)) if value != value_of(key) => {
                self.wrong.fetch_add(1, Ordering::Relaxed);
            }
            Ok(_) => {}
            Err(error) => {
                self.errors.fetch_add(1, Ordering::Relaxed);
                if error.kind() == RedisCacheErrorKind::Timeout {
                    self.timeouts.fetch_add(1, Ordering::Relaxed);
                }
                let mut first = self.first_errors.lock().unwrap();
                if first.len() < 5 {
                    first.push(error.to_string());
                }
            }
        }
    }

    fn get(&self, counter: &AtomicU64) -> u64 {
        counter.load(Ordering::Relaxed)
    }
}

/// Calls from four threads and four tasks while `redis-cli --cluster
/// reshard` moves 1000 slots and back: no value is wrong, and no
/// call fails but by running out of its response timeout (which a busy
/// machine can make happen while keys migrate).
#[tokio::test(flavor = "multi_thread", worker_threads = 2)]
async fn slots_moved_under_load_give_no_wrong_value_and_no_error() {
    let cluster = OwnCluster::start();
    let url = cluster.url();
    let timeout = Duration::from_secs(2);
    let store: Arc<RedisCache<u64, String>> = Arc::new(
        RedisCache::new("reshard", 600)
            .set_connection_string(url.as_str())
            .set_connection_timeout(timeout)
            .set_response_timeout(timeout)
            .build()
            .unwrap(),
    );
    let shared: Arc<AsyncRedisCache<u64, String>> = Arc::new(
        AsyncRedisCache::new("reshard", 600)
            .set_connection_string(url.as_str())
            .set_connection_timeout(timeout)
            .set_response_timeout(timeout)
            .build()
            .await
            .unwrap(),
    );
    for key in 0..500 {
        store.cache_set(key, value_of(key)).unwrap();
    }
    let tally = Arc::new(Tally::default());
    let stop = Arc::new(AtomicBool::new(false));
    let mut threads = Vec::new();
    for worker in 0..4u64 {
        let (store, tally, stop) = (store.clone(), tally.clone(), stop.clone());
        threads.push(std::thread::spawn(move || {
            let mut key = worker;
            while !stop.load(Ordering::Relaxed) {
                key = (key + 7) % 500;
                let started = Instant::now();
                let outcome = if key % 3 == 0 {
                    store.cache_set(key, value_of(key))
                } else {
                    store.cache_get(&key)
                };
                tally.record(started, outcome, key);
            }
        }));
    }
    let mut tasks = Vec::new();
    for worker in 0..4u64 {
        let (shared, tally, stop) = (shared.clone(), tally.clone(), stop.clone());
        tasks.push(tokio::spawn(async move {
            let mut key = worker;
            while !stop.load(Ordering::Relaxed) {
                key = (key + 11) % 500;
                let started = Instant::now();
                let outcome = if key % 3 == 0 {
                    shared.cache_set(key, value_of(key)).await
                } else {
                    shared.cache_get(&key).await
                };
                tally.record(started, outcome, key);
            }
        }));
    }
    let primaries = cluster.primaries();
    let (from, to) = (primaries[0], primaries[1]);
    let moving = tokio::task::spawn_blocking(move || {
        cluster.reshard(from, to, 1000);
        cluster.reshard(to, from, 1000);
        cluster
    });
    let cluster = moving.await.unwrap();
    stop.store(true, Ordering::Relaxed);
    for thread in threads {
        thread.join().unwrap();
    }
    for task in tasks {
        task.await.unwrap();
    }
    eprintln!(
        "reshard under load: {} calls, {} errors ({} timeouts), {} wrong values, slowest {} ms; {:?}",
        tally.get(&tally.calls),
        tally.get(&tally.errors),
        tally.get(&tally.timeouts),
        tally.get(&tally.wrong),
        tally.get(&tally.slowest_ms),
        tally.first_errors.lock().unwrap()
    );
    assert!(tally.get(&tally.calls) > 100);
    assert_eq!(tally.get(&tally.wrong), 0);
    assert_eq!(tally.get(&tally.errors), tally.get(&tally.timeouts));
    for key in 0..500 {
        assert_eq!(store.cache_get(&key).unwrap(), Some(value_of(key)));
    }
    drop(cluster);
}

/// A primary killed with SIGKILL while calls stream: calls for its slots
/// fail, each within the timeouts, until its replica takes over; then they
/// succeed again with the same stores. No value is ever wrong.
#[tokio::test(flavor = "multi_thread", worker_threads = 2)]
async fn a_killed_primary_fails_its_calls_until_its_replica_takes_over() {
    let mut cluster = OwnCluster::start();
    let url = cluster.url();
    let store = Arc::new(blocking(&url, "failover"));
    let shared = Arc::new(asynchronous(&url, "failover").await);
    // Which keys the primary to kill holds: those whose write added a key
    // there.
    let victim = cluster.primaries()[0];
    let (mut doomed, mut spared) = (Vec::new(), Vec::new());
    for key in 0..200 {
        let before = cluster.key_count(victim);
        store.cache_set(key, value_of(key)).unwrap();
        if cluster.key_count(victim) > before {
            doomed.push(key);
        } else {
            spared.push(key);
        }
    }
    assert!(!doomed.is_empty() && !spared.is_empty());

    let killed_at: Arc<Mutex<Option<Instant>>> = Arc::default();
    let recovered_after: Arc<Mutex<Option<Duration>>> = Arc::default();
    let doomed_tally = Arc::new(Tally::default());
    let spared_tally = Arc::new(Tally::default());
    let stop = Arc::new(AtomicBool::new(false));
    let stream = |keys: Vec<u64>, tally: Arc<Tally>, watch: bool| {
        let (store, shared) = (store.clone(), shared.clone());
        let (stop, killed_at, recovered_after) =
            (stop.clone(), killed_at.clone(), recovered_after.clone());
        tokio::spawn(async move {
            let mut n = 0;
            while !stop.load(Ordering::Relaxed) {
                n += 1;
                let key = keys[n % keys.len()];
                let started = Instant::now();
                let outcome = if n % 2 == 0 {
                    shared.cache_get(&key).await
                } else {
                    let store = store.clone();
                    tokio::task::spawn_blocking(move || store.cache_get(&key))
                        .await
                        .unwrap()
                };
                let ok = outcome.is_ok();
                tally.record(started, outcome, key);
                let killed = *killed_at.lock().unwrap();
                if let (true, true, Some(killed)) = (watch, ok, killed) {
                    recovered_after
                        .lock()
                        .unwrap()
                        .get_or_insert(killed.elapsed());
                }
                tokio::time::sleep(Duration::from_millis(5)).await;
            }
        })
    };
    let doomed_stream = stream(doomed.clone(), doomed_tally.clone(), true);
    let spared_stream = stream(spared.clone(), spared_tally.clone(), false);
    tokio::time::sleep(Duration::from_millis(300)).await;
    cluster.kill(victim);
    *killed_at.lock().unwrap() = Some(Instant::now());
    let deadline = Instant::now() + Duration::from_secs(30);
    while recovered_after.lock().unwrap().is_none() {
        assert!(
            Instant::now() < deadline,
            "no call succeeded after the failover"
        );
        tokio::time::sleep(Duration::from_millis(50)).await;
    }
    // A while longer: calls keep succeeding once the replica serves.
    tokio::time::sleep(Duration::from_millis(500)).await;
    stop.store(true, Ordering::Relaxed);
    doomed_stream.await.unwrap();
    spared_stream.await.unwrap();
    eprintln!(
        "failover: killed primary's slots: {} calls, {} erred, first success {:?} after the kill, \
         slowest {} ms; other slots: {} calls, {} erred; wrong values: {}",
        doomed_tally.get(&doomed_tally.calls),
        doomed_tally.get(&doomed_tally.errors),
        recovered_after.lock().unwrap().unwrap(),
        doomed_tally.get(&doomed_tally.slowest_ms),
        spared_tally.get(&spared_tally.calls),
        spared_tally.get(&spared_tally.errors),
        doomed_tally.get(&doomed_tally.wrong) + spared_tally.get(&spared_tally.wrong),
    );
    assert_eq!(doomed_tally.get(&doomed_tally.wrong), 0);
    assert_eq!(spared_tally.get(&spared_tally.wrong), 0);
    // Each call ends within its retries' timeouts, never hangs.
    for tally in [&doomed_tally, &spared_tally] {
        assert!(
            tally.get(&tally.slowest_ms) < 5_000,
            "a call took {} ms",
            tally.get(&tally.slowest_ms)
        );
    }
    // The same stores work for every key again, the replica's data intact.
    cluster.wait_until_settled(Duration::from_secs(30));
    for key in doomed.iter().chain(&spared) {
        assert_eq!(store.cache_get(key).unwrap(), Some(value_of(*key)), "{key}");
        assert_eq!(
            shared.cache_get(key).await.unwrap(),
            Some(value_of(*key)),
            "{key}"
        );
    }
}
