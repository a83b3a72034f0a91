//! `RedisCache` against a real `redis-server`: the shared one on
//! 127.0.0.1:6379 (each test under a prefix of its own), and servers of the
//! tests' own for outages.

#![cfg(feature = "redis")]

mod support;

use std::time::{Duration, Instant};

use memoed::{IOMemoed, RedisCache, RedisCacheErrorKind};
use serde::{Deserialize, Serialize};
use support::{keys_under, raw_connection, unique_prefix, OwnServer, SilentServer, SHARED_URL};

fn shared<K, V>(prefix: &str, lifespan: u64) -> RedisCache<K, V> {
    RedisCache::new(prefix, lifespan)
        .set_connection_string(SHARED_URL)
        .build()
        .unwrap()
}

/// A store of `url` whose calls give up after the given timeouts.
fn store_at<K, V>(
    prefix: &str,
    url: &str,
    connect: Duration,
    response: Duration,
) -> RedisCache<K, V> {
    RedisCache::new(prefix, 60)
        .set_connection_string(url)
        .set_connection_timeout(connect)
        .set_response_timeout(response)
        .build()
        .expect("build() connects to nothing")
}

#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]
struct Profile {
    name: String,
    tags: Vec<String>,
    score: Option<f64>,
}

#[test]
fn hits_misses_previous_values_and_removal() {
    let prefix = unique_prefix("basics");
    let store: RedisCache<(String, u32), Profile> = shared(&prefix, 60);
    let key = ("alice".to_string(), 7);
    let first = Profile {
        name: "Alice".into(),
        tags: vec!["admin".into()],
        score: Some(1.5),
    };
    let second = Profile {
        name: "Alice B.".into(),
        tags: vec![],
        score: None,
    };

    assert_eq!(store.cache_get(&key).unwrap(), None);
    assert_eq!(store.cache_set(key.clone(), first.clone()).unwrap(), None);
    assert_eq!(store.cache_get(&key).unwrap(), Some(first.clone()));
    assert_eq!(
        store.cache_set(key.clone(), second.clone()).unwrap(),
        Some(first)
    );
    assert_eq!(store.cache_get(&("alice".into(), 8)).unwrap(), None);
    assert_eq!(store.cache_remove(&key).unwrap(), Some(second));
    assert_eq!(store.cache_remove(&key).unwrap(), None);
    assert_eq!(store.cache_get(&key).unwrap(), None);
    assert_eq!(store.cache_lifespan(), Some(60));
}

#[test]
fn unit_values_are_stored_like_any_other() {
    let prefix = unique_prefix("unit");
    let store: RedisCache<u64, ()> = shared(&prefix, 60);
    assert_eq!(store.cache_get(&1).unwrap(), None);
    store.cache_set(1, ()).unwrap();
    assert_eq!(store.cache_get(&1).unwrap(), Some(()));
    store.cache_clear().unwrap();
}

#[test]
fn keys_are_the_prefix_and_a_readable_key_with_the_lifespan_set() {
    let prefix = unique_prefix("layout");
    let store: RedisCache<(String, u32), String> = shared(&prefix, 120);
    store.cache_set(("eu west".into(), 3), "x".into()).unwrap();
    let numbers: RedisCache<u64, String> = shared(&prefix, 120);
    numbers.cache_set(42, "y".into()).unwrap();

    assert_eq!(
        keys_under(&prefix),
        [
            format!("{prefix}:#(\"eu west\",3)"),
            format!("{prefix}:#42")
        ]
    );
    let mut raw = raw_connection();
    let ttl: i64 = redis::cmd("TTL")
        .arg(format!("{prefix}:#42"))
        .query(&mut raw)
        .unwrap();
    assert!((115..=120).contains(&ttl), "TTL {ttl}");
    store.cache_clear().unwrap();
}

