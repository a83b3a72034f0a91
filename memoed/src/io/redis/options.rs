//! The settings both Redis store builders take, and the check that turns
//! them into a configured [`Server`].

use std::fmt;
use std::time::Duration;

use super::commands::Commands;
use super::error::{RedisCacheError, RedisCacheErrorKind};
use super::server::{Server, SharedFields};
use super::shown_url::ShownUrl;
use super::target;
use crate::io::settings::CommonSettings;

/// The settings both store builders take, written once for both. Each
/// builder keeps them in its `options: Options` field.
macro_rules! shared_setters {
    () => {
        $crate::io::settings::common_setters!(options.common);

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
        pub fn set_connection_timeout(mut self, timeout: std::time::Duration) -> Self {
            self.options.connect_timeout = timeout;
            self
        }

        /// How long one command may wait for its answer (default 1 s).
        pub fn set_response_timeout(mut self, timeout: std::time::Duration) -> Self {
            self.options.response_timeout = timeout;
            self
        }
    };
}

/// `new(prefix, lifespan)`, which starts a store's settings in `$builder`
/// (with its own `$field`s besides `options`), and the getters both stores
/// share. The store keeps its [`Server`] in `server` and its counters in
/// `counters`.
macro_rules! shared_store_methods {
    ($builder:ident { $($field:ident: $value:expr),* }) => {
        /// Starts the settings of a store whose keys begin with `prefix` and
        /// whose entries live `lifespan` seconds (at least one).
        // Generated code writes `new(prefix, seconds)....build()`.
        #[allow(clippy::new_ret_no_self)]
        pub fn new(prefix: impl Into<String>, lifespan: u64) -> $builder<K, V> {
            $builder {
                options: $crate::io::redis::options::Options::new(prefix.into(), lifespan),
                $($field: $value,)*
                types: ::std::marker::PhantomData,
            }
        }

        /// The key prefix of this store.
        pub fn prefix(&self) -> &str {
            &self.server.commands.prefix
        }

        $crate::io::counters::counter_getters!();
    };
}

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
    /// The key prefix, the lifespan in seconds, and refresh.
    pub(crate) common: CommonSettings<u64>,
    pub(crate) url: Option<String>,
    pub(crate) ca_file: Option<std::path::PathBuf>,
    pub(crate) connect_timeout: Duration,
    pub(crate) response_timeout: Duration,
}

impl Options {
    pub(crate) fn new(prefix: String, lifespan: u64) -> Self {
        Options {
            common: CommonSettings::new(prefix, lifespan),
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
        // A URL from the environment is named as such: that is where to fix it.
        let from = match (&self.url, std::env::var_os(URL_VARIABLE)) {
            (None, Some(_)) => format!(" (the URL of {URL_VARIABLE})"),
            _ => String::new(),
        };
        let fail = |message: String| {
            Err(RedisCacheError::new(
                RedisCacheErrorKind::Config,
                "build",
                &self.common.name,
                &shown.text,
                shown.scrub(&message),
            ))
        };
        if self.common.lifespan == 0 {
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
            Err(message) => return fail(message + &from),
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
            commands: Commands::new(
                self.common.name.clone(),
                self.common.lifespan,
                self.common.refresh,
            ),
        })
    }
}

impl SharedFields for Options {
    fn debug_fields(&self, out: &mut fmt::DebugStruct<'_, '_>) {
        self.common.debug_fields("prefix", out);
        out.field(
            "url",
            &self.url.as_deref().map(|url| ShownUrl::new(url).text),
        )
        .field("ca_file", &self.ca_file)
        .field("connect_timeout", &self.connect_timeout)
        .field("response_timeout", &self.response_timeout);
    }
}
