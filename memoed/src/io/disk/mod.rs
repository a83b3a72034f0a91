//! `DiskCache`: a store in an SQLite file that outlives the process and is
//! shared by every process that opens the same file.

mod clock;
#[cfg(test)]
mod tests;

use std::fmt;
use std::marker::PhantomData;
use std::path::{Path, PathBuf};
use std::sync::{Mutex, MutexGuard};
use std::time::Duration;

use rusqlite::{Connection, OpenFlags, OptionalExtension, TransactionBehavior};
use serde::de::DeserializeOwned;
use serde::Serialize;

use self::clock::Clock;
use crate::io::encoding;
use crate::IOMemoed;

/// Where the store files go when the builder names no directory.
pub(crate) const DIR_VARIABLE: &str = "MEMOED_DISK_DIR";

/// The layout of the database this version writes, kept in
/// `PRAGMA user_version`.
const SCHEMA_VERSION: i64 = 1;

const SCHEMA: &str = "
    CREATE TABLE IF NOT EXISTS memoed_entries (
        key BLOB PRIMARY KEY NOT NULL,
        value BLOB NOT NULL,
        expires_at INTEGER
    ) WITHOUT ROWID;
    CREATE INDEX IF NOT EXISTS memoed_entries_expiry
        ON memoed_entries (expires_at) WHERE expires_at IS NOT NULL;
";

const SELECT: &str = "SELECT value, expires_at FROM memoed_entries WHERE key = ?1";
const SELECT_AND_RENEW: &str = "UPDATE memoed_entries SET expires_at = ?2 \
     WHERE key = ?1 AND expires_at > ?3 RETURNING value";
const UPSERT: &str = "INSERT INTO memoed_entries (key, value, expires_at) VALUES (?1, ?2, ?3) \
     ON CONFLICT (key) DO UPDATE SET value = excluded.value, expires_at = excluded.expires_at";
const DELETE_RETURNING: &str =
    "DELETE FROM memoed_entries WHERE key = ?1 RETURNING value, expires_at";
const DELETE_IF_EXPIRED: &str = "DELETE FROM memoed_entries WHERE key = ?1 AND expires_at <= ?2";
const DELETE_IF_SAME: &str = "DELETE FROM memoed_entries WHERE key = ?1 AND value = ?2";
const DELETE_EXPIRED: &str = "DELETE FROM memoed_entries WHERE expires_at <= ?1";
const DELETE_ALL: &str = "DELETE FROM memoed_entries";

/// Settings of the SQLite connection behind a [`DiskCache`].
///
/// ```
/// use std::time::Duration;
/// use memoed::DiskConfig;
///
/// let config = DiskConfig { busy_timeout: Duration::from_secs(30), ..DiskConfig::default() };
/// assert_eq!(config.page_cache_kib, None);
/// ```
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct DiskConfig {
    /// How long an operation waits for another process's write to finish
    /// before it fails (default 5 s).
    pub busy_timeout: Duration,
    /// The size of SQLite's page cache in KiB; `None` keeps SQLite's default.
    pub page_cache_kib: Option<u32>,
    /// How many bytes of the file SQLite may map into memory; `None` keeps
    /// SQLite's default (no mapping).
    pub mmap_size: Option<u64>,
}

impl Default for DiskConfig {
    fn default() -> Self {
        DiskConfig {
            busy_timeout: Duration::from_secs(5),
            page_cache_kib: None,
            mmap_size: None,
        }
    }
}

/// A store in an SQLite file, kept across restarts and shared by every
/// thread and process that opens the same name in the same directory.
///
/// Each store name has its own file, `NAME.sqlite3`, in the directory given
/// to the builder, else the one in the environment variable
/// `MEMOED_DISK_DIR`, else the platform's cache directory joined with
/// `memoed` (`~/.cache/memoed` on Linux). Characters of the name other than
/// ASCII letters, digits, `_` and `-` are written as `%XX`, so no name can
/// reach outside the directory.
///
/// What is durable when: the file is in WAL mode. With
/// `set_sync_to_disk_on_cache_change(true)` every change is on disk when
/// the call returns, and survives a crash of the machine. Without it
/// (the default) a change that returned survives a crash of the process,
/// and the last ones may be lost if the machine itself goes down.
///
/// Entries live for the lifespan, when one is set, or until removed; with
/// refresh, a hit starts the lifespan again. Expired entries are misses
/// and are removed when met; [`purge_expired`](Self::purge_expired) removes
/// all of them at once, and `build()` does so too.
///
/// ```
/// use memoed::{DiskCache, IOMemoed};
///
/// # let dir = std::env::temp_dir().join(format!("memoed-doc-{}", std::process::id()));
/// let store: DiskCache<String, Vec<u32>> = DiskCache::new("primes")
///     .set_lifespan(3600)
///     .set_sync_to_disk_on_cache_change(true)
///     .set_disk_directory(&dir)
///     .build()?;
/// store.cache_set("small".to_string(), vec![2, 3, 5, 7])?;
/// assert_eq!(store.cache_get(&"small".to_string())?, Some(vec![2, 3, 5, 7]));
/// assert_eq!(store.path(), dir.join("primes.sqlite3"));
/// # std::fs::remove_dir_all(&dir).ok();
/// # Ok::<(), memoed::DiskCacheError>(())
/// ```
pub struct DiskCache<K, V> {
    connection: Mutex<Connection>,
    name: String,
    path: PathBuf,
    lifespan_ms: Option<i64>,
    lifespan: Option<u64>,
    refresh: bool,
    clock: Clock,
    types: PhantomData<fn(K) -> V>,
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

