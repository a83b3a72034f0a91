//! The SQLite side of a disk store: opening the file, the statements every
//! operation runs, the size budget and the bound on its log.

use std::path::{Path, PathBuf};
use std::time::{Duration, Instant};

use rusqlite::{Connection, ErrorCode, OpenFlags, Statement};

use super::busy::{busy_deadline, with_busy_timeout_at_most};
use super::config::DiskConfig;
use super::quarantine::{self, FileLock};
use super::schema::set_up;

/// The row id of the entry under `key`.
pub(super) fn row_id(key: &[u8]) -> i64 {
    i64::from_le_bytes(crate::io::encoding::fnv1a(key))
}

/// How many expired entries a write removes on its way.
pub(super) const EXPIRED_PER_WRITE: i64 = 8;

/// Bytes of free pages a write leaves in the file before it gives them
/// back, unless the file is over its budget.
const FREE_BYTES_KEPT: u64 = 256 << 10;

/// The length of the log of recent writes (`-wal`) past which a write folds
/// it into the file and starts it again; a log started again is cut back to
/// this length by the next write.
pub(super) const LOG_LIMIT: u64 = 4 << 20;

/// How long a write that folds the log waits for its readers.
const CHECKPOINT_WAIT: Duration = Duration::from_millis(50);

/// How long writes leave the log alone after a fold that could not finish
/// (a long read of another program, or another process folding it), so
/// that they do not each wait for it.
const CHECKPOINT_PAUSE: Duration = Duration::from_millis(100);

/// The statements of one connection, prepared once. Looking a statement up
/// by its text on every call costs more than the lookup of a hit itself.
pub(super) struct Statements<'c> {
    begin: Statement<'c>,
    commit: Statement<'c>,
    rollback: Statement<'c>,
    /// `value, expires_at, used_at` of a key.
    pub(super) select: Statement<'c>,
    /// With refresh: renews a live entry and returns `value`.
    pub(super) select_and_renew: Statement<'c>,
    pub(super) upsert: Statement<'c>,
    /// Removes a key and returns `value, expires_at`.
    pub(super) delete_returning: Statement<'c>,
    pub(super) delete_if_expired: Statement<'c>,
    pub(super) delete_if_same: Statement<'c>,
    pub(super) delete_expired: Statement<'c>,
    delete_some_expired: Statement<'c>,
    pub(super) delete_all: Statement<'c>,
    evict_oldest: Statement<'c>,
    pub(super) touch: Statement<'c>,
    pages: Statement<'c>,
    vacuum: Statement<'c>,
    pub(super) count: Statement<'c>,
    /// The earliest use of any entry, the eviction end of the order.
    oldest_use: Statement<'c>,
    checkpoint: Statement<'c>,
    /// The log beside the file.
    log: PathBuf,
    /// Whether a write committed since the log was last looked at.
    wrote: bool,
    /// Until when writes leave the log alone.
    fold_after: Option<Instant>,
}

