//! `AsyncRedisCache` against a real `redis-server`, on tokio.

#![cfg(feature = "redis_tokio")]

mod support;

use std::time::{Duration, Instant};

use memoed::{AsyncRedisCache, IOMemoedAsync, RedisCacheErrorKind};
use support::{keys_under, raw_connection, unique_prefix, OwnServer, SilentServer, SHARED_URL};

async fn shared<K, V>(prefix: &str, lifespan: u64) -> AsyncRedisCache<K, V> {
    AsyncRedisCache::new(prefix, lifespan)
        .set_connection_string(SHARED_URL)
        .build()
        .await
        .unwrap()
}

/// A store of `url` whose calls give up after `timeout`, to connect and to
/// hear an answer.
async fn store_at<K, V>(prefix: &str, url: &str, timeout: Duration) -> AsyncRedisCache<K, V> {
    AsyncRedisCache::new(prefix, 60)
        .set_connection_string(url)
        .set_connection_timeout(timeout)
        .set_response_timeout(timeout)
        .build()
        .await
        .expect("build() connects to nothing")
}

#[tokio::test]
async fn hits_misses_previous_values_removal_and_clear() {
    let prefix = unique_prefix("async-basics");
    let store: AsyncRedisCache<(String, u32), Vec<u8>> = shared(&prefix, 60).await;
    let other: AsyncRedisCache<(String, u32), Vec<u8>> =
        shared(&format!("{prefix}-other"), 60).await;
    let key = ("cat.png".to_string(), 64);

    assert_eq!(store.cache_get(&key).await.unwrap(), None);
    assert_eq!(
        store.cache_set(key.clone(), vec![1, 2]).await.unwrap(),
        None
    );
    assert_eq!(
        store.cache_set(key.clone(), vec![3]).await.unwrap(),
        Some(vec![1, 2])
    );
    assert_eq!(store.cache_get(&key).await.unwrap(), Some(vec![3]));
    assert_eq!(other.cache_get(&key).await.unwrap(), None);
    other.cache_set(key.clone(), vec![9]).await.unwrap();
    assert_eq!(keys_under(&prefix), [format!("{prefix}:#(\"cat.png\",64)")]);

    assert_eq!(store.cache_remove(&key).await.unwrap(), Some(vec![3]));
    assert_eq!(store.cache_get(&key).await.unwrap(), None);
    for n in 0..1500 {
        store.cache_set((String::new(), n), vec![]).await.unwrap();
    }
    store.cache_clear().await.unwrap();
    assert_eq!(keys_under(&prefix), Vec::<String>::new());
    assert_eq!(other.cache_get(&key).await.unwrap(), Some(vec![9]));
    other.cache_clear().await.unwrap();
    assert_eq!(store.cache_lifespan(), Some(60));
}

#[tokio::test]
async fn refresh_renews_the_lifespan_and_damaged_values_are_misses() {
    let prefix = unique_prefix("async-refresh");
    let store: AsyncRedisCache<u32, String> = AsyncRedisCache::new(prefix.as_str(), 30)
        .set_refresh(true)
        .set_connection_string(SHARED_URL)
        .build()
        .await
        .unwrap();
    let mut raw = raw_connection();
    store.cache_set(1, "one".into()).await.unwrap();
    redis::cmd("EXPIRE")
        .arg(format!("{prefix}:#1"))
        .arg(5)
        .exec(&mut raw)
        .unwrap();
    assert_eq!(store.cache_get(&1).await.unwrap(), Some("one".into()));
    let ttl: i64 = redis::cmd("TTL")
        .arg(format!("{prefix}:#1"))
        .query(&mut raw)
        .unwrap();
    assert!(ttl > 25, "renewed: {ttl}");

    redis::cmd("SET")
        .arg(format!("{prefix}:#2"))
        .arg("junk")
        .exec(&mut raw)
        .unwrap();
    assert_eq!(store.cache_get(&2).await.unwrap(), None);
    assert_eq!(keys_under(&prefix), [format!("{prefix}:#1")]);
    store.cache_clear().await.unwrap();
}