    /// Removes every expired entry and returns how many there were.
    pub fn purge_expired(&self) -> Result<usize, DiskCacheError> {
        let now = self.clock.now_ms();
        self.lock()
            .prepare_cached(DELETE_EXPIRED)
            .and_then(|mut statement| statement.execute([now]))
            .map_err(|e| self.error("purge", e))
    }

    fn lock(&self) -> MutexGuard<'_, Connection> {
        // A panic elsewhere while the lock was held leaves SQLite consistent:
        // every change is one statement or a transaction that rolled back.
        self.connection.lock().unwrap_or_else(|e| e.into_inner())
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
        DiskCacheError::new(
            DiskCacheErrorKind::Encoding,
            operation,
            &self.name,
            &self.path,
            message,
        )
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

    /// The SQLite connection's settings (default [`DiskConfig::default`]).
    pub fn set_connection_config(mut self, config: DiskConfig) -> Self {
        self.config = config;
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

    /// Opens the store file, creating it and its directory when missing.
    /// Fails on an empty name, a directory that cannot be made, or a file
    /// that is not a usable database, with the file named in the error.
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
        if let Err(e) = std::fs::create_dir_all(&directory) {
            return Err(fail(
                DiskCacheErrorKind::Open,
                format!("cannot create the directory {}: {e}", directory.display()),
            ));
        }
        let connection = open_patiently(&path, self.sync_to_disk, &self.config)
            .map_err(|e| fail(DiskCacheErrorKind::Open, e.to_string()).with_source(e))?;
        let store = DiskCache {
            connection: Mutex::new(connection),
            name: self.name,
            path,
            lifespan_ms,
            lifespan: self.lifespan,
            refresh: self.refresh,
            clock: self.clock,
            types: PhantomData,
        };
        store.purge_expired()?;
        Ok(store)
    }
}

/// `open`, tried again while another process holds the file busy, for at
/// most the busy timeout. Switching a new file to WAL mode and recovering a
/// WAL after a crash answer "database is locked" at once, without waiting
/// through the busy timeout as other operations do, so processes that
/// start together would otherwise fail.
fn open_patiently(
    path: &Path,
    sync_to_disk: bool,
    config: &DiskConfig,
) -> rusqlite::Result<Connection> {
    let deadline = std::time::Instant::now() + config.busy_timeout;
    let mut pause = Duration::from_millis(1);
    loop {
        match open(path, sync_to_disk, config) {
            Err(e)
                if matches!(
                    e.sqlite_error_code(),
                    Some(rusqlite::ErrorCode::DatabaseBusy | rusqlite::ErrorCode::DatabaseLocked)
                ) && std::time::Instant::now() + pause < deadline =>
            {
                std::thread::sleep(pause);
                pause = (pause * 2).min(Duration::from_millis(50));
            }
            result => return result,
        }
    }
}

