//! `TimedSizedCache`: a store bounded in size whose entries also expire.

use std::hash::Hash;

use crate::stores::lifespan::Lifespan;
use crate::stores::linked::{delegate_to_core, lifespan_controls, LinkedStore};

/// A store of at most `capacity` entries whose entries expire a fixed number
/// of seconds after they were stored, or, with refresh on, after they were
/// last read.
///
/// When the store is full, storing a new key evicts an expired entry if there
/// is one (the one stamped longest ago), else the least recently used entry.
/// Use (hits and stores) decides recency, the stamp decides expiry. An
/// expired entry acts as absent for `cache_get`, `cache_set` and
/// `cache_remove` and is not promoted by a lookup.
///
/// An expired entry is kept for one more lifespan, unless evicted or
/// overwritten, so that
/// [`CloneMemoed::cache_get_expired`](crate::CloneMemoed::cache_get_expired)
/// can still offer it as a fallback (`result_fallback` answers an `Err` with
/// it). After that a store that is not full forgets it by itself: about
/// every 64th insertion of a new key first removes up to 128 entries whose
/// stamps are two lifespans old, oldest first. So a store with room to spare holds
/// about the keys stored or refreshed within the last two lifespans, not
/// `capacity` of them. [`remove_expired`](Self::remove_expired) drops all
/// expired entries at once. A capacity of zero keeps nothing; a lifespan of
/// zero keeps nothing live.
///
/// ```
/// use memoed::{Memoed, TimedSizedCache};
///
/// let mut store = TimedSizedCache::with_size_and_lifespan_and_refresh(2, 3600, false);
/// store.cache_set(1, "one");
/// store.cache_set(2, "two");
/// store.cache_get(&1);
/// store.cache_set(3, "three"); // evicts 2, the least recently used
/// assert_eq!(store.key_order().copied().collect::<Vec<_>>(), [3, 1]);
/// assert_eq!((store.cache_capacity(), store.cache_lifespan()), (Some(2), Some(3600)));
/// ```
#[derive(Clone)]
pub struct TimedSizedCache<K, V> {
    // Two orders: use order for eviction, stamp order for expiry.
    core: LinkedStore<K, V, Lifespan, 2, true>,
}

impl<K: Hash + Eq, V> TimedSizedCache<K, V> {
    /// An empty store of at most `capacity` entries that live `seconds`
    /// after being stored.
    pub fn with_size_and_lifespan(capacity: usize, seconds: u64) -> Self {
        Self::with_size_and_lifespan_and_refresh(capacity, seconds, false)
    }

    /// An empty store of at most `capacity` entries that live `seconds`;
    /// with `refresh` true a hit starts the entry's lifespan again.
    pub fn with_size_and_lifespan_and_refresh(
        capacity: usize,
        seconds: u64,
        refresh: bool,
    ) -> Self {
        TimedSizedCache {
            core: LinkedStore::new(Some(capacity), Lifespan::new(seconds, refresh)),
        }
    }

    /// The stored keys, expired ones included, from the most to the least
    /// recently used; the last one is evicted next.
    pub fn key_order(&self) -> impl Iterator<Item = &K> {
        self.core.keys()
    }
}

lifespan_controls!(TimedSizedCache);
delegate_to_core!(TimedSizedCache);
