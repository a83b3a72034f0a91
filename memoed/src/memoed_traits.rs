//! The store interface that generated code and users call.

use crate::figures::{Figures, Load};

/// A store of values by key, as the memoizing macros use it.
///
/// Generated code locks the store static and calls `cache_get` and
/// `cache_set`; the other methods are for users who inspect or manage a
/// store themselves. A type named with the macros' `ty` option implements
/// this trait to be usable as a store.
///
/// ```
/// use memoed::{Memoed, SizedCache};
///
/// let mut store = SizedCache::with_size(2);
/// assert_eq!(store.cache_set("a", 1), None);
/// assert_eq!(store.cache_set("a", 2), Some(1));
/// assert_eq!(store.cache_get(&"a"), Some(&2));
/// assert_eq!(store.cache_get(&"b"), None);
/// assert_eq!((store.cache_hits(), store.cache_misses()), (Some(1), Some(1)));
/// assert_eq!(store.cache_capacity(), Some(2));
/// assert_eq!(store.cache_lifespan(), None);
/// ```
pub trait Memoed<K, V> {
    /// A reference to the value stored under `key`, counting a hit or a
    /// miss. In a bounded store a hit makes the entry the most recently used;
    /// in a timed store an expired value is a miss.
    fn cache_get(&mut self, key: &K) -> Option<&V>;

    /// Stores `value` under `key` and returns the live value it replaced.
    fn cache_set(&mut self, key: K, value: V) -> Option<V>;

    /// Removes the entry under `key` and returns its value when it was live.
    fn cache_remove(&mut self, key: &K) -> Option<V>;

    /// Removes every entry. The hit and miss counts are kept.
    fn cache_clear(&mut self);

    /// The number of entries held, expired ones not yet removed included.
    fn cache_size(&self) -> usize;

    /// How many lookups found a live value, if the store counts them.
    fn cache_hits(&self) -> Option<u64> {
        None
    }

    /// How many lookups found nothing live, if the store counts them.
    fn cache_misses(&self) -> Option<u64> {
        None
    }

    /// The most entries the store holds, if it is bounded.
    fn cache_capacity(&self) -> Option<usize> {
        None
    }

    /// The lifespan of an entry in seconds, if entries expire.
    fn cache_lifespan(&self) -> Option<u64> {
        None
    }

    /// A snapshot of what the store has done: hits, misses, loads, load
    /// failures, load time and evictions by cause.
    ///
    /// The default gives `cache_hits` and `cache_misses` and zero for the
    /// rest; a store of one's own that counts more overrides it.
    ///
    /// ```
    /// use memoed::{Memoed, SizedCache};
    ///
    /// let mut store = SizedCache::with_size(1);
    /// store.cache_set(1, "a");
    /// store.cache_get(&1);
    /// store.cache_set(2, "b"); // evicts 1
    /// store.cache_get(&1);
    /// let figures = store.cache_figures();
    /// assert_eq!((figures.hits, figures.misses, figures.evictions.size), (1, 1, 1));
    /// ```
    fn cache_figures(&self) -> Figures {
        Figures {
            hits: self.cache_hits().unwrap_or(0),
            misses: self.cache_misses().unwrap_or(0),
            ..Figures::default()
        }
    }

    /// Takes note of one run of the memoized function's body: generated
    /// code calls it after each run, holding the store's lock as it does
    /// for `cache_set`. The default forgets it.
    ///
    /// ```
    /// use std::time::Duration;
    /// use memoed::{Load, LoadOutcome, Memoed, TimedCache};
    ///
    /// let mut store: TimedCache<u32, u32> = TimedCache::with_lifespan(60);
    /// store.cache_record_load(Load::new("rates", LoadOutcome::NotStored, Duration::from_millis(2)));
    /// assert_eq!(store.cache_figures().load_failures, 1);
    /// ```
    fn cache_record_load(&mut self, load: Load) {
        let _ = load;
    }
}

/// Lookups that also see expired values, for the fallback to an old value
/// when a new computation fails.
///
/// ```
/// use memoed::{CloneMemoed, Memoed, UnboundCache};
///
/// let mut store = UnboundCache::new();
/// store.cache_set(1, "one".to_string());
/// assert_eq!(store.cache_get_expired(&1), (Some("one".to_string()), false));
/// assert_eq!(store.cache_get_expired(&2), (None, false));
/// ```
pub trait CloneMemoed<K, V: Clone>: Memoed<K, V> {
    /// A copy of the value stored under `key`, live or expired, and whether
    /// it has expired (always false for a store without a lifespan, and for
    /// an absent key). A live value counts as a hit, anything else as a
    /// miss.
    fn cache_get_expired(&mut self, key: &K) -> (Option<V>, bool);
}
