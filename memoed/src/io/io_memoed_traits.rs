//! The interface of stores whose operations can fail.

use std::future::Future;

use crate::figures::{Figures, Load};

/// A store whose lookups and writes can fail, reached through `&self`.
///
/// `#[io_memoed]` keeps such a store in a static and calls `cache_get` and
/// `cache_set` through a shared reference, so an implementation does its own
/// locking. Every operation returns a result: a store that is unreachable or
/// damaged reports an error, which generated code maps into the function's
/// own error type. A type named with the macro's `ty` option implements this
/// trait (or [`IOMemoedAsync`]) to be usable as a store.
///
/// ```
/// use std::collections::HashMap;
/// use std::sync::Mutex;
/// use memoed::IOMemoed;
///
/// /// A store that never fails, for the example.
/// struct MapStore(Mutex<HashMap<u32, String>>);
///
/// impl IOMemoed<u32, String> for MapStore {
///     type Error = std::convert::Infallible;
///     fn cache_get(&self, key: &u32) -> Result<Option<String>, Self::Error> {
///         Ok(self.0.lock().unwrap().get(key).cloned())
///     }
///     fn cache_set(&self, key: u32, value: String) -> Result<Option<String>, Self::Error> {
///         Ok(self.0.lock().unwrap().insert(key, value))
///     }
///     fn cache_remove(&self, key: &u32) -> Result<Option<String>, Self::Error> {
///         Ok(self.0.lock().unwrap().remove(key))
///     }
///     fn cache_clear(&self) -> Result<(), Self::Error> {
///         self.0.lock().unwrap().clear();
///         Ok(())
///     }
/// }
///
/// let store = MapStore(Mutex::new(HashMap::new()));
/// assert_eq!(store.cache_set(1, "one".into()), Ok(None));
/// assert_eq!(store.cache_set(1, "uno".into()), Ok(Some("one".into())));
/// assert_eq!(store.cache_get(&1), Ok(Some("uno".into())));
/// assert_eq!(store.cache_remove(&1), Ok(Some("uno".into())));
/// assert_eq!(store.cache_get(&1), Ok(None));
/// assert_eq!(store.cache_lifespan(), None);
/// ```
pub trait IOMemoed<K, V> {
    /// What a failed operation reports.
    type Error;

    /// The live value stored under `key`: `Ok(None)` for a miss.
    fn cache_get(&self, key: &K) -> Result<Option<V>, Self::Error>;

    /// Stores `value` under `key` and returns the live value it replaced.
    fn cache_set(&self, key: K, value: V) -> Result<Option<V>, Self::Error>;

    /// Removes the entry under `key` and returns its value when it was live.
    fn cache_remove(&self, key: &K) -> Result<Option<V>, Self::Error>;

    /// Removes every entry of this store, and nothing that belongs to another
    /// store sharing the same server or directory.
    fn cache_clear(&self) -> Result<(), Self::Error>;

    /// The lifespan of an entry in seconds, if entries expire.
    fn cache_lifespan(&self) -> Option<u64> {
        None
    }

    /// A snapshot of what this process's calls did with the store: hits,
    /// misses, loads, load failures, load time, evictions by cause and
    /// errors. The default is all zero; the stores of this crate count.
    fn cache_figures(&self) -> Figures {
        Figures::default()
    }

    /// Takes note of one run of the memoized function's body; generated
    /// code calls it after each run. The default forgets it.
    fn cache_record_load(&self, load: Load) {
        let _ = load;
    }
}

/// [`IOMemoed`] for `async fn`: the same operations, returning futures.
///
/// The futures are `Send`, so a memoized `async fn` can be spawned on a
/// multi-threaded runtime.
///
#[cfg_attr(feature = "async", doc = "```")]
#[cfg_attr(not(feature = "async"), doc = "```ignore")]
/// use std::collections::HashMap;
/// use std::future::Future;
/// use memoed::async_sync::Mutex;
/// use memoed::IOMemoedAsync;
///
/// struct MapStore(Mutex<HashMap<u32, u64>>);
///
/// impl IOMemoedAsync<u32, u64> for MapStore {
///     type Error = std::convert::Infallible;
///     fn cache_get(&self, key: &u32) -> impl Future<Output = Result<Option<u64>, Self::Error>> + Send {
///         async move { Ok(self.0.lock().await.get(key).copied()) }
///     }
///     fn cache_set(&self, key: u32, value: u64) -> impl Future<Output = Result<Option<u64>, Self::Error>> + Send {
///         async move { Ok(self.0.lock().await.insert(key, value)) }
///     }
///     fn cache_remove(&self, key: &u32) -> impl Future<Output = Result<Option<u64>, Self::Error>> + Send {
///         async move { Ok(self.0.lock().await.remove(key)) }
///     }
///     fn cache_clear(&self) -> impl Future<Output = Result<(), Self::Error>> + Send {
///         async move { Ok(self.0.lock().await.clear()) }
///     }
/// }
/// ```
pub trait IOMemoedAsync<K, V> {
    /// What a failed operation reports.
    type Error;

    /// The live value stored under `key`: `Ok(None)` for a miss.
    fn cache_get(&self, key: &K) -> impl Future<Output = Result<Option<V>, Self::Error>> + Send;

    /// Stores `value` under `key` and returns the live value it replaced.
    fn cache_set(
        &self,
        key: K,
        value: V,
    ) -> impl Future<Output = Result<Option<V>, Self::Error>> + Send;

    /// Removes the entry under `key` and returns its value when it was live.
    fn cache_remove(&self, key: &K) -> impl Future<Output = Result<Option<V>, Self::Error>> + Send;

    /// Removes every entry of this store, and nothing that belongs to another
    /// store sharing the same server.
    fn cache_clear(&self) -> impl Future<Output = Result<(), Self::Error>> + Send;

    /// The lifespan of an entry in seconds, if entries expire.
    fn cache_lifespan(&self) -> Option<u64> {
        None
    }

    /// As [`IOMemoed::cache_figures`].
    fn cache_figures(&self) -> Figures {
        Figures::default()
    }

    /// As [`IOMemoed::cache_record_load`]; it needs no waiting, so it is no
    /// future.
    fn cache_record_load(&self, load: Load) {
        let _ = load;
    }
}