#[test]
fn clear_and_remove_touch_only_their_own_store() {
    let prefix = unique_prefix("clear");
    let other_prefix = format!("{prefix}-other");
    let store: RedisCache<u32, u32> = shared(&prefix, 60);
    let other: RedisCache<u32, u32> = shared(&other_prefix, 60);
    let mut raw = raw_connection();
    // A key that starts like the store's prefix but is not under it.
    let near = format!("{prefix}x:1");
    redis::cmd("SET")
        .arg(&near)
        .arg("keep")
        .arg("EX")
        .arg(60)
        .exec(&mut raw)
        .unwrap();

    for n in 0..2500 {
        store.cache_set(n, n).unwrap();
    }
    other.cache_set(1, 100).unwrap();
    assert_eq!(store.cache_remove(&1).unwrap(), Some(1));
    assert_eq!(other.cache_get(&1).unwrap(), Some(100));

    store.cache_clear().unwrap();
    assert_eq!(keys_under(&prefix), Vec::<String>::new());
    assert_eq!(store.cache_get(&7).unwrap(), None);
    assert_eq!(other.cache_get(&1).unwrap(), Some(100));
    let kept: Option<String> = redis::cmd("GET").arg(&near).query(&mut raw).unwrap();
    assert_eq!(kept.as_deref(), Some("keep"));

    other.cache_clear().unwrap();
    redis::cmd("DEL").arg(&near).exec(&mut raw).unwrap();
}

#[test]
fn stores_whose_prefixes_nest_clear_only_their_own_keys() {
    let base = unique_prefix("nested");
    let pairs = [
        ("users", "users:v2"),
        ("p", "p:x"),
        ("p", "p:\""),
        ("p", "p:"),
        ("p#", "p"),
        ("p", "p:#"),
    ];
    // Keys that, written after one prefix, spell the other one.
    let keys = ["1", ":", "v2:1", "x", "\":\"", "#1", ""];
    for (a, b) in pairs {
        let a: RedisCache<String, u32> = shared(&format!("{base}{a}"), 60);
        let b: RedisCache<String, u32> = shared(&format!("{base}{b}"), 60);
        for (cleared, kept) in [(&a, &b), (&b, &a)] {
            for (n, key) in keys.iter().enumerate() {
                cleared.cache_set(key.to_string(), n as u32).unwrap();
                kept.cache_set(key.to_string(), 100 + n as u32).unwrap();
            }
            cleared.cache_clear().unwrap();
            for (n, key) in keys.iter().enumerate() {
                let what = format!("{:?} cleared, {:?} kept", cleared.prefix(), kept.prefix());
                assert_eq!(
                    cleared.cache_get(&key.to_string()).unwrap(),
                    None,
                    "{what}: {key}"
                );
                assert_eq!(
                    kept.cache_get(&key.to_string()).unwrap(),
                    Some(100 + n as u32),
                    "{what}: {key}"
                );
            }
            kept.cache_clear().unwrap();
        }
    }
}

#[test]
fn a_prefix_with_pattern_characters_clears_only_itself() {
    let base = unique_prefix("pattern");
    let store: RedisCache<u32, u32> = shared(&format!("{base}*"), 60);
    let lookalike: RedisCache<u32, u32> = shared(&format!("{base}ab"), 60);
    store.cache_set(1, 1).unwrap();
    lookalike.cache_set(1, 2).unwrap();
    store.cache_clear().unwrap();
    assert_eq!(store.cache_get(&1).unwrap(), None);
    assert_eq!(lookalike.cache_get(&1).unwrap(), Some(2));
    lookalike.cache_clear().unwrap();
}

#[test]
fn entries_expire_after_the_lifespan() {
    let prefix = unique_prefix("expiry");
    let store: RedisCache<u32, String> = shared(&prefix, 1);
    store.cache_set(1, "short".into()).unwrap();
    assert_eq!(store.cache_get(&1).unwrap(), Some("short".into()));
    std::thread::sleep(Duration::from_millis(2100));
    assert_eq!(store.cache_get(&1).unwrap(), None);
    assert_eq!(keys_under(&prefix), Vec::<String>::new());
}

