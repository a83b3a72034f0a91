//! `DiskCache`: a store in an SQLite file that outlives the process and is
//! shared by every process that opens the same file.

mod clock;
mod config;
mod database;
mod error;
mod file_name;
mod recency;
#[cfg(test)]
mod tests;

use std::fmt;
use std::marker::PhantomData;
use std::path::{Path, PathBuf};
use std::sync::atomic::{AtomicU64, Ordering};
use std::sync::{Mutex, MutexGuard};
use std::time::Duration;

use rusqlite::{Connection, OptionalExtension};
use serde::de::DeserializeOwned;
use serde::Serialize;

use self::clock::Clock;
pub use self::config::DiskConfig;
use self::database::{Open, Statements};
pub use self::error::{DiskCacheError, DiskCacheErrorKind};
pub(crate) use self::file_name::file_stem;
use self::recency::Touches;
use crate::io::encoding;
use crate::IOMemoed;

/// Where the store files go when the builder names no directory.
pub(crate) const DIR_VARIABLE: &str = "MEMOED_DISK_DIR";

/// A store in an SQLite file, kept across restarts and shared by every
/// thread and process that opens the same name in the same directory.
///
/// Each store name has its own file, `NAME.sqlite3`, in the directory given
/// to the builder, else the one in the environment variable
/// `MEMOED_DISK_DIR`, else the platform's cache directory joined with
/// `memoed` (`~/.cache/memoed` on Linux). Characters of the name other than
/// ASCII letters, digits, `_` and `-` are written as `%XX`, so no name can
/// reach outside the directory; a name whose file name would pass 200 bytes
/// keeps a readable head and ends in `~` and a hash of the whole name.
///
/// `build()` checks the settings and makes the directory, and nothing
/// more: the file is opened by the first operation. A file that is busy,
/// locked by another process past the busy timeout, or failing makes that
/// operation return an error, and the next one tries again. A file that
/// is not a database, or is malformed, is a cache that can be rebuilt: it
/// is moved aside as `NAME.sqlite3.damaged-<unix seconds>` (with its
/// `-wal` and `-shm`), an empty store starts in its place, and one warning
/// says so through the `log` facade.
///
/// What is durable when: the file is in WAL mode. With
/// `set_sync_to_disk_on_cache_change(true)` every change is on disk when
/// the call returns, and survives a crash of the machine. Without it
/// (the default) a change that returned survives a crash of the process,
/// and the last ones may be lost if the machine itself goes down.
///
/// Entries live for the lifespan, when one is set, or until removed; with
/// refresh, a hit starts the lifespan again. Expired entries are misses
/// and are removed when met, and every write removes up to 8 more, so a
/// store that is only written to stays bounded;
/// [`purge_expired`](Self::purge_expired) removes all of them at once.
///
/// # Size budget
///
/// The file keeps to a budget of bytes, 1 GiB unless
/// [`set_max_bytes`](DiskCacheBuilder::set_max_bytes) or
/// [`DiskConfig::max_bytes`] says otherwise (`None` for no limit). When a
/// write takes the pages in use past it, the least recently used entries
/// go, oldest first, until nine tenths of the budget are left, and the
/// freed pages go back to the file system (SQLite's incremental vacuum),
/// so the file follows the budget rather than its largest size (an entry
/// larger than the whole budget is written and evicted at once). "Used"
/// means written, or read more than a second after the last use: reads
/// note their recency in memory and write it out in batches, inside the
/// next write or once 64 keys are waiting, so a hit costs no write in the
/// common case. The log of recent writes (`NAME.sqlite3-wal`) comes on top:
/// about 4 MiB at most, folded into the file every 1000 pages.
///
/// # Counters
///
/// [`cache_hits`](Self::cache_hits), [`cache_misses`](Self::cache_misses)
/// and [`cache_errors`](Self::cache_errors) count this process's calls
/// since the store was built, in atomics that cost no lock;
/// [`cache_size`](Self::cache_size) counts the entries in the file.
///
/// # Value types
///
/// A value is stored with a fingerprint of its Rust type (its name and
/// size): a store reopened with another value type finds its old entries
/// missing, and removes them, instead of reading them as wrong values. The
/// fingerprint cannot see a change inside a type that keeps its name and
/// size, such as a struct whose fields were reordered; give such a store a
/// new name.
///
/// ```
/// use memoed::{DiskCache, IOMemoed};
///
/// # let dir = std::env::temp_dir().join(format!("memoed-doc-{}", std::process::id()));
/// let store: DiskCache<String, Vec<u32>> = DiskCache::new("primes")
///     .set_lifespan(3600)
///     .set_sync_to_disk_on_cache_change(true)
///     .set_max_bytes(100 << 20)
///     .set_disk_directory(&dir)
///     .build()?;
/// store.cache_set("small".to_string(), vec![2, 3, 5, 7])?;
/// assert_eq!(store.cache_get(&"small".to_string())?, Some(vec![2, 3, 5, 7]));
/// assert_eq!(store.cache_get(&"large".to_string())?, None);
/// assert_eq!((store.cache_hits(), store.cache_misses(), store.cache_errors()), (1, 1, 0));
/// assert_eq!(store.cache_size()?, 1);
/// assert_eq!(store.path(), dir.join("primes.sqlite3"));
/// # std::fs::remove_dir_all(&dir).ok();
/// # Ok::<(), memoed::DiskCacheError>(())
/// ```
pub struct DiskCache<K, V> {
    state: Mutex<State>,
    name: String,
    path: PathBuf,
    lifespan_ms: Option<i64>,
    lifespan: Option<u64>,
    refresh: bool,
    sync_to_disk: bool,
    config: DiskConfig,
    clock: Clock,
    hits: AtomicU64,
    misses: AtomicU64,
    errors: AtomicU64,
    types: PhantomData<fn(K) -> V>,
}

