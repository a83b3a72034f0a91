//! What the blocking and the asynchronous Redis store share: settings, the
//! server address with its password kept out of sight, the commands, and
//! the error type.

/// The settings both store builders take, written once for both. Each
/// builder keeps them in its `options: Options` field.
macro_rules! shared_setters {
    () => {
        /// Whether a hit renews the entry's lifespan (default false).
        pub fn set_refresh(mut self, refresh: bool) -> Self {
            self.options.refresh = refresh;
            self
        }

        /// The server, as a `redis://`, `rediss://` or `redis+unix://` URL,
        /// or a Redis Cluster as `redis+cluster://` or `rediss+cluster://`
        /// followed by seed nodes, `host:port` separated by commas.
        pub fn set_connection_string(mut self, url: impl Into<String>) -> Self {
            self.options.url = Some(url.into());
            self
        }

        /// A PEM file of the CA that signed a `rediss://` server's
        /// certificate, trusted besides the platform's roots (default: the
        /// environment variable `MEMOED_REDIS_CA`, else none).
        #[cfg(feature = "redis_tls")]
        pub fn set_ca_file(mut self, path: impl Into<std::path::PathBuf>) -> Self {
            self.options.ca_file = Some(path.into());
            self
        }

        /// How long opening a connection may take, handshake included
        /// (default 1 s).
        pub fn set_connection_timeout(mut self, timeout: Duration) -> Self {
            self.options.connect_timeout = timeout;
            self
        }

        /// How long one command may wait for its answer (default 1 s).
        pub fn set_response_timeout(mut self, timeout: Duration) -> Self {
            self.options.response_timeout = timeout;
            self
        }
    };
}

#[macro_use]
mod counters;

#[cfg(feature = "redis_tokio")]
pub(crate) mod asynchronous;
#[cfg(feature = "redis")]
pub(crate) mod blocking;
mod cluster;
mod key_writer;
mod keys;
mod shown_url;
mod target;
#[cfg(feature = "redis_tls")]
mod tls;

use std::fmt;
use std::time::Duration;

use serde::de::DeserializeOwned;
use serde::Serialize;

use crate::io::encoding;
pub(crate) use shown_url::ShownUrl;
pub(crate) use target::Target;

/// Where the URL comes from when the builder is not given one.
pub(crate) const URL_VARIABLE: &str = "MEMOED_REDIS_URL";
/// The URL when neither the builder nor the environment gives one.
pub(crate) const DEFAULT_URL: &str = "redis://127.0.0.1:6379/";
/// Default bound on establishing a connection, handshake included.
pub(crate) const DEFAULT_CONNECT_TIMEOUT: Duration = Duration::from_secs(1);
/// Default bound on waiting for the answer to one command.
pub(crate) const DEFAULT_RESPONSE_TIMEOUT: Duration = Duration::from_secs(1);

/// What both builders collect.
#[derive(Clone)]
pub(crate) struct Options {
    pub(crate) prefix: String,
    pub(crate) lifespan: u64,
    pub(crate) refresh: bool,
    pub(crate) url: Option<String>,
    pub(crate) ca_file: Option<std::path::PathBuf>,
    pub(crate) connect_timeout: Duration,
    pub(crate) response_timeout: Duration,
}

impl Options {
    pub(crate) fn new(prefix: String, lifespan: u64) -> Self {
        Options {
            prefix,
            lifespan,
            refresh: false,
            url: None,
            ca_file: None,
            connect_timeout: DEFAULT_CONNECT_TIMEOUT,
            response_timeout: DEFAULT_RESPONSE_TIMEOUT,
        }
    }

    /// The URL this store will use: the builder's, else the environment's,
    /// else the loopback default.
    fn url(&self) -> String {
        match &self.url {
            Some(url) => url.clone(),
            None => std::env::var(URL_VARIABLE).unwrap_or_else(|_| DEFAULT_URL.to_string()),
        }
    }