#[tokio::test]
async fn entries_expire_after_the_lifespan() {
    let prefix = unique_prefix("async-expiry");
    let store: AsyncRedisCache<u32, u32> = shared(&prefix, 1).await;
    store.cache_set(1, 1).await.unwrap();
    assert_eq!(store.cache_get(&1).await.unwrap(), Some(1));
    tokio::time::sleep(Duration::from_millis(2100)).await;
    assert_eq!(store.cache_get(&1).await.unwrap(), None);
}

// The shapes `#[io_memoed(redis = true, ...)]` writes for an `async fn`: the
// store in a `OnceCell` static, created by an awaited `build()`.
static GENERATED: ::memoed::async_sync::OnceCell<memoed::AsyncRedisCache<(String, u32), String>> =
    ::memoed::async_sync::OnceCell::const_new();

#[derive(Debug, PartialEq)]
enum FetchError {
    Store(String),
}

// Written as generated code writes it, clones of `Copy` keys included.
#[allow(clippy::clone_on_copy)]
async fn fetch(region: String, id: u32) -> Result<String, FetchError> {
    #[allow(unused_braces)]
    let init = || async {
        memoed::AsyncRedisCache::new(
            { "memoed::proc_macro::io_memoed::GENERATED_ASYNC_TEST" },
            60u64,
        )
        .build()
        .await
        .expect("error constructing AsyncRedisCache in #[io_memoed] macro")
    };
    use memoed::IOMemoedAsync;
    let key = (region.clone(), id.clone());
    {
        let cache = &GENERATED.get_or_init(init).await;
        if let Some(result) = cache
            .cache_get(&key)
            .await
            .map_err(|e| FetchError::Store(e.to_string()))?
        {
            return Ok(result.clone());
        }
    }
    async fn inner(region: String, id: u32) -> Result<String, FetchError> {
        tokio::task::yield_now().await;
        Ok(format!("{region}/{id}"))
    }
    let result = inner(region, id).await;
    let cache = &GENERATED.get_or_init(init).await;
    if let Ok(result) = &result {
        cache
            .cache_set(key, result.clone())
            .await
            .map_err(|e| FetchError::Store(e.to_string()))?;
    }
    result
}

fn assert_send<T: Send>(value: T) -> T {
    value
}

#[tokio::test(flavor = "multi_thread", worker_threads = 4)]
async fn memoized_async_fns_can_be_spawned_and_their_store_futures_are_send() {
    // Compile-time checks: the futures of every operation are `Send`, also
    // reached through `&&AsyncRedisCache` as generated code does.
    let cache = &GENERATED
        .get_or_init(|| async { shared(&unique_prefix("unused"), 60).await })
        .await;
    let key = ("eu".to_string(), 1);
    drop(assert_send(cache.cache_get(&key)));
    drop(assert_send(cache.cache_set(key.clone(), String::new())));
    drop(assert_send(cache.cache_remove(&key)));
    drop(assert_send(cache.cache_clear()));
    // The static got a store of its own prefix above only if it was empty;
    // either way start from an empty store.
    cache.cache_clear().await.unwrap();

    let tasks: Vec<_> = (0..32u32)
        .map(|n| tokio::spawn(assert_send(fetch("eu".into(), n % 8))))
        .collect();
    for (n, task) in tasks.into_iter().enumerate() {
        assert_eq!(task.await.unwrap(), Ok(format!("eu/{}", n % 8)));
    }
    assert_eq!(
        cache.cache_get(&("eu".into(), 3)).await.unwrap(),
        Some("eu/3".into())
    );
    cache.cache_clear().await.unwrap();
}