/// What the store's lock guards: the connection, once opened, and the
/// reads whose recency is still to be written.
#[derive(Default)]
struct State {
    open: Option<Open>,
    touches: Touches,
}

/// Settings of a [`DiskCache`], from [`DiskCache::new`].
#[must_use = "a builder does nothing until `build()` is called"]
pub struct DiskCacheBuilder<K, V> {
    name: String,
    lifespan: Option<u64>,
    refresh: bool,
    sync_to_disk: bool,
    config: DiskConfig,
    directory: Option<PathBuf>,
    clock: Clock,
    types: PhantomData<fn(K) -> V>,
}

impl<K, V> DiskCache<K, V> {
    /// Starts the settings of the store called `name`.
    // Generated code writes `DiskCache::new(name)....build()`.
    #[allow(clippy::new_ret_no_self)]
    pub fn new(name: impl Into<String>) -> DiskCacheBuilder<K, V> {
        DiskCacheBuilder {
            name: name.into(),
            lifespan: None,
            refresh: false,
            sync_to_disk: false,
            config: DiskConfig::default(),
            directory: None,
            clock: Clock::default(),
            types: PhantomData,
        }
    }

    /// The store's name.
    pub fn name(&self) -> &str {
        &self.name
    }

    /// The database file.
    pub fn path(&self) -> &Path {
        &self.path
    }

    /// The size budget of the file in bytes, `None` for none.
    pub fn max_bytes(&self) -> Option<u64> {
        self.config.max_bytes
    }

    /// Lookups of this process that found a live value.
    pub fn cache_hits(&self) -> u64 {
        self.hits.load(Ordering::Relaxed)
    }

    /// Lookups of this process that found nothing live.
    pub fn cache_misses(&self) -> u64 {
        self.misses.load(Ordering::Relaxed)
    }

    /// Operations of this process that returned an error.
    pub fn cache_errors(&self) -> u64 {
        self.errors.load(Ordering::Relaxed)
    }

