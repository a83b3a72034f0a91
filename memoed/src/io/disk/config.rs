//! The connection settings of a disk store.

use std::time::Duration;

/// Settings of the SQLite connection behind a [`DiskCache`](crate::DiskCache).
///
/// ```
/// use std::time::Duration;
/// use memoed::DiskConfig;
///
/// let config = DiskConfig { busy_timeout: Duration::from_secs(30), ..DiskConfig::default() };
/// assert_eq!(config.page_cache_kib, None);
/// assert_eq!(config.max_bytes, Some(1 << 30));
/// ```
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct DiskConfig {
    /// How long an operation waits, in all, for other processes' writes to
    /// finish before it fails (default 5 s).
    pub busy_timeout: Duration,
    /// The size of SQLite's page cache in KiB; `None` keeps SQLite's default.
    pub page_cache_kib: Option<u32>,
    /// How many bytes of the file SQLite may map into memory; `None` keeps
    /// SQLite's default (no mapping).
    pub mmap_size: Option<u64>,
    /// The most bytes the database file may hold (default 1 GiB); `None`
    /// for no limit. A write that takes the
    /// store past it removes the least recently used entries first.
    /// At least 64 KiB.
    pub max_bytes: Option<u64>,
}

/// The size budget of a disk store unless one is set: 1 GiB.
pub(super) const DEFAULT_MAX_BYTES: u64 = 1 << 30;

/// The smallest size budget a disk store takes: room for the tables and a
/// few pages of entries.
pub(super) const MIN_MAX_BYTES: u64 = 64 << 10;

impl Default for DiskConfig {
    fn default() -> Self {
        DiskConfig {
            busy_timeout: Duration::from_secs(5),
            page_cache_kib: None,
            mmap_size: None,
            max_bytes: Some(DEFAULT_MAX_BYTES),
        }
    }
}