#[test]
fn refresh_renews_the_lifespan_on_a_hit_and_only_then() {
    let prefix = unique_prefix("refresh");
    let ttl = |key: &str| -> i64 {
        redis::cmd("PTTL")
            .arg(format!("{prefix}:#{key}"))
            .query(&mut raw_connection())
            .unwrap()
    };
    let plain: RedisCache<String, u32> = shared(&prefix, 30);
    let refreshing: RedisCache<String, u32> = RedisCache::new(prefix.as_str(), 30)
        .set_refresh(true)
        .set_connection_string(SHARED_URL)
        .build()
        .unwrap();
    plain.cache_set("a".into(), 1).unwrap();
    // Age the entry by hand: 5 s left of 30.
    redis::cmd("EXPIRE")
        .arg(format!("{prefix}:#\"a\""))
        .arg(5)
        .exec(&mut raw_connection())
        .unwrap();

    assert_eq!(plain.cache_get(&"a".into()).unwrap(), Some(1));
    assert!(ttl("\"a\"") <= 5000, "a plain hit leaves the lifespan");
    assert_eq!(refreshing.cache_get(&"a".into()).unwrap(), Some(1));
    assert!(
        ttl("\"a\"") > 25_000,
        "a refreshing hit renews it: {}",
        ttl("\"a\"")
    );
    // A miss creates nothing.
    assert_eq!(refreshing.cache_get(&"b".into()).unwrap(), None);
    assert_eq!(ttl("\"b\""), -2);
    plain.cache_clear().unwrap();
}

#[test]
fn stores_with_different_prefixes_do_not_see_each_other() {
    let a: RedisCache<u32, String> = shared(&unique_prefix("a"), 60);
    let b: RedisCache<u32, String> = shared(&unique_prefix("b"), 60);
    a.cache_set(1, "from a".into()).unwrap();
    assert_eq!(b.cache_get(&1).unwrap(), None);
    b.cache_set(1, "from b".into()).unwrap();
    assert_eq!(a.cache_get(&1).unwrap(), Some("from a".into()));
    a.cache_clear().unwrap();
    b.cache_clear().unwrap();
}

#[test]
fn a_value_that_does_not_decode_is_a_miss_and_is_removed() {
    let prefix = unique_prefix("damaged");
    let store: RedisCache<u32, String> = shared(&prefix, 60);
    let mut raw = raw_connection();
    let cases: &[(&str, &[u8])] = &[
        ("written by another program", b"plain text"),
        ("another format version", &[0x7f, 3, b'a', b'b', b'c']),
        ("empty", b""),
        ("cut short", &[1, 200, b'a']),
    ];
    for (what, blob) in cases {
        redis::cmd("SET")
            .arg(format!("{prefix}:#1"))
            .arg(*blob)
            .exec(&mut raw)
            .unwrap();
        assert_eq!(store.cache_get(&1).unwrap(), None, "{what}");
        assert_eq!(keys_under(&prefix), Vec::<String>::new(), "{what}: removed");
    }
    // A damaged old value is no previous value.
    redis::cmd("SET")
        .arg(format!("{prefix}:#2"))
        .arg("junk")
        .exec(&mut raw)
        .unwrap();
    assert_eq!(store.cache_set(2, "good".into()).unwrap(), None);
    assert_eq!(store.cache_get(&2).unwrap(), Some("good".into()));
    store.cache_clear().unwrap();
}

#[test]
fn a_value_written_for_another_type_is_a_miss_and_is_removed() {
    let prefix = unique_prefix("retyped");
    let signed: RedisCache<u32, i64> = shared(&prefix, 60);
    let unsigned: RedisCache<u32, u64> = shared(&prefix, 60);
    let text: RedisCache<u32, String> = shared(&prefix, 60);
    for n in 0..10 {
        signed.cache_set(n, -500).unwrap();
    }
    // The bytes of -500 read as a u64 would be 999.
    for n in 0..10 {
        assert_eq!(unsigned.cache_get(&n).unwrap(), None);
    }
    assert_eq!(keys_under(&prefix), Vec::<String>::new(), "removed");
    unsigned.cache_set(1, 0).unwrap();
    assert_eq!(text.cache_get(&1).unwrap(), None, "not Some(\"\")");
    signed.cache_set(2, 7).unwrap();
    assert_eq!(
        signed.cache_get(&2).unwrap(),
        Some(7),
        "its own type reads it"
    );
    signed.cache_clear().unwrap();
}