/// Opens `path` in WAL mode and makes sure it holds this version's table.
fn open(path: &Path, sync_to_disk: bool, config: &DiskConfig) -> rusqlite::Result<Connection> {
    let flags = OpenFlags::SQLITE_OPEN_READ_WRITE
        | OpenFlags::SQLITE_OPEN_CREATE
        | OpenFlags::SQLITE_OPEN_NO_MUTEX;
    let mut connection = Connection::open_with_flags(path, flags)?;
    connection.busy_timeout(config.busy_timeout)?;
    // The first statement that reads the file: a file that is not a
    // database fails here.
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
    let version: i64 = connection.pragma_query_value(None, "user_version", |row| row.get(0))?;
    if version != SCHEMA_VERSION {
        // Several processes may create the file at once: one transaction that
        // takes the write lock first makes the table exactly once.
        let transaction = connection.transaction_with_behavior(TransactionBehavior::Immediate)?;
        let version: i64 =
            transaction.pragma_query_value(None, "user_version", |row| row.get(0))?;
        match version {
            0 => {
                transaction.execute_batch(SCHEMA)?;
                transaction.pragma_update(None, "user_version", SCHEMA_VERSION)?;
            }
            SCHEMA_VERSION => {}
            other => {
                return Err(rusqlite::Error::SqliteFailure(
                    rusqlite::ffi::Error::new(rusqlite::ffi::SQLITE_MISMATCH),
                    Some(format!(
                        "the file has layout version {other}, this program knows {SCHEMA_VERSION}"
                    )),
                ))
            }
        }
        transaction.commit()?;
    }
    Ok(connection)
}

fn default_directory() -> Option<PathBuf> {
    match std::env::var_os(DIR_VARIABLE) {
        Some(dir) if !dir.is_empty() => Some(PathBuf::from(dir)),
        _ => dirs::cache_dir().map(|dir| dir.join("memoed")),
    }
}

