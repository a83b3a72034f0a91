//! Setting a damaged store file aside while other processes use it.
//!
//! Every process that opens a store file, or sets it aside, holds the
//! file's lock: shared while it opens the file, exclusive while it moves it.
//! So exactly one process moves a damaged file, and only while it is still
//! the file at the store's path; nobody opens the file half moved (a new
//! file beside the old one's log); and the damaged bytes are kept as they
//! were: the file and its log are renamed, never copied or rewritten, and a
//! connection left on a moved file closes without folding its log into it.
//! The other processes find out on their next call, which sees that the
//! file it has open is no longer the one at the path
//! ([`Open::has_moved`](super::database::Open::has_moved)), and go on in
//! the new file.

use std::path::{Path, PathBuf};
use std::time::Duration;

use rusqlite::config::DbConfig;
use rusqlite::{Connection, OpenFlags};

use super::database::{self, is_damage};

/// The lock of one store file, shared by every process: SQLite's own lock
/// on a small file beside it (`NAME.sqlite3-lock`), which the system
/// releases when its holder dies.
pub(super) struct FileLock {
    connection: Connection,
}

/// A held [`FileLock`], released when dropped.
pub(super) struct Held<'l>(&'l Connection);

impl Drop for Held<'_> {
    fn drop(&mut self) {
        let _ = self.0.execute_batch("ROLLBACK");
    }
}

impl FileLock {
    /// The lock of the store file at `path`, its file created when missing.
    pub(super) fn open(path: &Path) -> rusqlite::Result<Self> {
        let flags = OpenFlags::SQLITE_OPEN_READ_WRITE
            | OpenFlags::SQLITE_OPEN_CREATE
            | OpenFlags::SQLITE_OPEN_NO_MUTEX;
        let connection = Connection::open_with_flags(with_suffix(path, "-lock"), flags)?;
        connection.busy_handler(Some(database::wait_while_busy))?;
        Ok(FileLock { connection })
    }

    /// Held while a file is opened, by any number of processes at once.
    pub(super) fn shared(&self) -> rusqlite::Result<Held<'_>> {
        self.connection.execute_batch("BEGIN")?;
        let held = Held(&self.connection);
        // A read takes SQLite's shared lock, kept to the end.
        self.connection
            .query_row("SELECT count(*) FROM sqlite_schema", [], |_| Ok(()))?;
        Ok(held)
    }

    /// Held while a file is moved aside, by one process alone.
    fn exclusive(&self) -> rusqlite::Result<Held<'_>> {
        self.connection.execute_batch("BEGIN EXCLUSIVE")?;
        Ok(Held(&self.connection))
    }
}

// SAFETY: as for `Open`: the connection is opened in SQLite's multi-thread
// mode and used by one thread at a time, under the store's mutex.
unsafe impl Send for FileLock {}

/// Moves the store file at `path` aside, with its `-wal` and `-shm`, when
/// it is still the file that `damaged` found damaged (`error`) and is
/// still not a usable database. Says so once through the `log` facade.
pub(super) fn set_aside(
    path: &Path,
    name: &str,
    damaged: &Connection,
    error: &rusqlite::Error,
    lock: &FileLock,
) {
    let held = match lock.exclusive() {
        Ok(held) => held,
        // The next call that meets the damage tries again.
        Err(_) => return,
    };
    // Another process set it aside already, or a sound look at it finds
    // nothing wrong (a page the error came from was rewritten since).
    if database::has_moved(damaged) || !still_damaged(path) {
        return;
    }
    let aside = free_aside_name(path);
    // The log first: a new file must never pick up the old one's log.
    for suffix in ["-wal", "-shm"] {
        let _ = std::fs::rename(with_suffix(path, suffix), with_suffix(&aside, suffix));
    }
    match std::fs::rename(path, &aside) {
        Ok(()) => log::warn!(
            "disk store `{name}`: {} is not a usable database ({error}); moved it to {} and started an empty store",
            path.display(),
            aside.display()
        ),
        Err(e) if e.kind() == std::io::ErrorKind::NotFound => {}
        Err(e) => log::warn!(
            "disk store `{name}`: {} is not a usable database ({error}) and could not be moved aside: {e}",
            path.display()
        ),
    }
    drop(held);
}

/// Closes `connection` without folding its log into its file, which may
/// be a file set aside.
pub(super) fn close_without_checkpoint(connection: Connection) {
    let _ = connection.set_db_config(DbConfig::SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, true);
    drop(connection);
}

/// `NAME.sqlite3.damaged-<unix seconds>`, or with `-2`, `-3`, ... after it
/// when a file of a damage event of the same second has that name.
fn free_aside_name(path: &Path) -> PathBuf {
    let seconds = std::time::SystemTime::now()
        .duration_since(std::time::UNIX_EPOCH)
        .map_or(0, |since| since.as_secs());
    let first = with_suffix(path, &format!(".damaged-{seconds}"));
    if !first.exists() {
        return first;
    }
    (2..)
        .map(|n| with_suffix(&first, &format!("-{n}")))
        .find(|candidate| !candidate.exists())
        .expect("some number is free")
}

/// Whether the file at `path` is not a database or fails SQLite's quick
/// check, seen through a connection of its own that only reads.
fn still_damaged(path: &Path) -> bool {
    let check = || -> rusqlite::Result<bool> {
        let connection = Connection::open_with_flags(path, OpenFlags::SQLITE_OPEN_READ_ONLY)?;
        connection.busy_timeout(Duration::from_secs(1))?;
        let verdict =
            connection.pragma_query_value(None, "quick_check", |row| row.get::<_, String>(0));
        close_without_checkpoint(connection);
        Ok(verdict? != "ok")
    };
    match check() {
        Ok(damaged) => damaged,
        Err(e) => is_damage(&e),
    }
}

/// `path` with `suffix` added to its file name.
pub(super) fn with_suffix(path: &Path, suffix: &str) -> PathBuf {
    let mut text = path.as_os_str().to_owned();
    text.push(suffix);
    PathBuf::from(text)
}