    /// Checks the configuration and prepares a client; connects to nothing.
    pub(crate) fn open(&self) -> Result<Server, RedisCacheError> {
        let url = self.url();
        let shown = ShownUrl::new(&url);
        let fail = |message: String| {
            Err(RedisCacheError {
                kind: RedisCacheErrorKind::Config,
                operation: "build",
                prefix: self.prefix.clone(),
                server: shown.text.clone(),
                message: shown.scrub(&message),
            })
        };
        if self.lifespan == 0 {
            return fail("the lifespan must be at least one second".into());
        }
        for (what, timeout) in [
            ("connect", self.connect_timeout),
            ("response", self.response_timeout),
        ] {
            if timeout.is_zero() {
                return fail(format!("the {what} timeout must not be zero"));
            }
        }
        let settings = target::Settings {
            ca_file: self.ca_file.clone(),
            connect_timeout: self.connect_timeout,
            response_timeout: self.response_timeout,
        };
        let target = match target::open(&url, &settings) {
            Ok(target) => target,
            Err(message) => return fail(message),
        };
        let mut shown = shown;
        let (user, password) = target.login();
        if let Some(password) = &password {
            shown.add_secret(password);
        }
        if let Some(user) = &user {
            shown.add_user(user);
        }
        Ok(Server {
            target,
            shown,
            connect_timeout: self.connect_timeout,
            response_timeout: self.response_timeout,
            commands: Commands::new(self.prefix.clone(), self.lifespan, self.refresh),
        })
    }

    pub(crate) fn debug_fields(&self, out: &mut fmt::DebugStruct<'_, '_>) {
        out.field("prefix", &self.prefix)
            .field("lifespan", &self.lifespan)
            .field("refresh", &self.refresh)
            .field(
                "url",
                &self.url.as_deref().map(|url| ShownUrl::new(url).text),
            )
            .field("ca_file", &self.ca_file)
            .field("connect_timeout", &self.connect_timeout)
            .field("response_timeout", &self.response_timeout);
    }
}

/// A configured server or cluster: the client that opens connections, the
/// address as it may be shown, and the commands of one store.
pub(crate) struct Server {
    pub(crate) target: Target,
    pub(crate) shown: ShownUrl,
    pub(crate) connect_timeout: Duration,
    pub(crate) response_timeout: Duration,
    pub(crate) commands: Commands,
}

impl Server {
    /// Is a failure a cluster redirection that the client stopped following?
    /// Its retries are few so that a dead node fails calls soon, but a slot
    /// that moves again while a call follows it can take more hops than that,
    /// and a hop costs no wait. A single server that redirects is a cluster
    /// node named by a plain URL, which sending again cannot mend.
    pub(crate) fn redirected(&self, error: &redis::RedisError) -> bool {
        matches!(self.target, Target::Cluster(..))
            && matches!(
                error.kind(),
                redis::ErrorKind::Moved | redis::ErrorKind::Ask
            )
    }

    /// The store's error for a command of `operation` failing with `error`.
    pub(crate) fn error(
        &self,
        operation: &'static str,
        error: &redis::RedisError,
    ) -> RedisCacheError {
        self.failure(operation, error, self.response_timeout)
    }

    /// The store's error for opening a connection failing with `error`.
    pub(crate) fn connect_error(
        &self,
        operation: &'static str,
        error: &redis::RedisError,
    ) -> RedisCacheError {
        self.failure(operation, error, self.connect_timeout)
    }

    /// `error` as the store reports it. A timeout names the bound that ran
    /// out (`limit`) instead of the socket's "resource temporarily
    /// unavailable".
    fn failure(
        &self,
        operation: &'static str,
        error: &redis::RedisError,
        limit: Duration,
    ) -> RedisCacheError {
        let mut kind = if error.is_timeout() {
            RedisCacheErrorKind::Timeout
        } else if error.is_io_error() {
            RedisCacheErrorKind::Connection
        } else {
            match error.kind() {
                redis::ErrorKind::InvalidClientConfig => RedisCacheErrorKind::Config,
                redis::ErrorKind::AuthenticationFailed => RedisCacheErrorKind::Connection,
                _ => RedisCacheErrorKind::Server,
            }
        };
        let mut message = if kind == RedisCacheErrorKind::Timeout {
            format!("timed out after {}", shown_duration(limit))
        } else {
            self.shown.scrub(&error.to_string())
        };
        if let Some(hint) = self.wrong_kind_of_server(error) {
            kind = RedisCacheErrorKind::Config;
            message = format!("{hint} ({message})");
        }
        RedisCacheError {
            kind,
            operation,
            prefix: self.commands.prefix.clone(),
            server: self.shown.text.clone(),
            message,
        }
    }