#[test]
fn one_store_serves_runtimes_that_come_and_go() {
    let prefix = unique_prefix("async-runtimes");
    let first = tokio::runtime::Runtime::new().unwrap();
    let store: AsyncRedisCache<u32, u32> = first.block_on(async {
        let store = shared(&prefix, 60).await;
        store.cache_set(1, 10).await.unwrap();
        store
    });
    drop(first);
    for flavor in 0..3 {
        let runtime = if flavor == 1 {
            tokio::runtime::Builder::new_current_thread()
                .enable_all()
                .build()
                .unwrap()
        } else {
            tokio::runtime::Runtime::new().unwrap()
        };
        runtime.block_on(async {
            assert_eq!(
                store.cache_get(&1).await.unwrap(),
                Some(10),
                "runtime {flavor}"
            );
        });
    }
    let runtime = tokio::runtime::Runtime::new().unwrap();
    runtime.block_on(async { store.cache_clear().await.unwrap() });
}

#[tokio::test]
async fn an_unreachable_redis_is_an_error_within_the_timeout() {
    let silent = SilentServer::start();
    let refused = support::free_port();
    let timeout = Duration::from_millis(300);
    for (what, url) in [
        ("refused", format!("redis://127.0.0.1:{refused}/")),
        ("silent", format!("redis://127.0.0.1:{}/", silent.port)),
    ] {
        let store: AsyncRedisCache<u32, u32> = store_at("unreachable", &url, timeout).await;
        for _ in 0..3 {
            let started = Instant::now();
            let get = store.cache_get(&1).await.unwrap_err();
            let set = store.cache_set(1, 1).await.unwrap_err();
            assert!(
                started.elapsed() < Duration::from_secs(5),
                "{what}: {:?}",
                started.elapsed()
            );
            for error in [get, set] {
                assert!(
                    matches!(
                        error.kind(),
                        RedisCacheErrorKind::Connection | RedisCacheErrorKind::Timeout
                    ),
                    "{what}: {error}"
                );
                assert!(error.to_string().contains(&url), "{what}: {error}");
            }
        }
    }
}

#[tokio::test]
async fn a_stopped_and_restarted_redis_fails_meanwhile_and_works_again_with_the_same_store() {
    let mut server = OwnServer::start();
    let store: AsyncRedisCache<u32, String> =
        store_at("restart", &server.url(), Duration::from_millis(500)).await;
    store.cache_set(1, "v1".into()).await.unwrap();

    server.stop();
    for _ in 0..3 {
        let error = store.cache_get(&1).await.unwrap_err();
        assert!(
            matches!(
                error.kind(),
                RedisCacheErrorKind::Connection | RedisCacheErrorKind::Timeout
            ),
            "{error}"
        );
        assert!(store.cache_set(1, "down".into()).await.is_err());
    }

    server.resume();
    // The reconnect may still be on its way for the first call after the
    // restart; within a few calls the store answers again.
    let deadline = Instant::now() + Duration::from_secs(10);
    let answer = loop {
        match store.cache_get(&1).await {
            Ok(answer) => break answer,
            Err(e) => {
                assert!(Instant::now() < deadline, "no reconnect: {e}");
                tokio::time::sleep(Duration::from_millis(50)).await;
            }
        }
    };
    assert_eq!(answer, None, "the restarted server kept nothing");
    store.cache_set(1, "back".into()).await.unwrap();
    assert_eq!(store.cache_get(&1).await.unwrap(), Some("back".into()));

    // A restart between two calls: the next call already succeeds.
    server.stop();
    server.resume();
    assert_eq!(store.cache_get(&1).await.unwrap(), None);
}

#[tokio::test]
async fn passwords_never_appear_in_errors_or_debug_output() {
    let password = "an0ther-s3cret";
    let guarded = OwnServer::start_with(&["--requirepass", "the-right-one"]);
    let url = format!("redis://default:{password}@127.0.0.1:{}/", guarded.port);
    let builder = AsyncRedisCache::<u32, u32>::new("pw", 60).set_connection_string(url.as_str());
    let mut texts = vec![format!("{builder:?}")];
    let store = builder.build().await.unwrap();
    texts.push(format!("{store:?}"));
    for error in [
        store.cache_get(&1).await.unwrap_err(),
        store.cache_set(1, 1).await.unwrap_err(),
    ] {
        texts.push(error.to_string());
        texts.push(format!("{error:?}"));
    }
    for text in &texts {
        assert!(!text.contains(password), "password shown in: {text}");
    }
    assert!(texts.iter().any(|t| t.contains("//***@")), "{texts:#?}");
}