impl<'c> Statements<'c> {
    fn prepare(connection: &'c Connection, path: &Path) -> rusqlite::Result<Self> {
        Ok(Statements {
            begin: connection.prepare("BEGIN IMMEDIATE")?,
            commit: connection.prepare("COMMIT")?,
            rollback: connection.prepare("ROLLBACK")?,
            select: connection.prepare(
                "SELECT value, expires_at, used_at FROM memoed_entries WHERE id = ?1 AND key = ?2",
            )?,
            select_and_renew: connection.prepare(
                "UPDATE memoed_entries SET expires_at = ?3, used_at = ?4 \
                 WHERE id = ?1 AND key = ?2 AND expires_at > ?4 RETURNING value",
            )?,
            upsert: connection.prepare(
                "INSERT INTO memoed_entries (id, key, value, expires_at, used_at) \
                 VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (id) DO UPDATE SET \
                 key = excluded.key, value = excluded.value, expires_at = excluded.expires_at, \
                 used_at = excluded.used_at",
            )?,
            delete_returning: connection.prepare(
                "DELETE FROM memoed_entries WHERE id = ?1 AND key = ?2 RETURNING value, expires_at",
            )?,
            delete_if_expired: connection.prepare(
                "DELETE FROM memoed_entries WHERE id = ?1 AND key = ?2 AND expires_at <= ?3",
            )?,
            delete_if_same: connection
                .prepare("DELETE FROM memoed_entries WHERE id = ?1 AND key = ?2 AND value = ?3")?,
            delete_expired: connection
                .prepare("DELETE FROM memoed_entries WHERE expires_at <= ?1")?,
            delete_some_expired: connection.prepare(
                "DELETE FROM memoed_entries WHERE id IN (SELECT id FROM memoed_entries \
                 WHERE expires_at <= ?1 LIMIT ?2)",
            )?,
            delete_all: connection.prepare("DELETE FROM memoed_entries")?,
            evict_oldest: connection.prepare(
                "DELETE FROM memoed_entries WHERE id IN (SELECT id FROM memoed_entries \
                 ORDER BY used_at LIMIT ?1)",
            )?,
            touch: connection
                .prepare("UPDATE memoed_entries SET used_at = ?2 WHERE id = ?1 AND used_at < ?2")?,
            pages: connection.prepare(
                "SELECT page_count, freelist_count, page_size \
                 FROM pragma_page_count(), pragma_freelist_count(), pragma_page_size()",
            )?,
            vacuum: connection.prepare("PRAGMA incremental_vacuum")?,
            count: connection.prepare("SELECT count(*) FROM memoed_entries")?,
            oldest_use: connection.prepare("SELECT min(used_at) FROM memoed_entries")?,
            checkpoint: connection.prepare("PRAGMA wal_checkpoint(RESTART)")?,
            log: quarantine::with_suffix(path, "-wal"),
            wrote: false,
            fold_after: None,
        })
    }

    /// Whether a write committed since the log was last looked at.
    pub(super) fn wrote(&self) -> bool {
        self.wrote
    }

    /// When the least recently used entry was last used; `None` for an
    /// empty store.
    pub(super) fn oldest_use(&mut self) -> rusqlite::Result<Option<i64>> {
        self.oldest_use.query_row([], |row| row.get(0))
    }

    /// Folds the log into the file and starts it again once a write took it
    /// past [`LOG_LIMIT`]. SQLite's own checkpoint, which this replaces,
    /// copies only what no reader still uses and starts the log again only
    /// when it finds it wholly copied at the start of a write: with several
    /// processes reading and writing at once that never happens, and the log
    /// grows by every write. This one waits, for at most
    /// [`CHECKPOINT_WAIT`] and within the operation's busy timeout, for the
    /// readers of the log to finish (a read of a store is one statement)
    /// while it holds the write lock, so the log is at most [`LOG_LIMIT`]
    /// and the writes of the other processes that were already under way.
    /// A checkpoint that another process runs at the same time, or that
    /// runs out of time (a long read of some other program), leaves it to
    /// the writes after [`CHECKPOINT_PAUSE`].
    pub(super) fn bound_log(&mut self) {
        if !std::mem::take(&mut self.wrote) {
            return;
        }
        if self.fold_after.is_some_and(|after| Instant::now() < after) {
            return;
        }
        let long = std::fs::metadata(&self.log).is_ok_and(|log| log.len() > LOG_LIMIT);
        if long {
            let finished = with_busy_timeout_at_most(CHECKPOINT_WAIT, || {
                self.checkpoint
                    .query_row([], |row| row.get::<_, i64>(0))
                    .is_ok_and(|busy| busy == 0)
            });
            self.fold_after = (!finished).then(|| Instant::now() + CHECKPOINT_PAUSE);
        }
    }