    /// What to say when a single-server URL reaches a cluster node, or a
    /// cluster URL a server that is not one.
    fn wrong_kind_of_server(&self, error: &redis::RedisError) -> Option<&'static str> {
        match &self.target {
            Target::Single(_)
                if matches!(
                    error.kind(),
                    redis::ErrorKind::Moved | redis::ErrorKind::Ask
                ) =>
            {
                Some(
                    "the server is a node of a Redis Cluster: name the cluster with \
                     `redis+cluster://` (or `rediss+cluster://`) and its nodes",
                )
            }
            Target::Cluster(..) if error.to_string().contains(target::NOT_A_CLUSTER) => Some(
                "the server is not a node of a Redis Cluster: name it with `redis://` \
                 (or `rediss://`)",
            ),
            _ => None,
        }
    }

    /// The key text of `key` under this store's prefix.
    pub(crate) fn key<K: Serialize + ?Sized>(
        &self,
        operation: &'static str,
        key: &K,
    ) -> Result<String, RedisCacheError> {
        self.commands
            .key(key)
            .map_err(|e| self.encoding_error(operation, e))
    }

    /// The command that stores `value` under `key` and answers the value
    /// it replaced.
    pub(crate) fn set_command<K: Serialize + ?Sized, V: Serialize>(
        &self,
        key: &K,
        value: &V,
    ) -> Result<redis::Cmd, RedisCacheError> {
        let key = self.key("set", key)?;
        let blob = encoding::encode_value(value).map_err(|e| self.encoding_error("set", e))?;
        Ok(self.commands.set(&key, &blob))
    }

    /// The value of a fetched blob. A blob that does not decode (another
    /// format or type, or damaged) is no value, and comes with the command
    /// that removes it.
    pub(crate) fn decode<V: DeserializeOwned>(
        &self,
        key: &str,
        blob: Option<Vec<u8>>,
    ) -> Decoded<V> {
        let Some(blob) = blob else {
            return Decoded::Value(None);
        };
        match encoding::decode_value(&blob) {
            Some(value) => Decoded::Value(Some(value)),
            None => Decoded::Damaged(self.commands.remove_damaged(key, &blob)),
        }
    }

    /// The store's error for a key or value that did not serialise.
    pub(crate) fn encoding_error(
        &self,
        operation: &'static str,
        message: String,
    ) -> RedisCacheError {
        RedisCacheError {
            kind: RedisCacheErrorKind::Encoding,
            operation,
            prefix: self.commands.prefix.clone(),
            server: self.shown.text.clone(),
            message,
        }
    }

    pub(crate) fn debug_fields(&self, out: &mut fmt::DebugStruct<'_, '_>) {
        out.field("prefix", &self.commands.prefix)
            .field("lifespan", &self.commands.lifespan)
            .field("refresh", &self.commands.refresh)
            .field("server", &self.shown.text);
    }
}

/// `duration` as people write it: `1 s`, `250 ms`, `1500 ms`.
fn shown_duration(duration: Duration) -> String {
    if duration.subsec_nanos() == 0 {
        format!("{} s", duration.as_secs())
    } else if duration.subsec_nanos() % 1_000_000 == 0 {
        format!("{} ms", duration.as_millis())
    } else {
        format!("{duration:?}")
    }
}

/// What a fetched blob holds.
pub(crate) enum Decoded<V> {
    /// The value, or `None` for a miss.
    Value(Option<V>),
    /// Nothing usable: a miss, and the command that removes the blob.
    Damaged(redis::Cmd),
}

/// How many times a call is sent again after [`Server::redirected`] failures.
pub(crate) const MORE_REDIRECTIONS: u32 = 4;

/// Does a failed command leave its connection unusable? After a timeout the
/// answer may still arrive and would be read as the answer to the next
/// command, so such a connection is dropped too.
pub(crate) fn breaks_connection(error: &redis::RedisError) -> bool {
    error.is_io_error() || error.is_unrecoverable_error()
}

/// Is a failure one that a fresh connection may not have? A pooled
/// connection whose server restarted fails like this on first use.
pub(crate) fn stale_connection(error: &redis::RedisError) -> bool {
    error.is_connection_dropped() || (error.is_unrecoverable_error() && !error.is_timeout())
}

