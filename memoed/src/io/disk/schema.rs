//! The layout of a disk store's file and the settings of each connection
//! to it.

use rusqlite::Connection;

use super::busy::wait_while_busy;
use super::config::DiskConfig;
use super::database::LOG_LIMIT;

/// The layout of the database this version writes, kept in
/// `PRAGMA user_version`. Older layouts hold values of an older format,
/// which read as misses anyway, so they are dropped.
///
/// An entry's row id is a hash of its key ([`row_id`]), and every lookup
/// checks the key too: one search of one B-tree finds it, and a row of up
/// to about 4 KiB stays on its page (a table keyed by the blob itself
/// spills any row past about 1 KiB to a page of its own, which fills the
/// budget with padding). Two keys of one hash take turns in the row, each
/// evicting the other: a miss, never a wrong value.
pub(super) const SCHEMA_VERSION: i64 = 3;

const SCHEMA: &str = "
    DROP TABLE IF EXISTS memoed_entries;
    CREATE TABLE memoed_entries (
        id INTEGER PRIMARY KEY,
        key BLOB NOT NULL,
        value BLOB NOT NULL,
        expires_at INTEGER,
        used_at INTEGER NOT NULL
    );
    CREATE INDEX memoed_entries_expiry
        ON memoed_entries (expires_at) WHERE expires_at IS NOT NULL;
    CREATE INDEX memoed_entries_recency ON memoed_entries (used_at);
";

/// Sets up a new connection and the file it opened.
pub(super) fn set_up(
    connection: &Connection,
    sync_to_disk: bool,
    config: &DiskConfig,
) -> rusqlite::Result<()> {
    connection.busy_handler(Some(wait_while_busy))?;
    // The first statement that reads the file: a file that is not a
    // database fails here.
    let auto_vacuum: i64 = connection.pragma_query_value(None, "auto_vacuum", |row| row.get(0))?;
    if auto_vacuum != 2 {
        // Takes effect on a new file only, before its first table; an
        // older file is switched by the VACUUM below.
        connection.pragma_update(None, "auto_vacuum", "INCREMENTAL")?;
    }
    let _: String =
        connection.pragma_update_and_check(None, "journal_mode", "WAL", |row| row.get(0))?;
    connection.pragma_update(
        None,
        "synchronous",
        if sync_to_disk { "FULL" } else { "NORMAL" },
    )?;
    if let Some(kib) = config.page_cache_kib {
        connection.pragma_update(None, "cache_size", -i64::from(kib))?;
    }
    if let Some(bytes) = config.mmap_size {
        connection.pragma_update(None, "mmap_size", bytes)?;
    }
    // The log of recent writes is folded into the file by the writes
    // themselves (`Statements::bound_log`), never by SQLite's own
    // checkpoint: that one can fall behind for good under several
    // processes, and it would run on a file that was just set aside too. A
    // log started again is cut back to the limit.
    connection.pragma_update(None, "wal_autocheckpoint", 0)?;
    connection.pragma_update(None, "journal_size_limit", LOG_LIMIT as i64)?;
    let version: i64 = connection.pragma_query_value(None, "user_version", |row| row.get(0))?;
    if version != SCHEMA_VERSION {
        make_schema(connection)?;
    }
    let auto_vacuum: i64 = connection.pragma_query_value(None, "auto_vacuum", |row| row.get(0))?;
    if auto_vacuum != 2 {
        // A file made by an older version: switching it needs a rewrite,
        // which another process may be doing too; either way is fine.
        let _ = connection.execute_batch("PRAGMA auto_vacuum = INCREMENTAL; VACUUM;");
    }
    Ok(())
}

/// Makes this version's table, dropping an older one. Several processes may
/// open a new file at once: one transaction that takes the write lock first
/// makes the table exactly once.
fn make_schema(connection: &Connection) -> rusqlite::Result<()> {
    connection.execute_batch("BEGIN IMMEDIATE")?;
    let result = (|| {
        let version: i64 = connection.pragma_query_value(None, "user_version", |row| row.get(0))?;
        match version {
            SCHEMA_VERSION => Ok(()),
            0..SCHEMA_VERSION => {
                connection.execute_batch(SCHEMA)?;
                connection.pragma_update(None, "user_version", SCHEMA_VERSION)
            }
            other => Err(rusqlite::Error::SqliteFailure(
                rusqlite::ffi::Error::new(rusqlite::ffi::SQLITE_MISMATCH),
                Some(format!(
                    "the file has layout version {other}, this program knows {SCHEMA_VERSION}"
                )),
            )),
        }
    })();
    match result {
        Ok(()) => connection.execute_batch("COMMIT"),
        Err(e) => {
            let _ = connection.execute_batch("ROLLBACK");
            Err(e)
        }
    }
}
