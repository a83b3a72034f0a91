//! Both Redis stores over `rediss://` against TLS servers of the tests' own,
//! with a CA and certificates that `openssl` makes for each run.

#![cfg(all(feature = "redis", feature = "redis_tokio", feature = "redis_tls"))]

mod support;

use std::path::Path;
use std::time::{Duration, Instant};

use memoed::{AsyncRedisCache, IOMemoed, IOMemoedAsync, RedisCache, RedisCacheErrorKind};
use support::{OwnServer, TlsFiles};

const TIMEOUT: Duration = Duration::from_millis(500);

fn blocking(
    url: &str,
    ca: Option<&Path>,
) -> Result<RedisCache<u32, String>, memoed::RedisCacheError> {
    let builder = RedisCache::new("tls", 60)
        .set_connection_string(url)
        .set_connection_timeout(TIMEOUT)
        .set_response_timeout(TIMEOUT);
    match ca {
        Some(ca) => builder.set_ca_file(ca).build(),
        None => builder.build(),
    }
}

async fn asynchronous(
    url: &str,
    ca: Option<&Path>,
) -> Result<AsyncRedisCache<u32, String>, memoed::RedisCacheError> {
    let builder = AsyncRedisCache::new("tls", 60)
        .set_connection_string(url)
        .set_connection_timeout(TIMEOUT)
        .set_response_timeout(TIMEOUT);
    match ca {
        Some(ca) => builder.set_ca_file(ca).build().await,
        None => builder.build().await,
    }
}

#[tokio::test]
async fn a_server_signed_by_the_named_ca_is_verified_and_used() {
    let files = TlsFiles::make("DNS:localhost,IP:127.0.0.1");
    let server = OwnServer::start_tls(&files, &[]);
    for url in [server.url(), format!("rediss://localhost:{}/", server.port)] {
        let store = blocking(&url, Some(&files.ca())).unwrap();
        assert_eq!(store.cache_set(1, "one".into()).unwrap(), None);
        assert_eq!(store.cache_get(&1).unwrap(), Some("one".into()));

        let shared = asynchronous(&url, Some(&files.ca())).await.unwrap();
        assert_eq!(shared.cache_get(&1).await.unwrap(), Some("one".into()));
        assert_eq!(shared.cache_set(2, "two".into()).await.unwrap(), None);
        assert_eq!(store.cache_get(&2).unwrap(), Some("two".into()));
        shared.cache_clear().await.unwrap();
        assert_eq!(store.cache_get(&1).unwrap(), None);
    }
}

#[tokio::test]
async fn the_ca_comes_from_the_environment_when_the_builder_names_none() {
    let files = TlsFiles::make("IP:127.0.0.1");
    let server = OwnServer::start_tls(&files, &[]);
    // Safe beside the other tests: each of their servers has a CA of its
    // own, which this variable never names.
    let unknown = blocking(&server.url(), None)
        .unwrap()
        .cache_get(&1)
        .unwrap_err();
    assert_eq!(unknown.kind(), RedisCacheErrorKind::Connection, "{unknown}");
    std::env::set_var("MEMOED_REDIS_CA", files.ca());
    let store = blocking(&server.url(), None).unwrap();
    let shared = asynchronous(&server.url(), None).await.unwrap();
    std::env::remove_var("MEMOED_REDIS_CA");
    store.cache_set(5, "five".into()).unwrap();
    assert_eq!(shared.cache_get(&5).await.unwrap(), Some("five".into()));
}

