//! The error of every failed operation of a Redis store.

use std::fmt;

use crate::io::error::ErrorParts;

/// What kind of failure a [`RedisCacheError`] reports.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
#[non_exhaustive]
pub enum RedisCacheErrorKind {
    /// The store's settings are not usable (from `build()`, or a URL the
    /// server refuses to be reached by).
    Config,
    /// The server could not be reached, or the connection broke.
    Connection,
    /// The server did not answer within the response timeout, or a
    /// connection was not established within the connect timeout.
    Timeout,
    /// The server answered with an error.
    Server,
    /// A key or value could not be serialised.
    Encoding,
}

/// A failed operation of [`RedisCache`](crate::RedisCache) or
/// [`AsyncRedisCache`](crate::AsyncRedisCache): which store, which server,
/// which operation, and why.
///
/// The server is shown as its URL rebuilt from what it parses to, with any
/// user name and password as `***` (`redis://***@host:port/db`); one that
/// does not parse as written up to its query, the login as `***`
/// (`http://***@host:6379/`); and as its scheme alone when its login holds
/// `/`, `?` or `#` unencoded. `Debug` prints the same line with the kind in
/// front.
///
/// ```
/// # #[cfg(feature = "redis")] {
/// let error = memoed::RedisCache::<u32, u32>::new("users", 0)
///     .set_connection_string("redis://app:hunter2@cache.internal:6379/2")
///     .build()
///     .unwrap_err();
/// assert_eq!(error.kind(), memoed::RedisCacheErrorKind::Config);
/// let shown = "redis store `users` at redis://***@cache.internal:6379/2: build failed: \
///              the lifespan must be at least one second";
/// assert_eq!(error.to_string(), shown);
/// assert_eq!(format!("{error:?}"), format!("RedisCacheError(Config): {shown}"));
/// # }
/// ```
#[derive(Clone)]
pub struct RedisCacheError {
    parts: ErrorParts<RedisCacheErrorKind>,
    server: String,
}

impl RedisCacheError {
    pub(super) fn new(
        kind: RedisCacheErrorKind,
        operation: &'static str,
        prefix: &str,
        server: &str,
        message: String,
    ) -> Self {
        RedisCacheError {
            parts: ErrorParts {
                kind,
                operation,
                store: prefix.to_string(),
                message,
            },
            server: server.to_string(),
        }
    }

    /// What kind of failure this is.
    pub fn kind(&self) -> RedisCacheErrorKind {
        self.parts.kind
    }

    /// The operation that failed: `build`, `get`, `set`, `remove` or `clear`.
    pub fn operation(&self) -> &'static str {
        self.parts.operation
    }

    /// The key prefix of the store.
    pub fn prefix(&self) -> &str {
        &self.parts.store
    }

    /// The server URL as it may be shown: see the type's documentation.
    pub fn server(&self) -> &str {
        &self.server
    }
}

impl fmt::Display for RedisCacheError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        self.parts.write(f, "redis", &self.server)
    }
}

/// One line, like `Display` with the kind in front: what `expect` prints.
impl fmt::Debug for RedisCacheError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        self.parts
            .write_debug(f, "RedisCacheError", "redis", &self.server)
    }
}

impl std::error::Error for RedisCacheError {}
