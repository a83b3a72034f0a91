//! `SizedCache`: a store bounded in size that evicts the least recently used
//! entry.

use std::hash::Hash;

use crate::stores::lifespan::Forever;
use crate::stores::linked::{delegate_to_core, LinkedStore};

/// A store of at most `capacity` entries. When it is full, storing a new key
/// evicts the least recently used entry; both `cache_get` hits and
/// `cache_set` count as a use.
///
/// A capacity of zero is allowed and means a store that keeps nothing:
/// every `cache_set` drops its value and every `cache_get` misses, so a
/// function memoized with `size = 0` simply computes on every call.
///
/// ```
/// use memoed::{Memoed, SizedCache};
///
/// let mut recent = SizedCache::with_size(2);
/// recent.cache_set("a", 1);
/// recent.cache_set("b", 2);
/// recent.cache_get(&"a"); // "a" is now the most recently used
/// recent.cache_set("c", 3); // evicts "b"
/// assert_eq!(recent.cache_get(&"b"), None);
/// assert_eq!(recent.key_order().copied().collect::<Vec<_>>(), ["c", "a"]);
///
/// let mut nothing = SizedCache::with_size(0);
/// nothing.cache_set("a", 1);
/// assert_eq!(nothing.cache_get(&"a"), None);
/// assert_eq!(nothing.cache_size(), 0);
/// ```
#[derive(Clone)]
pub struct SizedCache<K, V> {
    core: LinkedStore<K, V, Forever, 1, true>,
}

impl<K: Hash + Eq, V> SizedCache<K, V> {
    /// An empty store that holds at most `capacity` entries (zero: none).
    pub fn with_size(capacity: usize) -> Self {
        SizedCache {
            core: LinkedStore::new(Some(capacity), Forever),
        }
    }

    /// The stored keys from the most to the least recently used; the last
    /// one is evicted next.
    pub fn key_order(&self) -> impl Iterator<Item = &K> {
        self.core.keys()
    }

    /// The stored values in the order of [`key_order`](Self::key_order).
    pub fn value_order(&self) -> impl Iterator<Item = &V> {
        self.core.values()
    }

    /// Resets the hit and miss counts and the other figures to zero.
    pub fn reset_metrics(&mut self) {
        self.core.reset_metrics();
    }
}

delegate_to_core!(SizedCache);