/// Every way a TLS connection can be wrong fails each call quickly, with an
/// error that says what went wrong, and never hangs.
#[tokio::test]
async fn tls_faults_are_errors_within_the_timeouts() {
    let files = TlsFiles::make("IP:127.0.0.1");
    let elsewhere = TlsFiles::make("DNS:elsewhere.test");
    let server = OwnServer::start_tls(&files, &[]);
    let misnamed = OwnServer::start_tls(&elsewhere, &[]);
    let plain = OwnServer::start();
    let cases: [(&str, String, &Path, &str); 4] = [
        (
            "wrong CA",
            server.url(),
            &files.other_ca(),
            "invalid peer certificate",
        ),
        (
            "wrong host name",
            misnamed.url(),
            &elsewhere.ca(),
            "not valid for name",
        ),
        (
            "plain server behind rediss://",
            format!("rediss://127.0.0.1:{}/", plain.port),
            &files.ca(),
            "",
        ),
        (
            "TLS server behind redis://",
            format!("redis://127.0.0.1:{}/", server.port),
            // No CA with a plain URL: that is a settings error of its own.
            Path::new(""),
            "",
        ),
    ];
    for (what, url, ca, detail) in cases {
        let ca = (!ca.as_os_str().is_empty()).then_some(ca);
        let store = blocking(&url, ca).unwrap();
        let shared = asynchronous(&url, ca).await.unwrap();
        for _ in 0..2 {
            let started = Instant::now();
            let errors = [
                store.cache_get(&1).unwrap_err(),
                store.cache_set(1, "x".into()).unwrap_err(),
                shared.cache_get(&1).await.unwrap_err(),
                shared.cache_set(1, "x".into()).await.unwrap_err(),
            ];
            // Four calls, each bounded by connect + response timeout.
            assert!(
                started.elapsed() < 8 * TIMEOUT + Duration::from_secs(1),
                "{what}: {:?}",
                started.elapsed()
            );
            for error in errors {
                assert!(
                    matches!(
                        error.kind(),
                        RedisCacheErrorKind::Connection | RedisCacheErrorKind::Timeout
                    ),
                    "{what}: {error}"
                );
                assert!(error.to_string().contains(detail), "{what}: {error}");
            }
        }
    }
}

#[tokio::test]
async fn bad_trust_settings_fail_the_build() {
    let files = TlsFiles::make("IP:127.0.0.1");
    let not_pem = files.dir.path().join("server.csr.txt");
    std::fs::write(&not_pem, "no certificate here\n").unwrap();
    let missing = files.dir.path().join("missing.crt");
    let ca = files.ca();
    let tls_url = "rediss://127.0.0.1:1/";
    let cases: [(&str, &str, Option<&Path>, &str); 4] = [
        (
            "missing CA file",
            tls_url,
            Some(&missing),
            "cannot read the CA file",
        ),
        (
            "CA file without a certificate",
            tls_url,
            Some(&not_pem),
            "holds no certificate",
        ),
        (
            "CA file with a plain URL",
            "redis://127.0.0.1:1/",
            Some(&ca),
            "the URL is not `rediss://`",
        ),
        (
            "verification switched off",
            "rediss://127.0.0.1:1/#insecure",
            None,
            "`#insecure` (no certificate verification) is not offered",
        ),
    ];
    for (what, url, ca, message) in cases {
        for error in [
            blocking(url, ca).unwrap_err(),
            asynchronous(url, ca).await.unwrap_err(),
        ] {
            assert_eq!(error.kind(), RedisCacheErrorKind::Config, "{what}: {error}");
            assert_eq!(error.operation(), "build");
            assert!(error.to_string().contains(message), "{what}: {error}");
        }
    }
}

/// `rediss+cluster://`: a cluster whose nodes speak only TLS, reached by
/// both stores through its seeds, with the CA of the builder.
#[tokio::test(flavor = "multi_thread", worker_threads = 2)]
async fn a_tls_cluster_is_reached_by_its_seeds() {
    let files = TlsFiles::make("IP:127.0.0.1");
    let cluster = support::OwnCluster::start_tls(&files);
    let url = cluster.url();
    assert!(url.starts_with("rediss+cluster://"), "{url}");
    let store = blocking(&url, Some(&files.ca())).unwrap();
    let shared = asynchronous(&url, Some(&files.ca())).await.unwrap();
    for key in 0..100 {
        store.cache_set(key, format!("v{key}")).unwrap();
    }
    for key in 0..100 {
        assert_eq!(
            shared.cache_get(&key).await.unwrap(),
            Some(format!("v{key}"))
        );
    }
    for node in cluster.primaries() {
        assert!(cluster.key_count(node) > 0, "node {node} holds no key");
    }
    shared.cache_clear().await.unwrap();
    assert_eq!(store.cache_get(&1).unwrap(), None);
    // Without the CA the cluster's certificates are not trusted.
    let untrusting = blocking(&url, None).unwrap();
    let error = untrusting.cache_get(&1).unwrap_err();
    assert!(
        matches!(
            error.kind(),
            RedisCacheErrorKind::Connection | RedisCacheErrorKind::Timeout
        ),
        "{error}"
    );
}