#[tokio::test(flavor = "multi_thread", worker_threads = 4)]
async fn a_frozen_server_costs_every_call_at_most_the_connect_and_response_timeouts() {
    let password = "frozen-pw";
    let server = OwnServer::start_with(&["--requirepass", password]);
    let port = server.port;
    let connect = Duration::from_millis(500);
    let response = Duration::from_millis(100);
    let bound = connect + response + Duration::from_millis(150);
    let open = |url: &str| {
        AsyncRedisCache::<u32, u32>::new("frozen", 60)
            .set_connection_string(url)
            .set_connection_timeout(connect)
            .set_response_timeout(response)
            .build()
    };
    let urls = [
        format!("redis://:{password}@127.0.0.1:{port}/"),
        format!("redis://default:{password}@127.0.0.1:{port}/3"),
    ];

    // Connected before the server freezes: each command waits its response
    // timeout, no more.
    let connected = open(&urls[1]).await.unwrap();
    connected.cache_set(1, 1).await.unwrap();
    server.freeze();
    let started = Instant::now();
    let error = connected.cache_get(&1).await.unwrap_err();
    assert!(started.elapsed() < response + Duration::from_millis(150));
    assert_eq!(error.kind(), RedisCacheErrorKind::Timeout, "{error}");
    assert!(
        error.to_string().ends_with("timed out after 100 ms"),
        "{error}"
    );

    for url in &urls {
        // Sixteen calls at once on a store that has not connected yet: none
        // waits for the others' attempts to connect.
        let store = std::sync::Arc::new(open(url).await.unwrap());
        let calls: Vec<_> = (0..16)
            .map(|n| {
                let store = store.clone();
                tokio::spawn(async move {
                    let started = Instant::now();
                    let error = store.cache_get(&n).await.unwrap_err();
                    (started.elapsed(), error)
                })
            })
            .collect();
        for call in calls {
            let (waited, error) = call.await.unwrap();
            assert!(waited < bound, "{url}: {waited:?}");
            assert_eq!(error.kind(), RedisCacheErrorKind::Timeout, "{error}");
            assert!(
                error.to_string().ends_with("timed out after 500 ms"),
                "{error}"
            );
        }
    }
    server.thaw();
}

#[tokio::test]
async fn the_counters_count_a_scripted_run_exactly() {
    let mut server = OwnServer::start();
    let store: AsyncRedisCache<u32, String> =
        store_at("counted", &server.url(), Duration::from_millis(300)).await;
    let counts = |store: &AsyncRedisCache<u32, String>| {
        (
            store.cache_hits(),
            store.cache_misses(),
            store.cache_errors(),
        )
    };
    assert_eq!(store.cache_get(&1).await.unwrap(), None);
    store.cache_set(1, "one".into()).await.unwrap();
    assert_eq!(store.cache_get(&1).await.unwrap(), Some("one".into()));
    assert_eq!(store.cache_get(&1).await.unwrap(), Some("one".into()));
    assert_eq!(store.cache_get(&2).await.unwrap(), None);
    store.cache_remove(&1).await.unwrap();
    store.cache_clear().await.unwrap();
    assert_eq!(counts(&store), (2, 2, 0));

    server.stop();
    assert!(store.cache_get(&1).await.is_err());
    assert!(store.cache_set(1, "down".into()).await.is_err());
    assert!(store.cache_remove(&1).await.is_err());
    assert!(store.cache_clear().await.is_err());
    assert_eq!(counts(&store), (2, 2, 4));
}
