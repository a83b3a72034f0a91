//! The error of every failed operation of a disk store.

use std::fmt;
use std::path::{Path, PathBuf};

use crate::io::error::ErrorParts;

/// What kind of failure a [`DiskCacheError`] reports.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
#[non_exhaustive]
pub enum DiskCacheErrorKind {
    /// The store's settings are not usable: an empty name, a lifespan or a
    /// size budget it refuses, no directory to put the file in. Only
    /// `build()` reports it.
    Config,
    /// The directory or the file could not be opened as a store: missing
    /// permissions, a directory that cannot be made, or a file written by a
    /// newer version of this library.
    Open,
    /// SQLite failed an operation, for example because another process held
    /// the write lock past the busy timeout, or the disk is full.
    Database,
    /// A key or value could not be serialised.
    Encoding,
}

/// A failed operation of a [`DiskCache`](crate::DiskCache): which store, which file, which
/// operation, and why. `Debug` prints the same one line as `Display`, with
/// the kind in front, so what `expect` shows is readable.
///
/// ```
/// # let dir = std::env::temp_dir().join(format!("memoed-doc-err-{}", std::process::id()));
/// # std::fs::create_dir_all(&dir).unwrap();
/// let error = memoed::DiskCache::<u32, u32>::new("").set_disk_directory(&dir).build().unwrap_err();
/// assert_eq!(error.kind(), memoed::DiskCacheErrorKind::Config);
/// assert_eq!(
///     error.to_string(),
///     format!("disk store `` at {}: build failed: the store name is empty", error.path().display())
/// );
/// assert_eq!(format!("{error:?}"), format!("DiskCacheError(Config): {error}"));
/// # std::fs::remove_dir_all(&dir).ok();
/// ```
pub struct DiskCacheError(Box<Failure>);

/// What a [`DiskCacheError`] holds, boxed so that results stay small.
#[derive(Debug)]
struct Failure {
    parts: ErrorParts<DiskCacheErrorKind>,
    path: PathBuf,
    source: Option<rusqlite::Error>,
}

impl DiskCacheError {
    pub(super) fn new(
        kind: DiskCacheErrorKind,
        operation: &'static str,
        name: &str,
        path: &Path,
        message: String,
    ) -> Self {
        DiskCacheError(Box::new(Failure {
            parts: ErrorParts {
                kind,
                operation,
                store: name.to_string(),
                message,
            },
            path: path.to_path_buf(),
            source: None,
        }))
    }

    pub(super) fn with_source(mut self, source: rusqlite::Error) -> Self {
        self.0.source = Some(source);
        self
    }

    /// What kind of failure this is.
    pub fn kind(&self) -> DiskCacheErrorKind {
        self.0.parts.kind
    }

    /// The operation that failed: `build`, `get`, `set`, `remove`, `clear`,
    /// `purge` or `size`.
    pub fn operation(&self) -> &'static str {
        self.0.parts.operation
    }

    /// The store's name.
    pub fn name(&self) -> &str {
        &self.0.parts.store
    }

    /// The database file.
    pub fn path(&self) -> &Path {
        &self.0.path
    }
}

impl fmt::Display for DiskCacheError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        self.0.parts.write(f, "disk", self.0.path.display())
    }
}

impl fmt::Debug for DiskCacheError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        self.0
            .parts
            .write_debug(f, "DiskCacheError", "disk", self.0.path.display())
    }
}

impl std::error::Error for DiskCacheError {
    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {
        self.0.source.as_ref().map(|e| e as _)
    }
}
