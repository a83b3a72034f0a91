//! `DiskCacheBuilder`: the settings of a disk store, and `build`, which
//! checks them.

use std::fmt;
use std::marker::PhantomData;
use std::path::{Path, PathBuf};
use std::sync::Mutex;

use super::config::{self, DiskConfig};
use super::error::{DiskCacheError, DiskCacheErrorKind};
use super::file_name::file_stem;
use super::store::{DiskCache, State};
use super::wall_clock::WallClock;
use super::DIR_VARIABLE;
use crate::io::counters::Counters;
use crate::io::settings::{common_setters, CommonSettings};

/// Settings of a [`DiskCache`], from [`DiskCache::new`].
#[must_use = "a builder does nothing until `build()` is called"]
pub struct DiskCacheBuilder<K, V> {
    common: CommonSettings<Option<u64>>,
    sync_to_disk: bool,
    config: DiskConfig,
    directory: Option<PathBuf>,
    clock: WallClock,
    types: PhantomData<fn(K) -> V>,
}

impl<K, V> DiskCache<K, V> {
    /// Starts the settings of the store called `name`.
    // Generated code writes `DiskCache::new(name)....build()`.
    #[allow(clippy::new_ret_no_self)]
    pub fn new(name: impl Into<String>) -> DiskCacheBuilder<K, V> {
        DiskCacheBuilder {
            common: CommonSettings::new(name.into(), None),
            sync_to_disk: false,
            config: DiskConfig::default(),
            directory: None,
            clock: WallClock::default(),
            types: PhantomData,
        }
    }
}

impl<K, V> DiskCacheBuilder<K, V> {
    common_setters!(lifespan, common);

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
    pub(super) fn set_clock(mut self, clock: WallClock) -> Self {
        self.clock = clock;
        self
    }

    /// Checks the settings and makes the directory; the file is opened by
    /// the first operation. Fails only on bad settings: an empty name, a
    /// lifespan too long to count in milliseconds, a budget under 64 KiB,
    /// no directory to use or one that cannot be made.
    pub fn build(self) -> Result<DiskCache<K, V>, DiskCacheError> {
        let name = &self.common.name;
        let Some(directory) = self.directory.clone().or_else(default_directory) else {
            return Err(DiskCacheError::new(
                DiskCacheErrorKind::Config,
                "build",
                name,
                Path::new(""),
                format!(
                    "this platform has no cache directory; set {DIR_VARIABLE} or the disk directory"
                ),
            ));
        };
        let path = directory.join(format!("{}.sqlite3", file_stem(name)));
        let fail = |kind, message: String| DiskCacheError::new(kind, "build", name, &path, message);
        let lifespan_ms = self
            .checked_settings()
            .map_err(|m| fail(DiskCacheErrorKind::Config, m))?;
        if let Err(e) = std::fs::create_dir_all(&directory) {
            // A directory from the environment is named as such: that is
            // where to fix it.
            let from = match self.directory {
                None if std::env::var_os(DIR_VARIABLE).is_some_and(|dir| !dir.is_empty()) => {
                    format!(" (the directory of {DIR_VARIABLE})")
                }
                _ => String::new(),
            };
            return Err(fail(
                DiskCacheErrorKind::Open,
                format!(
                    "cannot create the directory {}{from}: {e}",
                    directory.display()
                ),
            ));
        }
        Ok(DiskCache {
            state: Mutex::new(State::default()),
            common: self.common,
            path,
            lifespan_ms,
            sync_to_disk: self.sync_to_disk,
            config: self.config,
            clock: self.clock,
            counters: Counters::default(),
            types: PhantomData,
        })
    }

    /// What is wrong with the settings, in the order `build` reports it; else
    /// the lifespan in milliseconds.
    fn checked_settings(&self) -> Result<Option<i64>, String> {
        if self.common.name.is_empty() {
            return Err("the store name is empty".into());
        }
        let lifespan_ms = match self.common.lifespan {
            Some(seconds) => Some(
                i64::try_from(seconds)
                    .ok()
                    .and_then(|s| s.checked_mul(1000))
                    .ok_or_else(|| format!("lifespan of {seconds} s is too long"))?,
            ),
            None => None,
        };
        if let Some(max) = self
            .config
            .max_bytes
            .filter(|&max| max < config::MIN_MAX_BYTES)
        {
            return Err(format!(
                "a size budget of {max} bytes is too small; the least is {}",
                config::MIN_MAX_BYTES
            ));
        }
        Ok(lifespan_ms)
    }
}

fn default_directory() -> Option<PathBuf> {
    match std::env::var_os(DIR_VARIABLE) {
        Some(dir) if !dir.is_empty() => Some(PathBuf::from(dir)),
        _ => dirs::cache_dir().map(|dir| dir.join("memoed")),
    }
}

impl<K, V> fmt::Debug for DiskCacheBuilder<K, V> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let mut out = f.debug_struct("DiskCacheBuilder");
        self.common.debug_fields("name", &mut out);
        out.field("sync_to_disk_on_cache_change", &self.sync_to_disk)
            .field("config", &self.config)
            .field("directory", &self.directory)
            .finish()
    }
}
