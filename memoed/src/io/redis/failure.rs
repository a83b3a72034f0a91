//! How a failure of the server is reported and handled: the kind of error
//! it is, whether it was a redirection to follow, whether it leaves the
//! connection unusable.

use std::time::Duration;

use super::error::{RedisCacheError, RedisCacheErrorKind};
use super::server::Server;
use super::target::{self, Target};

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

    /// The store's error for a cluster call still redirected after every
    /// hop: the node the slot points at is gone, a failure to reach the
    /// cluster rather than an answer of the server.
    pub(crate) fn lost_node_error(
        &self,
        operation: &'static str,
        error: &redis::RedisError,
    ) -> RedisCacheError {
        let message = format!(
            "still redirected after {} hops, to a node that does not serve the slot ({})",
            MORE_REDIRECTIONS + 1,
            self.shown.scrub(&described(error))
        );
        self.store_error(RedisCacheErrorKind::Connection, operation, message)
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
            self.shown.scrub(&described(error))
        };
        if let Some(hint) = self.wrong_kind_of_server(error) {
            kind = RedisCacheErrorKind::Config;
            message = format!("{hint} ({message})");
        }
        self.store_error(kind, operation, message)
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
}

/// `error` as a sentence. The client library writes an error without a
/// detail as its text, a dash and its kind ("Password authentication
/// failed- AuthenticationFailed"); the kind is the store's to tell.
fn described(error: &redis::RedisError) -> String {
    let text = error.to_string();
    match text.strip_suffix(&format!("- {:?}", error.kind())) {
        Some(head) if error.detail().is_none() => head.to_string(),
        _ => text,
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