#[test]
fn many_threads_share_one_store() {
    let prefix = unique_prefix("threads");
    let store: RedisCache<(u32, u32), u64> = RedisCache::new(prefix.as_str(), 60)
        .set_connection_string(SHARED_URL)
        .set_pool_size(4)
        .build()
        .unwrap();
    std::thread::scope(|scope| {
        for thread in 0..16u32 {
            let store = &store;
            scope.spawn(move || {
                for n in 0..100u32 {
                    store.cache_set((thread, n), u64::from(thread * n)).unwrap();
                    assert_eq!(
                        store.cache_get(&(thread, n)).unwrap(),
                        Some(u64::from(thread * n))
                    );
                }
            });
        }
    });
    assert_eq!(keys_under(&prefix).len(), 1600);
    store.cache_clear().unwrap();
}

// The shapes `#[io_memoed(redis = true, ...)]` writes for a blocking
// function: the store in a `Lazy` static, reached through `&`.
#[allow(unused_braces, unused_parens)]
static GENERATED: memoed::once_cell::sync::Lazy<memoed::RedisCache<(u64), String>> =
    memoed::once_cell::sync::Lazy::new(|| {
        memoed::RedisCache::new({ "memoed::proc_macro::io_memoed::GENERATED_TEST" }, 60u64)
            .set_refresh(true)
            .build()
            .expect("error constructing RedisCache in #[io_memoed] macro")
    });

#[derive(Debug, PartialEq)]
enum LookupError {
    Store(String),
}

#[allow(unused_parens)]
fn lookup(id: u64) -> Result<String, LookupError> {
    use memoed::IOMemoed;
    let key = (id);
    {
        let cache = &GENERATED;
        if let Some(result) = cache
            .cache_get(&key)
            .map_err(|e| LookupError::Store(e.to_string()))?
        {
            return Ok(result.clone());
        }
    }
    let result: Result<String, LookupError> = Ok(format!("user {id}"));
    let cache = &GENERATED;
    if let Ok(result) = &result {
        cache
            .cache_set(key, result.clone())
            .map_err(|e| LookupError::Store(e.to_string()))?;
    }
    result
}

#[test]
fn the_statics_generated_code_writes_work_from_many_threads() {
    // The default URL is the shared server; this static's prefix is fixed,
    // so start from an empty store.
    GENERATED.cache_clear().unwrap();
    std::thread::scope(|scope| {
        for _ in 0..8 {
            scope.spawn(|| {
                for id in 0..20 {
                    assert_eq!(lookup(id), Ok(format!("user {id}")));
                }
            });
        }
    });
    assert_eq!(GENERATED.cache_get(&3).unwrap(), Some("user 3".into()));
    assert_eq!(
        keys_under("memoed::proc_macro::io_memoed::GENERATED_TEST").len(),
        20
    );
    GENERATED.cache_clear().unwrap();
}