    /// The entries in the file, from every process, expired ones not yet
    /// removed included. It counts the smallest index: about 20 ms per
    /// million entries.
    pub fn cache_size(&self) -> Result<usize, DiskCacheError> {
        self.run("size", |_, statements, _| {
            statements
                .count
                .query_row([], |row| row.get::<_, i64>(0))
                .map(|n| n as usize)
        })
    }

    /// Removes every expired entry and returns how many there were.
    pub fn purge_expired(&self) -> Result<usize, DiskCacheError> {
        let now = self.clock.now_ms();
        self.run("purge", |connection, statements, _| {
            statements.write(connection, |statements| {
                let removed = statements.delete_expired.execute([now])?;
                if removed > 0 {
                    statements.return_free_pages()?;
                }
                Ok(removed)
            })
        })
    }

    fn lock(&self) -> MutexGuard<'_, State> {
        // A panic elsewhere while the lock was held leaves SQLite consistent:
        // every change is one statement or a transaction that rolled back.
        self.state.lock().unwrap_or_else(|e| e.into_inner())
    }

    /// Runs `work` on the open file, opening it first when needed. A file
    /// found damaged on the way is moved aside and `work` runs once more on
    /// a new one. Every error is counted.
    fn run<R>(
        &self,
        operation: &'static str,
        mut work: impl FnMut(&Connection, &mut Statements<'_>, &mut Touches) -> rusqlite::Result<R>,
    ) -> Result<R, DiskCacheError> {
        let mut state = self.lock();
        database::with_busy_timeout(self.config.busy_timeout, || {
            self.run_locked(operation, &mut state, &mut work)
        })
    }

    fn run_locked<R>(
        &self,
        operation: &'static str,
        state: &mut State,
        work: &mut impl FnMut(&Connection, &mut Statements<'_>, &mut Touches) -> rusqlite::Result<R>,
    ) -> Result<R, DiskCacheError> {
        let mut retried = false;
        loop {
            if state.open.is_none() {
                match Open::at(&self.path, self.sync_to_disk, &self.config, &self.name) {
                    Ok(open) => state.open = Some(open),
                    Err(e) => return Err(self.count_error(self.open_error(operation, e))),
                }
            }
            let open = state.open.as_mut().expect("opened above");
            let touches = &mut state.touches;
            match open
                .with_dependent_mut(|connection, statements| work(connection, statements, touches))
            {
                Ok(result) => return Ok(result),
                Err(e) if database::is_damage(&e) && !retried => {
                    state.open = None;
                    database::move_aside_if_damaged(&self.path, &self.name, &e);
                    retried = true;
                }
                Err(e) => return Err(self.count_error(self.error(operation, e))),
            }
        }
    }

    fn count_error(&self, error: DiskCacheError) -> DiskCacheError {
        self.errors.fetch_add(1, Ordering::Relaxed);
        error
    }

    fn open_error(&self, operation: &'static str, source: rusqlite::Error) -> DiskCacheError {
        let kind = match source.sqlite_error_code() {
            Some(rusqlite::ErrorCode::DatabaseBusy | rusqlite::ErrorCode::DatabaseLocked) => {
                DiskCacheErrorKind::Database
            }
            _ => DiskCacheErrorKind::Open,
        };
        DiskCacheError::new(kind, operation, &self.name, &self.path, source.to_string())
            .with_source(source)
    }

    fn error(&self, operation: &'static str, source: rusqlite::Error) -> DiskCacheError {
        DiskCacheError::new(
            DiskCacheErrorKind::Database,
            operation,
            &self.name,
            &self.path,
            source.to_string(),
        )
        .with_source(source)
    }

    fn encoding_error(&self, operation: &'static str, message: String) -> DiskCacheError {
        self.count_error(DiskCacheError::new(
            DiskCacheErrorKind::Encoding,
            operation,
            &self.name,
            &self.path,
            message,
        ))
    }
}

impl<K, V> DiskCacheBuilder<K, V> {
    /// Entries expire `seconds` after they were written (default: never).
    pub fn set_lifespan(mut self, seconds: u64) -> Self {
        self.lifespan = Some(seconds);
        self
    }

    /// Whether a hit renews the entry's lifespan (default false).
    pub fn set_refresh(mut self, refresh: bool) -> Self {
        self.refresh = refresh;
        self
    }

    /// Whether every change is on disk before the call returns, surviving a
    /// crash of the machine (default false: changes survive a crash of the
    /// process).
    pub fn set_sync_to_disk_on_cache_change(mut self, sync: bool) -> Self {
        self.sync_to_disk = sync;
        self
    }

    /// The SQLite connection's settings (default [`DiskConfig::default`]),
    /// the size budget among them: call it before
    /// [`set_max_bytes`](Self::set_max_bytes).
    pub fn set_connection_config(mut self, config: DiskConfig) -> Self {
        self.config = config;
        self
    }

    /// The most bytes the file may hold, at least 64 KiB (default 1 GiB);
    /// past it the least recently used entries go.
    /// `u64::MAX` is in effect no limit.
    pub fn set_max_bytes(mut self, bytes: u64) -> Self {
        self.config.max_bytes = Some(bytes);
        self
    }

    /// The directory of the store files, created when missing.
    pub fn set_disk_directory(mut self, directory: impl AsRef<Path>) -> Self {
        self.directory = Some(directory.as_ref().to_path_buf());
        self
    }

    #[cfg(test)]
    fn set_clock(mut self, clock: Clock) -> Self {
        self.clock = clock;
        self
    }

    /// Checks the settings and makes the directory; the file is opened by
    /// the first operation. Fails only on bad settings: an empty name, a
    /// lifespan too long to count in milliseconds, a budget under 64 KiB,
    /// no directory to use or one that cannot be made.
    pub fn build(self) -> Result<DiskCache<K, V>, DiskCacheError> {
        let directory = match self.directory.clone().or_else(default_directory) {
            Some(directory) => directory,
            None => {
                return Err(DiskCacheError::new(
                    DiskCacheErrorKind::Config,
                    "build",
                    &self.name,
                    Path::new(""),
                    format!("this platform has no cache directory; set {DIR_VARIABLE} or the disk directory"),
                ))
            }
        };
        let path = directory.join(format!("{}.sqlite3", file_stem(&self.name)));
        let fail =
            |kind, message: String| DiskCacheError::new(kind, "build", &self.name, &path, message);
        if self.name.is_empty() {
            return Err(fail(
                DiskCacheErrorKind::Config,
                "the store name is empty".into(),
            ));
        }
        let lifespan_ms = match self.lifespan {
            Some(seconds) => match i64::try_from(seconds)
                .ok()
                .and_then(|s| s.checked_mul(1000))
            {
                Some(ms) => Some(ms),
                None => {
                    return Err(fail(
                        DiskCacheErrorKind::Config,
                        format!("lifespan of {seconds} s is too long"),
                    ))
                }
            },
            None => None,
        };
        if let Some(max) = self
            .config
            .max_bytes
            .filter(|&max| max < config::MIN_MAX_BYTES)
        {
            return Err(fail(
                DiskCacheErrorKind::Config,
                format!(
                    "a size budget of {max} bytes is too small; the least is {}",
                    config::MIN_MAX_BYTES
                ),
            ));
        }
        if let Err(e) = std::fs::create_dir_all(&directory) {
            return Err(fail(
                DiskCacheErrorKind::Open,
                format!("cannot create the directory {}: {e}", directory.display()),
            ));
        }
        Ok(DiskCache {
            state: Mutex::new(State::default()),
            name: self.name,
            path,
            lifespan_ms,
            lifespan: self.lifespan,
            refresh: self.refresh,
            sync_to_disk: self.sync_to_disk,
            config: self.config,
            clock: self.clock,
            hits: AtomicU64::new(0),
            misses: AtomicU64::new(0),
            errors: AtomicU64::new(0),
            types: PhantomData,
        })
    }
}

fn default_directory() -> Option<PathBuf> {
    match std::env::var_os(DIR_VARIABLE) {
        Some(dir) if !dir.is_empty() => Some(PathBuf::from(dir)),
        _ => dirs::cache_dir().map(|dir| dir.join("memoed")),
    }
}

impl<K, V> DiskCache<K, V>
where
    K: Serialize,
    V: Serialize + DeserializeOwned,
{
    fn key(&self, operation: &'static str, key: &K) -> Result<Vec<u8>, DiskCacheError> {
        encoding::encode_key_bytes(key).map_err(|e| self.encoding_error(operation, e))
    }

    /// A lookup. The common hit decodes straight from SQLite's row, with
    /// the clock read only when the entry has an expiry time or its recency
    /// counts.
    fn get_by_bytes(&self, key: &[u8]) -> Result<Option<V>, DiskCacheError> {
        let renew = match (self.refresh, self.lifespan_ms) {
            (true, Some(lifespan)) => Some(lifespan),
            _ => None,
        };
        // Renewing writes the recency along with the expiry time.
        let track_recency = self.config.max_bytes.is_some() && renew.is_none();
        let id = database::row_id(key);
        self.run("get", |connection, statements, touches| {
            let mut now = None;
            let mut now = || *now.get_or_insert_with(|| self.clock.now_ms());
            let found = match renew {
                Some(lifespan) => {
                    let now = now();
                    statements
                        .select_and_renew
                        .query_row(
                            rusqlite::params![id, key, now.saturating_add(lifespan), now],
                            |row| {
                                Found::decode(row.get_ref(0)?.as_blob().map_err(conversion)?, now)
                            },
                        )
                        .optional()?
                        .unwrap_or(Found::Expired)
                }
                None => statements
                    .select
                    .query_row(rusqlite::params![id, key], |row| {
                        match row.get::<_, Option<i64>>(1)? {
                            Some(at) if at <= now() => Ok(Found::Expired),
                            _ => Found::decode(
                                row.get_ref(0)?.as_blob().map_err(conversion)?,
                                row.get(2)?,
                            ),
                        }
                    })
                    .optional()?
                    .unwrap_or(Found::Absent),
            };
            match found {
                Found::Value(value, used_at) => {
                    if track_recency && touches.note(id, used_at, now()) {
                        // Best effort, without waiting: while another process
                        // writes, the notes wait for a later hit or write.
                        let _ = database::with_busy_timeout(Duration::ZERO, || {
                            statements.write(connection, |statements| touches.flush(statements))
                        });
                    }
                    Ok(Some(value))
                }
                Found::Absent => Ok(None),
                Found::Expired => {
                    // Remove it if it is there and expired.
                    let now = now();
                    statements
                        .delete_if_expired
                        .execute(rusqlite::params![id, key, now])?;
                    Ok(None)
                }
                Found::Damaged(blob) => {
                    statements
                        .delete_if_same
                        .execute(rusqlite::params![id, key, blob])?;
                    Ok(None)
                }
            }
        })
    }

    fn expires_at(&self, now: i64) -> Option<i64> {
        self.lifespan_ms.map(|ms| now.saturating_add(ms))
    }

    /// The value of a live blob, or `None` when it is expired or does not
    /// decode.
    fn live_value(blob: &[u8], expires_at: Option<i64>, now: i64) -> Option<V> {
        match expires_at {
            Some(at) if at <= now => None,
            _ => encoding::decode_value(blob),
        }
    }
}

/// What a lookup found under a key.
enum Found<V> {
    /// A value, and when it was last used.
    Value(V, i64),
    Absent,
    /// Expired, or (with refresh) possibly absent.
    Expired,
    /// A blob that does not decode, or was written for another type, kept
    /// to remove exactly it.
    Damaged(Vec<u8>),
}

impl<V: DeserializeOwned> Found<V> {
    fn decode(blob: &[u8], used_at: i64) -> rusqlite::Result<Self> {
        Ok(match encoding::decode_value(blob) {
            Some(value) => Found::Value(value, used_at),
            None => Found::Damaged(blob.to_vec()),
        })
    }
}

fn conversion(error: rusqlite::types::FromSqlError) -> rusqlite::Error {
    rusqlite::Error::FromSqlConversionFailure(0, rusqlite::types::Type::Blob, Box::new(error))
}

impl<K, V> IOMemoed<K, V> for DiskCache<K, V>
where
    K: Serialize,
    V: Serialize + DeserializeOwned,
{
    type Error = DiskCacheError;

    fn cache_get(&self, key: &K) -> Result<Option<V>, DiskCacheError> {
        let found = encoding::with_key_bytes(key, |key| self.get_by_bytes(key))
            .map_err(|e| self.encoding_error("get", e))??;
        let counter = if found.is_some() {
            &self.hits
        } else {
            &self.misses
        };
        counter.fetch_add(1, Ordering::Relaxed);
        Ok(found)
    }

    fn cache_set(&self, key: K, value: V) -> Result<Option<V>, DiskCacheError> {
        let key = self.key("set", &key)?;
        let blob = encoding::encode_value(&value).map_err(|e| self.encoding_error("set", e))?;
        let max_bytes = self.config.max_bytes;
        let id = database::row_id(&key);
        let mut now = 0;
        let previous = self.run("set", |connection, statements, touches| {
            statements.write(connection, |statements| {
                // The time of the write, once the file is open and locked.
                now = self.clock.now_ms();
                let expires_at = self.expires_at(now);
                touches.flush(statements)?;
                let previous: Option<(Vec<u8>, Option<i64>)> = statements
                    .select
                    .query_row(rusqlite::params![id, key], |row| {
                        Ok((row.get(0)?, row.get(1)?))
                    })
                    .optional()?;
                statements
                    .upsert
                    .execute(rusqlite::params![id, key, blob, expires_at, now])?;
                statements.remove_some_expired(now, database::EXPIRED_PER_WRITE)?;
                statements.keep_to_budget(max_bytes, key.len() + blob.len())?;
                Ok(previous)
            })
        })?;
        Ok(previous.and_then(|(blob, at)| Self::live_value(&blob, at, now)))
    }

    fn cache_remove(&self, key: &K) -> Result<Option<V>, DiskCacheError> {
        let key = self.key("remove", key)?;
        let id = database::row_id(&key);
        let now = self.clock.now_ms();
        let previous: Option<(Vec<u8>, Option<i64>)> = self.run("remove", |_, statements, _| {
            statements
                .delete_returning
                .query_row(rusqlite::params![id, key], |row| {
                    Ok((row.get(0)?, row.get(1)?))
                })
                .optional()
        })?;
        Ok(previous.and_then(|(blob, at)| Self::live_value(&blob, at, now)))
    }

    fn cache_clear(&self) -> Result<(), DiskCacheError> {
        self.run("clear", |connection, statements, touches| {
            statements.write(connection, |statements| {
                touches.flush(statements)?;
                statements.delete_all.execute([])?;
                statements.return_free_pages()
            })
        })
    }

    fn cache_lifespan(&self) -> Option<u64> {
        self.lifespan
    }
}

impl<K, V> fmt::Debug for DiskCache<K, V> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_struct("DiskCache")
            .field("name", &self.name)
            .field("path", &self.path)
            .field("lifespan", &self.lifespan)
            .field("refresh", &self.refresh)
            .field("max_bytes", &self.config.max_bytes)
            .field("hits", &self.cache_hits())
            .field("misses", &self.cache_misses())
            .field("errors", &self.cache_errors())
            .finish()
    }
}

impl<K, V> fmt::Debug for DiskCacheBuilder<K, V> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_struct("DiskCacheBuilder")
            .field("name", &self.name)
            .field("lifespan", &self.lifespan)
            .field("refresh", &self.refresh)
            .field("sync_to_disk_on_cache_change", &self.sync_to_disk)
            .field("config", &self.config)
            .field("directory", &self.directory)
            .finish()
    }
}
