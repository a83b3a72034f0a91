//! Both Redis stores logged in as ACL users named in the URL, against a
//! server of the tests' own that knows those users.

#![cfg(all(feature = "redis", feature = "redis_tokio"))]

mod support;

use memoed::{AsyncRedisCache, IOMemoed, IOMemoedAsync, RedisCache, RedisCacheErrorKind};
use support::OwnServer;

const OWNER: &str = "store-owner";
const OWNER_PASSWORD: &str = "Owner-Secret-42";

/// The commands a store sends, each denied to one user of its own.
const DENIED: [&str; 6] = ["get", "getex", "set", "getdel", "scan", "unlink"];

fn lacking(command: &str) -> (String, String) {
    (
        format!("lacks-{command}"),
        format!("Lacks-{command}-Secret"),
    )
}

/// The owner may run everything; each `lacks-COMMAND` everything but one
/// command; the default user is off, so nothing works without a login.
fn start_server() -> OwnServer {
    let mut args: Vec<String> = vec!["--user".into(), "default".into(), "off".into()];
    let mut user = |name: &str, password: &str, rules: &[&str]| {
        args.extend([
            "--user".into(),
            name.into(),
            "on".into(),
            format!(">{password}"),
        ]);
        args.extend(["~*", "+@all"].iter().chain(rules).map(|s| s.to_string()));
    };
    user(OWNER, OWNER_PASSWORD, &[]);
    for command in DENIED {
        let (name, password) = lacking(command);
        user(&name, &password, &[&format!("-{command}")]);
    }
    let args: Vec<&str> = args.iter().map(String::as_str).collect();
    OwnServer::start_with(&args)
}

fn url(server: &OwnServer, user: &str, password: &str) -> String {
    format!("redis://{user}:{password}@127.0.0.1:{}/", server.port)
}

#[tokio::test]
async fn a_user_from_the_url_logs_in_and_both_stores_share_its_entries() {
    let server = start_server();
    let url = url(&server, OWNER, OWNER_PASSWORD);
    let store: RedisCache<u32, String> = RedisCache::new("acl", 60)
        .set_connection_string(url.as_str())
        .set_refresh(true)
        .build()
        .unwrap();
    let shared: AsyncRedisCache<u32, String> = AsyncRedisCache::new("acl", 60)
        .set_connection_string(url.as_str())
        .set_refresh(true)
        .build()
        .await
        .unwrap();
    assert_eq!(store.cache_set(1, "one".into()).unwrap(), None);
    assert_eq!(shared.cache_get(&1).await.unwrap(), Some("one".into()));
    assert_eq!(
        shared.cache_set(1, "uno".into()).await.unwrap(),
        Some("one".into())
    );
    assert_eq!(store.cache_remove(&1).unwrap(), Some("uno".into()));
    store.cache_set(2, "two".into()).unwrap();
    shared.cache_clear().await.unwrap();
    assert_eq!(store.cache_get(&2).unwrap(), None);

    // Without the login nothing works: the default user is off.
    let anonymous: RedisCache<u32, String> = RedisCache::new("acl", 60)
        .set_connection_string(server.url())
        .build()
        .unwrap();
    assert!(anonymous.cache_get(&1).is_err());
}

/// Each command the stores need, denied: the operation that sends it fails
/// with an error that names the command, and nothing in any message or
/// `Debug` output shows the user's name or password.
#[tokio::test]
async fn a_missing_right_names_the_refused_command_and_never_the_login() {
    let server = start_server();
    for command in DENIED {
        let (user, password) = lacking(command);
        let url = url(&server, &user, &password);
        let refresh = command == "getex";
        let builder = RedisCache::<u32, String>::new("acl-rights", 60)
            .set_connection_string(url.as_str())
            .set_refresh(refresh);
        let mut texts = vec![format!("{builder:?}")];
        let store = builder.build().unwrap();
        let shared_builder = AsyncRedisCache::<u32, String>::new("acl-rights", 60)
            .set_connection_string(url.as_str())
            .set_refresh(refresh);
        texts.push(format!("{shared_builder:?}"));
        let shared = shared_builder.build().await.unwrap();
        texts.push(format!("{store:?}"));
        texts.push(format!("{shared:?}"));
        // `unlink` is sent only when there is something to clear.
        if command == "unlink" {
            let (owner, owner_password) = (OWNER, OWNER_PASSWORD);
            RedisCache::<u32, String>::new("acl-rights", 60)
                .set_connection_string(self::url(&server, owner, owner_password))
                .build()
                .unwrap()
                .cache_set(9, "nine".into())
                .unwrap();
        }
        let (blocking_error, async_error) = match command {
            "get" | "getex" => (
                store.cache_get(&1).unwrap_err(),
                shared.cache_get(&1).await.unwrap_err(),
            ),
            "set" => (
                store.cache_set(1, "x".into()).unwrap_err(),
                shared.cache_set(1, "x".into()).await.unwrap_err(),
            ),
            "getdel" => (
                store.cache_remove(&1).unwrap_err(),
                shared.cache_remove(&1).await.unwrap_err(),
            ),
            _ => (
                store.cache_clear().unwrap_err(),
                shared.cache_clear().await.unwrap_err(),
            ),
        };
        for error in [blocking_error, async_error] {
            assert_eq!(error.kind(), RedisCacheErrorKind::Server, "{error}");
            assert!(
                error.to_string().contains(&format!("'{command}'")),
                "{command}: {error}"
            );
            texts.push(error.to_string());
            texts.push(format!("{error:?}"));
        }
        // A wrong password: refused at the login, in the same words.
        let wrong = url.replace(&password, "not-the-password");
        let refused = RedisCache::<u32, String>::new("acl-rights", 60)
            .set_connection_string(wrong.as_str())
            .build()
            .unwrap()
            .cache_get(&1)
            .unwrap_err();
        assert_eq!(refused.kind(), RedisCacheErrorKind::Connection, "{refused}");
        texts.push(refused.to_string());
        texts.push(format!("{refused:?}"));
        for text in &texts {
            for secret in [user.as_str(), password.as_str(), "not-the-password"] {
                assert!(!text.contains(secret), "`{secret}` shown in: {text}");
            }
        }
    }
}