    /// Runs `work` in a transaction that holds the write lock from its
    /// start, so what it reads cannot change before it writes.
    pub(super) fn write<R>(
        &mut self,
        connection: &Connection,
        work: impl FnOnce(&mut Self) -> rusqlite::Result<R>,
    ) -> rusqlite::Result<R> {
        self.begin.execute([])?;
        match work(self).and_then(|result| self.commit.execute([]).map(|_| result)) {
            Ok(result) => {
                self.wrote = true;
                Ok(result)
            }
            Err(e) => {
                // Some failures roll the transaction back by themselves.
                if !connection.is_autocommit() {
                    let _ = self.rollback.execute([]);
                }
                Err(e)
            }
        }
    }

    /// Removes at most `limit` expired entries.
    pub(super) fn remove_some_expired(&mut self, now: i64, limit: i64) -> rusqlite::Result<usize> {
        self.delete_some_expired.execute([now, limit])
    }

    /// Bytes held by pages in use, and bytes of free pages, of the
    /// database.
    fn usage(&mut self) -> rusqlite::Result<(u64, u64)> {
        self.pages.query_row([], |row| {
            let (pages, free, size): (i64, i64, i64) = (row.get(0)?, row.get(1)?, row.get(2)?);
            Ok((((pages - free).max(0) * size) as u64, (free * size) as u64))
        })
    }

    /// Keeps the file within `max_bytes`: when the pages in use pass it,
    /// removes the least recently used entries until they are back under
    /// nine tenths of it, so eviction comes in batches rather than on every
    /// write. `row_bytes` is the size of the entry just written, to guess
    /// how many entries to remove. Free pages then go back to the file
    /// system once they are many or the file is over the budget. Returns
    /// how many entries it removed.
    pub(super) fn keep_to_budget(
        &mut self,
        max_bytes: Option<u64>,
        row_bytes: usize,
    ) -> rusqlite::Result<u64> {
        let (mut used, mut free) = self.usage()?;
        let mut evicted = 0;
        if let Some(max) = max_bytes.filter(|&max| used > max) {
            let target = max - max / 10;
            let row_bytes = row_bytes as u64 + 32;
            let mut batch = ((used - target) / row_bytes).clamp(8, 4096);
            // Deleting entries frees whole pages only once they empty, so
            // the batches grow until enough pages come free.
            for _ in 0..16 {
                let removed = self.evict_oldest.execute([batch as i64])?;
                if removed == 0 {
                    break;
                }
                evicted += removed as u64;
                (used, free) = self.usage()?;
                if used <= target {
                    break;
                }
                batch = (batch * 2).min(65536);
            }
        }
        if free >= FREE_BYTES_KEPT || (free > 0 && max_bytes.is_some_and(|max| used + free > max)) {
            self.return_free_pages()?;
        }
        Ok(evicted)
    }

    /// Gives the file's free pages back to the file system.
    pub(super) fn return_free_pages(&mut self) -> rusqlite::Result<()> {
        let mut rows = self.vacuum.query([])?;
        while rows.next()?.is_some() {}
        Ok(())
    }
}

self_cell::self_cell!(
    /// An open store file with its prepared statements.
    pub(super) struct Open {
        owner: Connection,
        #[not_covariant]
        dependent: Statements,
    }
);

// SAFETY: an `Open` holds a connection and the only statements that borrow
// it, so moving it to another thread moves every user of the connection
// together and leaves no reference behind. The connection is opened in
// SQLite's multi-thread mode, where a connection and its statements may be
// used from any thread, one thread at a time; the store's mutex makes sure
// of the one at a time. `Open` is never shared, only moved (it is not `Sync`).
unsafe impl Send for Open {}

/// Whether a failure means the file is not a usable database.
pub(super) fn is_damage(error: &rusqlite::Error) -> bool {
    matches!(
        error.sqlite_error_code(),
        Some(ErrorCode::NotADatabase | ErrorCode::DatabaseCorrupt)
    )
}