/// The file name, without extension, of the store `name`: ASCII letters,
/// digits, `_` and `-` as they are, every other byte as `%XX`. Distinct
/// names give distinct files, and none holds a separator, a dot or a
/// control character.
pub(crate) fn file_stem(name: &str) -> String {
    let mut stem = String::with_capacity(name.len());
    for byte in name.bytes() {
        if byte.is_ascii_alphanumeric() || byte == b'_' || byte == b'-' {
            stem.push(byte as char);
        } else {
            stem.push_str(&format!("%{byte:02X}"));
        }
    }
    stem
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
    /// the clock read only when the entry has an expiry time.
    fn get_by_bytes(&self, key: &[u8]) -> Result<Option<V>, DiskCacheError> {
        let connection = self.lock();
        let mut now = None;
        let mut now = || *now.get_or_insert_with(|| self.clock.now_ms());
        let mut run = || -> rusqlite::Result<Option<V>> {
            let found = match (self.refresh, self.lifespan_ms) {
                (true, Some(lifespan)) => {
                    let now = now();
                    connection
                        .prepare_cached(SELECT_AND_RENEW)?
                        .query_row(
                            rusqlite::params![key, now.saturating_add(lifespan), now],
                            |row| {
                                Ok(Found::decode(
                                    row.get_ref(0)?.as_blob().map_err(conversion)?,
                                ))
                            },
                        )
                        .optional()?
                        .unwrap_or(Found::Expired)
                }
                _ => connection
                    .prepare_cached(SELECT)?
                    .query_row([key], |row| match row.get::<_, Option<i64>>(1)? {
                        Some(at) if at <= now() => Ok(Found::Expired),
                        _ => Ok(Found::decode(
                            row.get_ref(0)?.as_blob().map_err(conversion)?,
                        )),
                    })
                    .optional()?
                    .unwrap_or(Found::Absent),
            };
            match found {
                Found::Value(value) => Ok(Some(value)),
                Found::Absent => Ok(None),
                Found::Expired => {
                    // Remove it if it is there and expired.
                    let now = now();
                    connection
                        .prepare_cached(DELETE_IF_EXPIRED)?
                        .execute(rusqlite::params![key, now])?;
                    Ok(None)
                }
                Found::Damaged(blob) => {
                    connection
                        .prepare_cached(DELETE_IF_SAME)?
                        .execute(rusqlite::params![key, blob])?;
                    Ok(None)
                }
            }
        };
        run().map_err(|e| self.error("get", e))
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
    Value(V),
    Absent,
    /// Expired, or (with refresh) possibly absent.
    Expired,
    /// A blob that does not decode, kept to remove exactly it.
    Damaged(Vec<u8>),
}

impl<V: DeserializeOwned> Found<V> {
    fn decode(blob: &[u8]) -> Self {
        match encoding::decode_value(blob) {
            Some(value) => Found::Value(value),
            None => Found::Damaged(blob.to_vec()),
        }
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
        encoding::with_key_bytes(key, |key| self.get_by_bytes(key))
            .map_err(|e| self.encoding_error("get", e))?
    }

    fn cache_set(&self, key: K, value: V) -> Result<Option<V>, DiskCacheError> {
        let key = self.key("set", &key)?;
        let blob = encoding::encode_value(&value).map_err(|e| self.encoding_error("set", e))?;
        let now = self.clock.now_ms();
        let mut connection = self.lock();
        let mut run = || -> rusqlite::Result<Option<V>> {
            // The write lock from the start, so reading the old value and
            // writing the new one cannot be split by another process.
            let transaction =
                connection.transaction_with_behavior(TransactionBehavior::Immediate)?;
            let previous: Option<(Vec<u8>, Option<i64>)> = transaction
                .prepare_cached(SELECT)?
                .query_row([&key], |row| Ok((row.get(0)?, row.get(1)?)))
                .optional()?;
            transaction
                .prepare_cached(UPSERT)?
                .execute(rusqlite::params![key, blob, self.expires_at(now)])?;
            transaction.commit()?;
            Ok(previous.and_then(|(blob, at)| Self::live_value(&blob, at, now)))
        };
        run().map_err(|e| self.error("set", e))
    }

    fn cache_remove(&self, key: &K) -> Result<Option<V>, DiskCacheError> {
        let key = self.key("remove", key)?;
        let now = self.clock.now_ms();
        let connection = self.lock();
        let previous: Option<(Vec<u8>, Option<i64>)> = connection
            .prepare_cached(DELETE_RETURNING)
            .and_then(|mut statement| {
                statement
                    .query_row([&key], |row| Ok((row.get(0)?, row.get(1)?)))
                    .optional()
            })
            .map_err(|e| self.error("remove", e))?;
        Ok(previous.and_then(|(blob, at)| Self::live_value(&blob, at, now)))
    }

    fn cache_clear(&self) -> Result<(), DiskCacheError> {
        self.lock()
            .execute(DELETE_ALL, [])
            .map(drop)
            .map_err(|e| self.error("clear", e))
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

/// What kind of failure a [`DiskCacheError`] reports.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
#[non_exhaustive]
pub enum DiskCacheErrorKind {
    /// The store's settings are not usable.
    Config,
    /// The directory or the file could not be opened as a store: missing
    /// permissions, or a file that is not a database.
    Open,
    /// SQLite failed an operation, for example because another process held
    /// the write lock past the busy timeout, or the disk is full.
    Database,
    /// A key or value could not be serialised.
    Encoding,
}

/// A failed operation of a [`DiskCache`]: which store, which file, which
/// operation, and why.
///
/// ```
/// # let dir = std::env::temp_dir().join(format!("memoed-doc-err-{}", std::process::id()));
/// # std::fs::create_dir_all(&dir).unwrap();
/// std::fs::write(dir.join("notes.sqlite3"), "not a database, just text").unwrap();
/// let error = memoed::DiskCache::<u32, u32>::new("notes").set_disk_directory(&dir).build().unwrap_err();
/// assert_eq!(error.kind(), memoed::DiskCacheErrorKind::Open);
/// assert_eq!(
///     error.to_string(),
///     format!("disk store `notes` at {}: build failed: file is not a database", error.path().display())
/// );
/// # std::fs::remove_dir_all(&dir).ok();
/// ```
#[derive(Debug)]
pub struct DiskCacheError(Box<ErrorParts>);

/// What a [`DiskCacheError`] holds, boxed so that results stay small.
#[derive(Debug)]
struct ErrorParts {
    kind: DiskCacheErrorKind,
    operation: &'static str,
    name: String,
    path: PathBuf,
    message: String,
    source: Option<rusqlite::Error>,
}

impl DiskCacheError {
    fn new(
        kind: DiskCacheErrorKind,
        operation: &'static str,
        name: &str,
        path: &Path,
        message: String,
    ) -> Self {
        DiskCacheError(Box::new(ErrorParts {
            kind,
            operation,
            name: name.to_string(),
            path: path.to_path_buf(),
            message,
            source: None,
        }))
    }

    fn with_source(mut self, source: rusqlite::Error) -> Self {
        self.0.source = Some(source);
        self
    }

    /// What kind of failure this is.
    pub fn kind(&self) -> DiskCacheErrorKind {
        self.0.kind
    }

    /// The operation that failed: `build`, `get`, `set`, `remove`, `clear`
    /// or `purge`.
    pub fn operation(&self) -> &'static str {
        self.0.operation
    }

    /// The store's name.
    pub fn name(&self) -> &str {
        &self.0.name
    }

    /// The database file.
    pub fn path(&self) -> &Path {
        &self.0.path
    }
}

impl fmt::Display for DiskCacheError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(
            f,
            "disk store `{}` at {}: {} failed: {}",
            self.0.name,
            self.0.path.display(),
            self.0.operation,
            self.0.message
        )
    }
}

impl std::error::Error for DiskCacheError {
    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {
        self.0.source.as_ref().map(|e| e as _)
    }
}
