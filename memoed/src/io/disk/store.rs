//! The store itself: its state, the one lock every operation takes, the
//! errors it reports, and the `IOMemoed` operations other than the lookup.

mod lease;

use std::fmt;
use std::marker::PhantomData;
use std::path::{Path, PathBuf};
use std::sync::{Mutex, MutexGuard};
use std::time::{Duration, Instant};

use rusqlite::{Connection, OptionalExtension};
use serde::de::DeserializeOwned;
use serde::Serialize;

use super::busy;
use super::config::DiskConfig;
use super::database::{self, Open, Statements};
use super::error::{DiskCacheError, DiskCacheErrorKind};
use super::quarantine::{self, FileLock};
use super::recency::Touches;
use super::wall_clock::WallClock;
use crate::io::counters::{counter_getters, Counters};
use crate::io::encoding;
use crate::io::settings::CommonSettings;
use crate::io::shell::counted_io_memoed;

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
/// `-wal` and `-shm`; `-2`, `-3`, ... follow when a file damaged in the
/// same second has that name), an empty store starts in its place, and one
/// warning says so through the `log` facade. However many processes meet
/// the damage, one of them moves the file, once, under a lock they share
/// (SQLite's own lock on `NAME.sqlite3-lock`), and the copy keeps the
/// damaged bytes. Every call checks that the file it has open is still the
/// one at the store's path (one `stat`), so each process goes on in the
/// new file from its next call, and a write that went to a file set aside
/// meanwhile is written again to the new one before the call returns.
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
/// [`set_max_bytes`](super::DiskCacheBuilder::set_max_bytes) or
/// [`DiskConfig::max_bytes`] says otherwise (`None` for no limit). When a
/// write takes the pages in use past it, the least recently used entries
/// go, oldest first, until nine tenths of the budget are left, and the
/// freed pages go back to the file system (SQLite's incremental vacuum),
/// so the file follows the budget rather than its largest size (an entry
/// larger than the whole budget is written and evicted at once). "Used"
/// means written or read. A hit never writes: a hit on an entry in the
/// older three quarters of the store's age range, the ones evictions take
/// next, is noted in memory (up to 1024 entries) and goes out with this
/// process's next write, which is also what evicts; so an entry read all
/// along stays, however fast the store turns over. A process that only
/// reads leaves the order to the writers.
///
/// The log of recent writes (`NAME.sqlite3-wal`) comes on top: once a write
/// takes it past 4 MiB, that write folds it into the file and starts it
/// again, holding the write lock and waiting up to 50 ms for the reads
/// still using it. A fold that cannot finish then (another process folds
/// it at that moment, or some other program holds a long read) makes this
/// process's writes leave the log alone for 100 ms. So with any number of
/// processes the log stays within a few MiB of 4 MiB (under 7.5 MiB with
/// eight processes writing flat out). With refresh on, a hit renews the
/// entry's lifespan in the file, and so writes.
///
/// # Counters
///
/// [`cache_hits`](Self::cache_hits), [`cache_misses`](Self::cache_misses)
/// and [`cache_errors`](Self::cache_errors) count this process's calls
/// since the store was built, in atomics that cost no lock;
/// [`cache_size`](Self::cache_size) counts the entries in the file. Its
/// figures count, beside them, the entries this process's calls took out
/// of the file: evicted to keep to the budget, and expired ones that a
/// write, a lookup or [`purge_expired`](Self::purge_expired) removed.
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
    pub(super) state: Mutex<State>,
    pub(super) common: CommonSettings<Option<u64>>,
    pub(super) path: PathBuf,
    pub(super) lifespan_ms: Option<i64>,
    pub(super) sync_to_disk: bool,
    pub(super) config: DiskConfig,
    pub(super) clock: WallClock,
    pub(super) counters: Counters,
    pub(super) types: PhantomData<fn(K) -> V>,
}

/// What the store's lock guards: the connection, once opened, and the
/// reads whose recency is still to be written.
#[derive(Default)]
pub(super) struct State {
    open: Option<Open>,
    /// The lock shared with every process of the file, once opened.
    lock: Option<FileLock>,
    /// When a lookup last checked that the open file is still the one at
    /// the store's path.
    checked_at: Option<Instant>,
    touches: Touches,
}

