//! Stores whose operations can fail: Redis and SQLite, behind the
//! `IOMemoed` traits.

#[cfg(any(feature = "redis", feature = "redis_tokio", feature = "disk"))]
mod encoding;
mod traits;

#[cfg(feature = "disk")]
pub(crate) mod disk;
#[cfg(any(feature = "redis", feature = "redis_tokio"))]
pub(crate) mod redis;

pub use traits::{IOMemoed, IOMemoedAsync};