#[test]
fn an_unreachable_redis_is_an_error_within_the_timeout() {
    let silent = SilentServer::start();
    let refused = support::free_port();
    let timeout = Duration::from_millis(300);
    for (what, url, kinds) in [
        (
            "refused",
            format!("redis://127.0.0.1:{refused}/"),
            [RedisCacheErrorKind::Connection; 2],
        ),
        (
            "silent",
            format!("redis://127.0.0.1:{}/", silent.port),
            [
                RedisCacheErrorKind::Timeout,
                RedisCacheErrorKind::Connection,
            ],
        ),
    ] {
        let store: RedisCache<u32, u32> = store_at("unreachable", &url, timeout, timeout);
        for _ in 0..3 {
            let started = Instant::now();
            let get = store.cache_get(&1).unwrap_err();
            let set = store.cache_set(1, 1).unwrap_err();
            // Generous: it must not hang, nor wait for a pool's own timeout.
            assert!(
                started.elapsed() < Duration::from_secs(5),
                "{what}: {:?}",
                started.elapsed()
            );
            for (error, operation) in [(get, "get"), (set, "set")] {
                assert!(kinds.contains(&error.kind()), "{what}: {error}");
                assert_eq!(error.operation(), operation);
                assert!(error.to_string().contains(&url), "{what}: {error}");
            }
        }
    }
}

#[test]
fn a_stopped_and_restarted_redis_fails_meanwhile_and_works_again_with_the_same_store() {
    let mut server = OwnServer::start();
    let half_second = Duration::from_millis(500);
    let store: RedisCache<u32, String> =
        store_at("restart", &server.url(), half_second, half_second);
    // Several idle connections in the pool, all of which the restart kills.
    std::thread::scope(|scope| {
        for n in 0..4 {
            let store = &store;
            scope.spawn(move || store.cache_set(n, format!("v{n}")).unwrap());
        }
    });
    assert_eq!(store.cache_get(&1).unwrap(), Some("v1".into()));

    server.stop();
    for _ in 0..3 {
        let error = store.cache_get(&1).unwrap_err();
        assert_eq!(error.kind(), RedisCacheErrorKind::Connection, "{error}");
        assert!(store.cache_set(1, "down".into()).is_err());
    }

    server.resume();
    // The server kept nothing (no persistence): a miss, not an error.
    assert_eq!(store.cache_get(&1).unwrap(), None);
    assert_eq!(store.cache_set(1, "back".into()).unwrap(), None);
    assert_eq!(store.cache_get(&1).unwrap(), Some("back".into()));

    // A restart while connections sit idle in the pool: the first call
    // after it already succeeds.
    server.stop();
    server.resume();
    assert_eq!(store.cache_get(&1).unwrap(), None);
}

#[test]
fn passwords_never_appear_in_errors_or_debug_output() {
    let password = "s3cr%3Ft-pw";
    let decoded = "s3cr?t-pw";
    let guarded = OwnServer::start_with(&["--requirepass", "the-right-one"]);
    let refused = support::free_port();
    let urls = [
        // Refused connection.
        format!("redis://app:{password}@127.0.0.1:{refused}/"),
        // A server that rejects the password.
        format!("redis://default:{password}@127.0.0.1:{}/", guarded.port),
        format!("redis://:{password}@127.0.0.1:{}/0", guarded.port),
    ];
    let texts_of = |store: &RedisCache<u32, u32>| {
        let mut texts = vec![format!("{store:?}")];
        for error in [
            store.cache_get(&1).unwrap_err(),
            store.cache_set(1, 1).unwrap_err(),
        ] {
            texts.push(error.to_string());
            texts.push(format!("{error:?}"));
            texts.push(error.server().to_string());
        }
        texts
    };
    let mut texts = Vec::new();
    for url in &urls {
        let builder = RedisCache::<u32, u32>::new("pw", 60).set_connection_string(url.as_str());
        texts.push(format!("{builder:?}"));
        texts.extend(texts_of(&builder.build().unwrap()));
    }
    // URLs that do not parse, and bad settings, fail in build().
    for url in [
        format!("redis://app:{password}@127.0.0.1:notaport/"),
        format!("bogus://app:{password}@host/"),
    ] {
        let error = RedisCache::<u32, u32>::new("pw", 60)
            .set_connection_string(url)
            .build()
            .unwrap_err();
        assert_eq!(error.kind(), RedisCacheErrorKind::Config);
        texts.push(error.to_string());
        texts.push(format!("{error:?}"));
    }
    let error = RedisCache::<u32, u32>::new("pw", 0)
        .set_connection_string(urls[0].as_str())
        .build()
        .unwrap_err();
    texts.push(error.to_string());

    for text in &texts {
        assert!(
            !text.contains(password) && !text.contains(decoded),
            "password shown in: {text}"
        );
    }
    assert!(
        texts.iter().any(|t| t.contains("//***@127.0.0.1")),
        "{texts:#?}"
    );
}

