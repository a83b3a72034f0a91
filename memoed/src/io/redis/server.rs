//! A configured server or cluster, and what every command of a store
//! needs from it: key texts, the write command, and the errors of keys and
//! values that do not serialise.

use std::fmt;
use std::time::Duration;

use serde::Serialize;

use super::commands::Commands;
use super::error::{RedisCacheError, RedisCacheErrorKind};
use super::shown_url::ShownUrl;
use super::target::Target;
use crate::io::encoding;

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

    /// The store's error for a key or value that did not serialise.
    pub(crate) fn encoding_error(
        &self,
        operation: &'static str,
        message: String,
    ) -> RedisCacheError {
        self.store_error(RedisCacheErrorKind::Encoding, operation, message)
    }

    /// An error of this store, naming its prefix and server.
    pub(crate) fn store_error(
        &self,
        kind: RedisCacheErrorKind,
        operation: &'static str,
        message: String,
    ) -> RedisCacheError {
        RedisCacheError::new(
            kind,
            operation,
            &self.commands.prefix,
            &self.shown.text,
            message,
        )
    }
}

/// What a Redis store or builder shows first in its `Debug`: the store's
/// server and settings, or the builder's settings.
pub(crate) trait SharedFields {
    fn debug_fields(&self, out: &mut fmt::DebugStruct<'_, '_>);
}

impl SharedFields for Server {
    fn debug_fields(&self, out: &mut fmt::DebugStruct<'_, '_>) {
        out.field("prefix", &self.commands.prefix)
            .field("lifespan", &self.commands.lifespan)
            .field("refresh", &self.commands.refresh)
            .field("server", &self.shown.text);
    }
}

/// The `Debug` of the store or builder `name`: its `shared` fields, then
/// its `own`.
pub(crate) fn debug_redis(
    f: &mut fmt::Formatter<'_>,
    name: &str,
    shared: &dyn SharedFields,
    own: &[(&str, &dyn fmt::Debug)],
) -> fmt::Result {
    let mut out = f.debug_struct(name);
    shared.debug_fields(&mut out);
    for (field, value) in own {
        out.field(field, value);
    }
    out.finish()
}