/// The commands of one store: key texts under its prefix (see
/// [`keys`]), `SET .. EX` to write, `GETEX` to renew on a hit when refresh
/// is on.
pub(crate) struct Commands {
    pub(crate) prefix: String,
    /// The start of every key of this store: the prefix as keys hold it and
    /// the separator.
    pub(crate) head: String,
    pub(crate) lifespan: u64,
    pub(crate) refresh: bool,
}

impl Commands {
    pub(crate) fn new(prefix: String, lifespan: u64, refresh: bool) -> Self {
        Commands {
            head: keys::key_head(&prefix),
            prefix,
            lifespan,
            refresh,
        }
    }

    pub(crate) fn key<K: Serialize + ?Sized>(&self, key: &K) -> Result<String, String> {
        keys::key_text(&self.head, key)
    }

    pub(crate) fn get(&self, key: &str) -> redis::Cmd {
        if self.refresh {
            let mut cmd = redis::cmd("GETEX");
            cmd.arg(key).arg("EX").arg(self.lifespan);
            cmd
        } else {
            let mut cmd = redis::cmd("GET");
            cmd.arg(key);
            cmd
        }
    }

    /// Writes with the lifespan and answers the value it replaced.
    pub(crate) fn set(&self, key: &str, value: &[u8]) -> redis::Cmd {
        let mut cmd = redis::cmd("SET");
        cmd.arg(key)
            .arg(value)
            .arg("EX")
            .arg(self.lifespan)
            .arg("GET");
        cmd
    }

    /// Removes and answers the value that was there.
    pub(crate) fn remove(&self, key: &str) -> redis::Cmd {
        let mut cmd = redis::cmd("GETDEL");
        cmd.arg(key);
        cmd
    }

    /// Removes a blob that did not decode, only if it is still the same blob,
    /// so a good value written meanwhile by another process survives.
    pub(crate) fn remove_damaged(&self, key: &str, blob: &[u8]) -> redis::Cmd {
        let mut cmd = redis::cmd("EVAL");
        cmd.arg(REMOVE_IF_EQUAL).arg(1).arg(key).arg(blob);
        cmd
    }

    /// One step of walking this store's keys: `SCAN cursor MATCH head*`.
    pub(crate) fn scan(&self, cursor: u64) -> redis::Cmd {
        let mut cmd = redis::cmd("SCAN");
        cmd.arg(cursor)
            .arg("MATCH")
            .arg(keys::scan_pattern(&self.head))
            .arg("COUNT")
            .arg(SCAN_COUNT);
        cmd
    }

    pub(crate) fn delete(keys: &[Vec<u8>]) -> redis::Cmd {
        let mut cmd = redis::cmd("UNLINK");
        cmd.arg(keys);
        cmd
    }
}

const REMOVE_IF_EQUAL: &str =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end return 0";

/// Keys asked for per `SCAN` step while clearing.
const SCAN_COUNT: u64 = 1000;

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
/// user name and password as `***` (`redis://***@host:port/db`), or as its
/// scheme alone when it does not parse, or when its login holds `/`, `?`,
/// `#` or `@` unencoded. `Debug` prints the same line with the kind in
/// front, so a failed `expect` reads like the message.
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
    kind: RedisCacheErrorKind,
    operation: &'static str,
    prefix: String,
    server: String,
    message: String,
}

impl RedisCacheError {
    /// What kind of failure this is.
    pub fn kind(&self) -> RedisCacheErrorKind {
        self.kind
    }

    /// The operation that failed: `build`, `get`, `set`, `remove` or `clear`.
    pub fn operation(&self) -> &'static str {
        self.operation
    }

    /// The key prefix of the store.
    pub fn prefix(&self) -> &str {
        &self.prefix
    }

    /// The server URL as it may be shown: see the type's documentation.
    pub fn server(&self) -> &str {
        &self.server
    }
}

impl fmt::Display for RedisCacheError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(
            f,
            "redis store `{}` at {}: {} failed: {}",
            self.prefix, self.server, self.operation, self.message
        )
    }
}

/// One line, like `Display` with the kind in front: what `expect` prints.
impl fmt::Debug for RedisCacheError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "RedisCacheError({:?}): {self}", self.kind)
    }
}

impl std::error::Error for RedisCacheError {}
