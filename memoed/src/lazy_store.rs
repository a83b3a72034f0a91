//! The static that `#[io_memoed]` keeps a Redis or disk store in: built on
//! first use from the builder the macro wrote, and built again on the next
//! use when building failed.

use std::fmt;
use std::sync::OnceLock;

use crate::figures::{Figures, Load};
use crate::io::io_memoed_traits::IOMemoed;

/// A store built on first use by a function that may fail, such as
/// `|| RedisCache::new(prefix, 60).build()`.
///
/// A failed build leaves the cell empty and hands its error to the caller;
/// the next use tries again. So a store whose settings come from the
/// environment (`MEMOED_REDIS_URL`, `MEMOED_DISK_DIR`) and are wrong makes
/// each call of the memoized function return its error through
/// `map_error`, and fixing the setting heals the running program. Once
/// built, the store stays for the rest of the program, and reaching it is
/// one atomic load, as for a `LazyLock`.
///
/// The cell is itself an [`IOMemoed`] store when what it holds is one, with
/// the same error for building as for the operations, so the static of a
/// memoized function can be cleared or read directly:
///
/// ```
/// use memoed::{IOMemoed, LazyStore};
///
/// #[derive(Debug)]
/// struct Refused;
///
/// /// A store that never holds anything, for the example.
/// struct Empty;
///
/// impl IOMemoed<u32, u32> for Empty {
///     type Error = Refused;
///     fn cache_get(&self, _: &u32) -> Result<Option<u32>, Refused> { Ok(None) }
///     fn cache_set(&self, _: u32, _: u32) -> Result<Option<u32>, Refused> { Ok(None) }
///     fn cache_remove(&self, _: &u32) -> Result<Option<u32>, Refused> { Ok(None) }
///     fn cache_clear(&self) -> Result<(), Refused> { Ok(()) }
/// }
///
/// static BROKEN: LazyStore<Empty, Refused> = LazyStore::new(|| Err(Refused));
/// static FINE: LazyStore<Empty, Refused> = LazyStore::new(|| Ok(Empty));
///
/// assert!(BROKEN.get().is_err());
/// assert!(BROKEN.cache_get(&1).is_err()); // tried again, failed again
/// assert_eq!(FINE.cache_get(&1).unwrap(), None);
/// assert!(FINE.get_built().is_some());
/// ```
pub struct LazyStore<S, E> {
    store: OnceLock<S>,
    build: fn() -> Result<S, E>,
}

impl<S, E> LazyStore<S, E> {
    /// A cell that `build` fills on first use.
    pub const fn new(build: fn() -> Result<S, E>) -> Self {
        LazyStore {
            store: OnceLock::new(),
            build,
        }
    }

    /// The store, built now if it is not yet; the build's error when that
    /// fails, and the cell stays empty for the next try. Threads that build
    /// at the same time each build, and all get the store the first of them
    /// put in.
    #[inline]
    pub fn get(&self) -> Result<&S, E> {
        match self.store.get() {
            Some(store) => Ok(store),
            None => self.build_now(),
        }
    }

    /// The store if it was built, without building it.
    pub fn get_built(&self) -> Option<&S> {
        self.store.get()
    }

    #[cold]
    fn build_now(&self) -> Result<&S, E> {
        let built = (self.build)()?;
        Ok(self.store.get_or_init(|| built))
    }
}

impl<S: fmt::Debug, E> fmt::Debug for LazyStore<S, E> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self.store.get() {
            Some(store) => f.debug_tuple("LazyStore").field(store).finish(),
            None => f.write_str("LazyStore(<not built>)"),
        }
    }
}

/// The store's operations, each building it first when needed.
impl<K, V, S: IOMemoed<K, V>> IOMemoed<K, V> for LazyStore<S, S::Error> {
    type Error = S::Error;

    fn cache_get(&self, key: &K) -> Result<Option<V>, S::Error> {
        self.get()?.cache_get(key)
    }

    fn cache_set(&self, key: K, value: V) -> Result<Option<V>, S::Error> {
        self.get()?.cache_set(key, value)
    }

    fn cache_remove(&self, key: &K) -> Result<Option<V>, S::Error> {
        self.get()?.cache_remove(key)
    }

    fn cache_clear(&self) -> Result<(), S::Error> {
        self.get()?.cache_clear()
    }

    /// The built store's lifespan; `None` while it cannot be built.
    fn cache_lifespan(&self) -> Option<u64> {
        self.get().ok()?.cache_lifespan()
    }

    /// The built store's figures; all zero while it is not built.
    fn cache_figures(&self) -> Figures {
        self.get_built()
            .map_or_else(Figures::default, IOMemoed::cache_figures)
    }

    /// A run of the body while the store is not built has nothing to count
    /// it.
    fn cache_record_load(&self, load: Load) {
        if let Some(store) = self.get_built() {
            store.cache_record_load(load);
        }
    }
}
