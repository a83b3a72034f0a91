//! Stores whose operations can fail: Redis and SQLite, behind the
//! `IOMemoed` traits.
//!
//! What every store here shares sits beside them: the counters of its
//! calls, the parts of its error, the settings every builder takes, and the
//! trait impls that count each call.

pub(crate) mod io_memoed_traits;

#[cfg(any(feature = "redis", feature = "redis_tokio", feature = "disk"))]
mod counters;
#[cfg(any(feature = "redis", feature = "redis_tokio", feature = "disk"))]
mod encoding;
#[cfg(any(feature = "redis", feature = "redis_tokio", feature = "disk"))]
mod error;
#[cfg(any(feature = "redis", feature = "redis_tokio", feature = "disk"))]
mod settings;
#[cfg(any(feature = "redis", feature = "redis_tokio", feature = "disk"))]
mod shell;

pub(crate) mod lease;

#[cfg(feature = "disk")]
pub(crate) mod disk;
#[cfg(any(feature = "redis", feature = "redis_tokio"))]
pub(crate) mod redis;
