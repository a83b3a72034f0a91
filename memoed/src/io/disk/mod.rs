//! `DiskCache`: a store in an SQLite file that outlives the process and is
//! shared by every process that opens the same file.

mod builder;
mod config;
mod database;
mod error;
mod file_name;
mod lookup;
mod quarantine;
mod recency;
mod store;
#[cfg(test)]
mod tests;
mod wall_clock;

pub use self::builder::DiskCacheBuilder;
pub use self::config::DiskConfig;
pub use self::error::{DiskCacheError, DiskCacheErrorKind};
pub use self::store::DiskCache;

/// Where the store files go when the builder names no directory.
pub(crate) const DIR_VARIABLE: &str = "MEMOED_DISK_DIR";