#[test]
fn no_url_form_shows_its_login() {
    let refused = support::free_port();
    let mut seen = Vec::new();
    for (url, shown) in support::login_url_forms(refused) {
        let builder = RedisCache::<u32, u32>::new("urls", 60)
            .set_connection_string(url.as_str())
            .set_connection_timeout(Duration::from_millis(300));
        let mut texts = vec![format!("{builder:?}")];
        let errors = match builder.build() {
            Ok(store) => {
                texts.push(format!("{store:?}"));
                vec![
                    store.cache_get(&1).unwrap_err(),
                    store.cache_set(1, 1).unwrap_err(),
                ]
            }
            Err(error) => vec![error],
        };
        for error in &errors {
            texts.extend([error.to_string(), format!("{error:?}")]);
        }
        for text in &texts {
            for piece in support::LOGIN_PIECES {
                assert!(!text.contains(piece), "{url}: {piece} shown in {text}");
            }
        }
        seen.push((url, shown, errors));
    }
    for (url, shown, errors) in seen {
        for error in errors {
            assert_eq!(error.server(), shown, "{url}");
            let display = error.to_string();
            assert!(
                display.contains(&format!(" at {shown}:")),
                "{url}: {display}"
            );
            // One line, as `expect` prints it.
            assert_eq!(
                format!("{error:?}"),
                format!("RedisCacheError({:?}): {display}", error.kind())
            );
        }
    }
}

#[test]
fn build_rejects_bad_settings_and_connects_to_nothing() {
    let nowhere = format!("redis://127.0.0.1:{}/", support::free_port());
    let builder =
        || RedisCache::<u32, u32>::new("settings", 60).set_connection_string(nowhere.as_str());
    let cases = [
        (
            "zero lifespan",
            RedisCache::new("settings", 0).set_connection_string(nowhere.as_str()),
            "lifespan",
        ),
        (
            "zero connect timeout",
            builder().set_connection_timeout(Duration::ZERO),
            "connect timeout",
        ),
        (
            "zero response timeout",
            builder().set_response_timeout(Duration::ZERO),
            "response timeout",
        ),
        (
            "not a URL",
            builder().set_connection_string("localhost:6379"),
            "invalid URL",
        ),
    ];
    for (what, builder, named) in cases {
        let error = builder.build().unwrap_err();
        assert_eq!(
            (error.kind(), error.operation()),
            (RedisCacheErrorKind::Config, "build"),
            "{what}"
        );
        assert!(error.to_string().contains(named), "{what}: {error}");
    }
    assert!(
        builder().build().is_ok(),
        "a server that is down is no configuration error"
    );
}