impl Open {
    /// Opens `path`, creating it when missing, while `lock` is held shared,
    /// so no file is moved aside meanwhile. A file that is not a database,
    /// or is malformed, is moved aside and a new one started.
    pub(super) fn at(
        path: &Path,
        sync_to_disk: bool,
        config: &DiskConfig,
        name: &str,
        lock: &FileLock,
    ) -> rusqlite::Result<Self> {
        let mut set_aside = false;
        loop {
            let held = lock.shared()?;
            let failed = match open_patiently(path, sync_to_disk, config) {
                Ok(open) => return Ok(open),
                Err(failed) => *failed,
            };
            match failed {
                (e, Some(damaged)) if is_damage(&e) && !set_aside => {
                    drop(held);
                    quarantine::set_aside(path, name, &damaged, &e, lock);
                    quarantine::close_without_checkpoint(damaged);
                    set_aside = true;
                }
                (e, _) => return Err(e),
            }
        }
    }

    /// Whether the file this has open is no longer the one at its path:
    /// another process set it aside. SQLite compares the file's inode with
    /// the path's, one `stat`.
    pub(super) fn has_moved(&self) -> bool {
        has_moved(self.borrow_owner())
    }

    /// Closes the file without folding its log into it, which would change
    /// the damaged bytes of a file set aside.
    pub(super) fn close_without_checkpoint(self) {
        let connection = self.into_owner();
        quarantine::close_without_checkpoint(connection);
    }
}

/// Whether the file `connection` has open is no longer the one at its path.
pub(super) fn has_moved(connection: &Connection) -> bool {
    let mut moved: std::ffi::c_int = 0;
    // SAFETY: the handle is that of a live connection, used on this thread
    // alone (the store's lock is held); `SQLITE_FCNTL_HAS_MOVED` writes one
    // `int` through the pointer, which points at `moved`. A file system
    // that cannot tell answers an error, taken as not moved.
    let status = unsafe {
        rusqlite::ffi::sqlite3_file_control(
            connection.handle(),
            c"main".as_ptr(),
            rusqlite::ffi::SQLITE_FCNTL_HAS_MOVED,
            (&mut moved as *mut std::ffi::c_int).cast(),
        )
    };
    status == rusqlite::ffi::SQLITE_OK && moved != 0
}

/// `open`, tried again while another process holds the file busy, for at
/// most the busy timeout. Switching a new file to WAL mode and recovering a
/// WAL after a crash answer "database is locked" at once, without waiting
/// through the busy timeout as other operations do, so processes that
/// start together would otherwise fail.
fn open_patiently(path: &Path, sync_to_disk: bool, config: &DiskConfig) -> Result<Open, Failed> {
    let deadline = busy_deadline().unwrap_or_else(|| Instant::now() + config.busy_timeout);
    let mut pause = Duration::from_millis(1);
    loop {
        match open(path, sync_to_disk, config) {
            Err(failed)
                if matches!(
                    failed.0.sqlite_error_code(),
                    Some(ErrorCode::DatabaseBusy | ErrorCode::DatabaseLocked)
                ) && Instant::now() + pause < deadline =>
            {
                std::thread::sleep(pause);
                pause = (pause * 2).min(Duration::from_millis(50));
            }
            result => return result,
        }
    }
}

/// Why a file did not open: the error, and the connection when it was made,
/// to tell which file the error came from. Boxed: opening is rare.
type Failed = Box<(rusqlite::Error, Option<Connection>)>;

/// Opens `path` in WAL mode and makes sure it holds this version's table.
fn open(path: &Path, sync_to_disk: bool, config: &DiskConfig) -> Result<Open, Failed> {
    let flags = OpenFlags::SQLITE_OPEN_READ_WRITE
        | OpenFlags::SQLITE_OPEN_CREATE
        | OpenFlags::SQLITE_OPEN_NO_MUTEX;
    let connection = Connection::open_with_flags(path, flags).map_err(|e| Box::new((e, None)))?;
    if let Err(e) = set_up(&connection, sync_to_disk, config) {
        return Err(Box::new((e, Some(connection))));
    }
    Open::try_new(connection, |connection| {
        Statements::prepare(connection, path)
    })
    .map_err(|e| Box::new((e, None)))
}
