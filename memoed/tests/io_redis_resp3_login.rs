//! Both Redis stores speaking RESP3 (`?protocol=resp3`) to a server whose
//! default user needs a password, logged in with the password alone and
//! as an ACL user.

#![cfg(all(feature = "redis", feature = "redis_tokio"))]

mod support;

use memoed::{AsyncRedisCache, IOMemoed, IOMemoedAsync, RedisCache, RedisCacheErrorKind};
use support::OwnServer;

const PASSWORD: &str = "Default-Secret-7";
const USER: &str = "resp3-user";
const USER_PASSWORD: &str = "User-Secret-9";

fn start_server() -> OwnServer {
    OwnServer::start_with(&[
        "--requirepass",
        PASSWORD,
        "--user",
        USER,
        "on",
        &format!(">{USER_PASSWORD}"),
        "~*",
        "+@all",
    ])
}

#[tokio::test]
async fn resp3_with_a_password_or_a_user_logs_in_on_both_stores() {
    let server = start_server();
    let port = server.port;
    let logins = [
        format!("redis://:{PASSWORD}@127.0.0.1:{port}/?protocol=resp3"),
        format!("redis://{USER}:{USER_PASSWORD}@127.0.0.1:{port}/?protocol=resp3"),
        format!("redis://:{PASSWORD}@127.0.0.1:{port}/2?protocol=resp3"),
    ];
    for (n, url) in logins.iter().enumerate() {
        let prefix = format!("resp3-{n}");
        let store: RedisCache<u32, String> = RedisCache::new(prefix.as_str(), 60)
            .set_connection_string(url.as_str())
            .set_refresh(true)
            .build()
            .unwrap();
        let shared: AsyncRedisCache<u32, String> = AsyncRedisCache::new(prefix.as_str(), 60)
            .set_connection_string(url.as_str())
            .build()
            .await
            .unwrap();
        assert_eq!(store.cache_set(1, "one".into()).unwrap(), None, "{n}");
        assert_eq!(
            shared.cache_get(&1).await.unwrap(),
            Some("one".into()),
            "{n}"
        );
        assert_eq!(
            shared.cache_set(1, "uno".into()).await.unwrap(),
            Some("one".into()),
            "{n}"
        );
        assert_eq!(store.cache_get(&1).unwrap(), Some("uno".into()), "{n}");
        assert_eq!(store.cache_get(&2).unwrap(), None, "{n}");
        store.cache_clear().unwrap();
        assert_eq!(shared.cache_get(&1).await.unwrap(), None, "{n}");
    }

    // A wrong password is refused at the login by both, as a connection
    // failure that keeps the server's reason and shows no secret.
    for url in [
        format!("redis://:not-it@127.0.0.1:{port}/?protocol=resp3"),
        format!("redis://{USER}:not-it@127.0.0.1:{port}/?protocol=resp3"),
        format!("redis://:not-it@127.0.0.1:{port}/"),
    ] {
        let blocking = RedisCache::<u32, String>::new("resp3-wrong", 60)
            .set_connection_string(url.as_str())
            .build()
            .unwrap()
            .cache_get(&1)
            .unwrap_err();
        let asynchronous = AsyncRedisCache::<u32, String>::new("resp3-wrong", 60)
            .set_connection_string(url.as_str())
            .build()
            .await
            .unwrap()
            .cache_get(&1)
            .await
            .unwrap_err();
        for error in [blocking, asynchronous] {
            let text = error.to_string();
            assert_eq!(
                error.kind(),
                RedisCacheErrorKind::Connection,
                "{url}: {text}"
            );
            assert!(text.contains("WRONGPASS"), "{url}: {text}");
            assert!(!text.contains("failed- "), "{url}: {text}");
            for secret in ["not-it", USER] {
                assert!(!text.contains(secret), "`{secret}` shown in: {text}");
            }
        }
    }
}