/// How long lookups go without checking that the open file is still the
/// one at the store's path. The check is a `stat`, as long as a hit itself
/// on a busy machine; a lookup answered meanwhile from a file just set
/// aside is at worst a miss or an older value, while every write checks.
const LOOKUPS_UNCHECKED_FOR: Duration = Duration::from_millis(100);

impl<K, V> DiskCache<K, V> {
    /// The store's name.
    pub fn name(&self) -> &str {
        &self.common.name
    }

    /// The database file.
    pub fn path(&self) -> &Path {
        &self.path
    }

    /// The size budget of the file in bytes, `None` for none.
    pub fn max_bytes(&self) -> Option<u64> {
        self.config.max_bytes
    }

    counter_getters!();

    /// The entries in the file, from every process, expired ones not yet
    /// removed included. It counts the smallest index: about 20 ms per
    /// million entries.
    pub fn cache_size(&self) -> Result<usize, DiskCacheError> {
        self.counters.outcome(self.run("size", |_, statements, _| {
            statements
                .count
                .query_row([], |row| row.get::<_, i64>(0))
                .map(|n| n as usize)
        }))
    }

    /// Removes every expired entry and returns how many there were.
    pub fn purge_expired(&self) -> Result<usize, DiskCacheError> {
        let now = self.clock.now_ms();
        let removed = self.run("purge", |connection, statements, _| {
            statements.write(connection, |statements| {
                let removed = statements.delete_expired.execute([now])?;
                if removed > 0 {
                    statements.return_free_pages()?;
                }
                Ok(removed)
            })
        });
        if let Ok(removed) = removed {
            self.counters.evictions(0, removed as u64);
        }
        self.counters.outcome(removed)
    }