/// The URLs of one server reached three ways: plain, with a password, and
/// with a password and a database index, each needing more handshake.
fn handshake_urls(port: u16, password: &str) -> [(&'static str, String); 3] {
    [
        ("no password", format!("redis://127.0.0.1:{port}/")),
        ("password", format!("redis://:{password}@127.0.0.1:{port}/")),
        (
            "password and database",
            format!("redis://default:{password}@127.0.0.1:{port}/3"),
        ),
    ]
}

#[test]
fn the_handshake_authenticates_and_selects_the_database() {
    let password = "open-sesame";
    let server = OwnServer::start_with(&["--requirepass", password]);
    for (what, url) in handshake_urls(server.port, password) {
        let prefix = unique_prefix("handshake");
        let store: RedisCache<u32, String> = RedisCache::new(prefix.as_str(), 60)
            .set_connection_string(url.as_str())
            .build()
            .unwrap();
        if what == "no password" {
            let error = store.cache_get(&1).unwrap_err();
            assert_eq!(error.kind(), RedisCacheErrorKind::Server, "{error}");
            continue;
        }
        store.cache_set(1, what.into()).unwrap();
        assert_eq!(store.cache_get(&1).unwrap(), Some(what.into()), "{what}");
        let mut raw = redis::Client::open(url.as_str())
            .unwrap()
            .get_connection()
            .unwrap();
        let keys: Vec<String> = redis::cmd("KEYS")
            .arg(format!("{prefix}*"))
            .query(&mut raw)
            .unwrap();
        assert_eq!(keys.len(), 1, "{what}: the key is in the URL's database");
    }
    let wrong = RedisCache::<u32, u32>::new("handshake", 60)
        .set_connection_string(format!("redis://:wrong@127.0.0.1:{}/", server.port))
        .build()
        .unwrap()
        .cache_get(&1)
        .unwrap_err();
    assert_eq!(wrong.kind(), RedisCacheErrorKind::Connection, "{wrong}");
    assert!(
        wrong.to_string().contains("authentication failed"),
        "{wrong}"
    );
}

#[test]
fn a_frozen_server_costs_a_call_at_most_the_connect_and_response_timeouts() {
    let password = "frozen-pw";
    let server = OwnServer::start_with(&["--requirepass", password]);
    let connect = Duration::from_millis(500);
    let response = Duration::from_millis(100);
    server.freeze();
    for (what, url) in handshake_urls(server.port, password) {
        // A fresh store has no pooled connection: the call opens one and
        // runs the whole handshake against the frozen server.
        let store: RedisCache<u32, u32> = store_at("frozen", &url, connect, response);
        let started = Instant::now();
        let error = store.cache_get(&1).unwrap_err();
        let waited = started.elapsed();
        // The client library alone waits the connect timeout for each
        // handshake reply in turn: two to four times it here.
        assert!(
            waited < connect + response + Duration::from_millis(150),
            "{what}: {waited:?}"
        );
        assert_eq!(
            error.kind(),
            RedisCacheErrorKind::Timeout,
            "{what}: {error}"
        );
        let expected = if what == "no password" {
            "timed out after 100 ms"
        } else {
            "timed out after 500 ms"
        };
        assert!(error.to_string().ends_with(expected), "{what}: {error}");
    }
    server.thaw();
}

#[test]
fn the_counters_count_a_scripted_run_exactly() {
    let mut server = OwnServer::start();
    let timeout = Duration::from_millis(300);
    let store: RedisCache<u32, String> = store_at("counted", &server.url(), timeout, timeout);
    let counts = |store: &RedisCache<u32, String>| {
        (
            store.cache_hits(),
            store.cache_misses(),
            store.cache_errors(),
        )
    };
    assert_eq!(counts(&store), (0, 0, 0));
    assert_eq!(store.cache_get(&1).unwrap(), None);
    store.cache_set(1, "one".into()).unwrap();
    assert_eq!(store.cache_get(&1).unwrap(), Some("one".into()));
    assert_eq!(store.cache_get(&1).unwrap(), Some("one".into()));
    assert_eq!(store.cache_get(&2).unwrap(), None);
    assert_eq!(counts(&store), (2, 2, 0));
    // A blob that does not decode is a miss.
    let mut raw = redis::Client::open(server.url())
        .unwrap()
        .get_connection()
        .unwrap();
    redis::cmd("SET")
        .arg("counted:#3")
        .arg("junk")
        .exec(&mut raw)
        .unwrap();
    assert_eq!(store.cache_get(&3).unwrap(), None);
    store.cache_remove(&1).unwrap();
    store.cache_clear().unwrap();
    assert_eq!(counts(&store), (2, 3, 0));

    server.stop();
    assert!(store.cache_get(&1).is_err());
    assert!(store.cache_set(1, "down".into()).is_err());
    assert!(store.cache_remove(&1).is_err());
    assert!(store.cache_clear().is_err());
    assert_eq!(counts(&store), (2, 3, 4));
}
