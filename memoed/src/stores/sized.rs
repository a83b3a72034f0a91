//! `SizedCache`: a store bounded in size that evicts the least recently used
//! entry.

use std::hash::Hash;

use crate::stores::slab_list::{SlabList, Slot};
use crate::{CloneMemoed, Memoed};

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
    list: SlabList<K, V, ()>,
    capacity: usize,
    hits: u64,
    misses: u64,
}

impl<K: Hash + Eq, V> SizedCache<K, V> {
    /// An empty store that holds at most `capacity` entries (zero: none).
    pub fn with_size(capacity: usize) -> Self {
        SizedCache {
            list: SlabList::with_capacity(capacity),
            capacity,
            hits: 0,
            misses: 0,
        }
    }

    /// The stored keys from the most to the least recently used; the last
    /// one is evicted next.
    pub fn key_order(&self) -> impl Iterator<Item = &K> {
        self.list.iter().map(|entry| &entry.key)
    }

    /// The stored values in the order of [`key_order`](Self::key_order).
    pub fn value_order(&self) -> impl Iterator<Item = &V> {
        self.list.iter().map(|entry| &entry.value)
    }

    /// Resets the hit and miss counts to zero.
    pub fn reset_metrics(&mut self) {
        self.hits = 0;
        self.misses = 0;
    }
}

impl<K: Hash + Eq, V> Memoed<K, V> for SizedCache<K, V> {
    #[inline]
    fn cache_get(&mut self, key: &K) -> Option<&V> {
        match self.list.find(key) {
            Some(index) => {
                self.hits += 1;
                self.list.promote(index);
                Some(&self.list.entry(index).value)
            }
            None => {
                self.misses += 1;
                None
            }
        }
    }

    fn cache_set(&mut self, key: K, value: V) -> Option<V> {
        match self.list.lookup_for_insert(&key) {
            Slot::Occupied(index) => {
                self.list.promote(index);
                Some(std::mem::replace(
                    &mut self.list.entry_mut(index).value,
                    value,
                ))
            }
            Slot::Vacant(_) if self.capacity == 0 => None,
            Slot::Vacant(hash) if self.list.len() < self.capacity => {
                self.list.push_front(hash, key, value, ());
                None
            }
            Slot::Vacant(hash) => {
                // Full: the least recently used entry gives up its slot.
                let _evicted = self.list.replace_back(hash, key, value, ());
                None
            }
        }
    }

    fn cache_remove(&mut self, key: &K) -> Option<V> {
        let index = self.list.find(key)?;
        Some(self.list.remove(index).1)
    }

    fn cache_clear(&mut self) {
        self.list.clear();
    }

    fn cache_size(&self) -> usize {
        self.list.len()
    }

    fn cache_hits(&self) -> Option<u64> {
        Some(self.hits)
    }

    fn cache_misses(&self) -> Option<u64> {
        Some(self.misses)
    }

    fn cache_capacity(&self) -> Option<usize> {
        Some(self.capacity)
    }
}

impl<K: Hash + Eq, V: Clone> CloneMemoed<K, V> for SizedCache<K, V> {
    fn cache_get_expired(&mut self, key: &K) -> (Option<V>, bool) {
        (self.cache_get(key).cloned(), false)
    }
}