    fn lock(&self) -> MutexGuard<'_, State> {
        // A panic elsewhere while the lock was held leaves SQLite consistent:
        // every change is one statement or a transaction that rolled back.
        self.state.lock().unwrap_or_else(|e| e.into_inner())
    }

    /// Runs `work` on the open file, opening it first when needed. A file
    /// found damaged on the way is moved aside and `work` runs once more on
    /// a new one.
    pub(super) fn run<R>(
        &self,
        operation: &'static str,
        mut work: impl FnMut(&Connection, &mut Statements<'_>, &mut Touches) -> rusqlite::Result<R>,
    ) -> Result<R, DiskCacheError> {
        let mut state = self.lock();
        busy::with_busy_timeout(self.config.busy_timeout, || {
            self.run_locked(operation, &mut state, &mut work)
        })
    }

    fn run_locked<R>(
        &self,
        operation: &'static str,
        state: &mut State,
        work: &mut impl FnMut(&Connection, &mut Statements<'_>, &mut Touches) -> rusqlite::Result<R>,
    ) -> Result<R, DiskCacheError> {
        // A file set aside or found damaged costs one more round each.
        let mut rounds_left = 3;
        loop {
            rounds_left -= 1;
            if state.open.is_none() {
                if state.lock.is_none() {
                    match FileLock::open(&self.path) {
                        Ok(lock) => state.lock = Some(lock),
                        Err(e) => return Err(self.open_error(operation, e)),
                    }
                }
                let lock = state.lock.as_ref().expect("opened above");
                match Open::at(
                    &self.path,
                    self.sync_to_disk,
                    &self.config,
                    &self.common.name,
                    lock,
                ) {
                    Ok(open) => state.open = Some(open),
                    Err(e) => return Err(self.open_error(operation, e)),
                }
            }
            let open = state.open.as_mut().expect("opened above");
            let touches = &mut state.touches;
            let result = open
                .with_dependent_mut(|connection, statements| work(connection, statements, touches));
            // Was the file set aside by another process meanwhile? Asked
            // after every call that changes the file or failed, and after
            // lookups once per `LOOKUPS_UNCHECKED_FOR`. When it was, whatever
            // the work did went to the file set aside, so it is done again
            // in the new file: a write returns only once it is in the file
            // at the store's path.
            let changes = !matches!(operation, "get" | "size")
                || open.with_dependent(|_, statements| statements.wrote());
            let now = Instant::now();
            let check = changes
                || result.is_err()
                || state
                    .checked_at
                    .is_none_or(|at| now.duration_since(at) >= LOOKUPS_UNCHECKED_FOR);
            if check {
                state.checked_at = Some(now);
            }
            if check && open.has_moved() && rounds_left > 0 {
                state.open.take().expect("open").close_without_checkpoint();
                continue;
            }
            match result {
                Ok(result) => {
                    open.with_dependent_mut(|_, statements| statements.bound_log());
                    return Ok(result);
                }
                Err(e) if database::is_damage(&e) && rounds_left > 0 => {
                    let open = state.open.take().expect("open");
                    let lock = state.lock.as_ref().expect("opened with the file");
                    quarantine::set_aside(
                        &self.path,
                        &self.common.name,
                        open.borrow_owner(),
                        &e,
                        lock,
                    );
                    open.close_without_checkpoint();
                }
                Err(e) => return Err(self.error(operation, e)),
            }
        }
    }

    fn open_error(&self, operation: &'static str, source: rusqlite::Error) -> DiskCacheError {
        let kind = match source.sqlite_error_code() {
            Some(rusqlite::ErrorCode::DatabaseBusy | rusqlite::ErrorCode::DatabaseLocked) => {
                DiskCacheErrorKind::Database
            }
            _ => DiskCacheErrorKind::Open,
        };
        self.store_error(kind, operation, source.to_string())
            .with_source(source)
    }

    fn error(&self, operation: &'static str, source: rusqlite::Error) -> DiskCacheError {
        self.store_error(DiskCacheErrorKind::Database, operation, source.to_string())
            .with_source(source)
    }

    pub(super) fn encoding_error(
        &self,
        operation: &'static str,
        message: String,
    ) -> DiskCacheError {
        self.store_error(DiskCacheErrorKind::Encoding, operation, message)
    }

    /// An error of this store, naming it and its file.
    fn store_error(
        &self,
        kind: DiskCacheErrorKind,
        operation: &'static str,
        message: String,
    ) -> DiskCacheError {
        DiskCacheError::new(kind, operation, &self.common.name, &self.path, message)
    }
}

counted_io_memoed!(DiskCache, DiskCacheError);

/// The operations behind `IOMemoed`, uncounted (the lookup is in
/// `lookup.rs`), and what they share.
impl<K, V> DiskCache<K, V>
where
    K: Serialize,
    V: Serialize + DeserializeOwned,
{
    fn key(&self, operation: &'static str, key: &K) -> Result<Vec<u8>, DiskCacheError> {
        encoding::encode_key_bytes(key).map_err(|e| self.encoding_error(operation, e))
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

    pub(super) fn set(&self, key: &K, value: &V) -> Result<Option<V>, DiskCacheError> {
        let key = self.key("set", key)?;
        let blob = encoding::encode_value(value).map_err(|e| self.encoding_error("set", e))?;
        let max_bytes = self.config.max_bytes;
        let id = database::row_id(&key);
        let mut now = 0;
        let written = self.run("set", |connection, statements, touches| {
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
                let expired = statements.remove_some_expired(now, database::EXPIRED_PER_WRITE)?;
                let for_size = statements.keep_to_budget(max_bytes, key.len() + blob.len())?;
                if max_bytes.is_some() {
                    touches.set_oldest(statements.oldest_use()?);
                }
                Ok((previous, expired as u64, for_size))
            })
        });
        // Counted once the write is committed: a write that failed or was
        // rolled back took nothing out of the file.
        let (previous, mut expired, for_size) = written?;
        if previous
            .as_ref()
            .is_some_and(|(_, at)| at.is_some_and(|at| at <= now))
        {
            // The new value overwrote an expired one.
            expired += 1;
        }
        self.counters.evictions(for_size, expired);
        Ok(previous.and_then(|(blob, at)| Self::live_value(&blob, at, now)))
    }

    pub(super) fn remove(&self, key: &K) -> Result<Option<V>, DiskCacheError> {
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

    pub(super) fn clear(&self) -> Result<(), DiskCacheError> {
        self.run("clear", |connection, statements, touches| {
            statements.write(connection, |statements| {
                touches.flush(statements)?;
                statements.delete_all.execute([])?;
                statements.return_free_pages()
            })
        })
    }

    pub(super) fn lifespan(&self) -> Option<u64> {
        self.common.lifespan
    }
}

impl<K, V> fmt::Debug for DiskCache<K, V> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_struct("DiskCache")
            .field("name", &self.common.name)
            .field("path", &self.path)
            .field("lifespan", &self.common.lifespan)
            .field("refresh", &self.common.refresh)
            .field("max_bytes", &self.config.max_bytes)
            .field("hits", &self.cache_hits())
            .field("misses", &self.cache_misses())
            .field("errors", &self.cache_errors())
            .finish()
    }
}
