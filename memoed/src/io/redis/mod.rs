//! What the blocking and the asynchronous Redis store share: settings, the
//! server address with its password kept out of sight, the commands, and
//! the error type.

#[macro_use]
mod options;

#[cfg(feature = "redis_tokio")]
pub(crate) mod asynchronous;
#[cfg(feature = "redis")]
pub(crate) mod blocking;
mod cluster;
mod commands;
mod decoding;
mod error;
mod failure;
mod handshake;
mod key_writer;
mod keys;
mod lease_commands;
#[cfg(feature = "redis")]
mod pool;
mod server;
mod shown_url;
mod target;
#[cfg(feature = "redis_tls")]
mod tls;

pub use self::error::{RedisCacheError, RedisCacheErrorKind};
