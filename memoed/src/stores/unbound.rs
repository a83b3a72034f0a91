//! `UnboundCache`: a store without limits.

use std::hash::{BuildHasher, Hash};

use hashbrown::{DefaultHashBuilder, HashTable};

use crate::figures::{Figures, Load};
use crate::memoed_traits::{CloneMemoed, Memoed};
use crate::stores::slab_list::MAX_PREALLOCATION;
use crate::stores::{Cause, Tally};

/// A store that keeps every value until it is removed.
///
/// Nothing is ever evicted and nothing expires; `cache_capacity` and
/// `cache_lifespan` are `None`. Hits and misses are counted.
///
/// ```
/// use memoed::{Memoed, UnboundCache};
///
/// let mut squares = UnboundCache::new();
/// for n in 0..1000u64 {
///     squares.cache_set(n, n * n);
/// }
/// assert_eq!(squares.cache_get(&12), Some(&144));
/// assert_eq!(squares.cache_size(), 1000);
/// assert_eq!(squares.cache_remove(&12), Some(144));
/// assert_eq!(squares.cache_get(&12), None);
/// assert_eq!((squares.cache_hits(), squares.cache_misses()), (Some(1), Some(1)));
/// ```
///
/// The fields are laid out in the order a hit touches them: the counter it
/// writes first, so that behind a lock it shares the lock's cache line.
#[derive(Clone)]
#[repr(C)]
pub struct UnboundCache<K, V> {
    hits: u64,
    table: HashTable<(K, V)>,
    hasher: DefaultHashBuilder,
    misses: u64,
    tally: Tally,
}

impl<K: Hash + Eq, V> UnboundCache<K, V> {
    /// An empty store.
    pub fn new() -> Self {
        Self::with_capacity(0)
    }

    /// An empty store with room for `capacity` entries before it grows
    /// (a very large request reserves only part of it up front).
    pub fn with_capacity(capacity: usize) -> Self {
        UnboundCache {
            table: HashTable::with_capacity(capacity.min(MAX_PREALLOCATION)),
            hasher: DefaultHashBuilder::default(),
            hits: 0,
            misses: 0,
            tally: Tally::default(),
        }
    }

    /// The stored keys, in no particular order.
    pub fn keys(&self) -> impl Iterator<Item = &K> {
        self.table.iter().map(|(key, _)| key)
    }

    /// Resets the hit and miss counts and the other figures to zero.
    pub fn reset_metrics(&mut self) {
        self.tally.reset(self.hits);
        self.hits = 0;
        self.misses = 0;
    }

    fn hash(&self, key: &K) -> u64 {
        self.hasher.hash_one(key)
    }

    /// `cache_get` for a key whose hash under this store's hasher the caller
    /// computed already.
    #[inline(always)]
    pub(crate) fn get_hashed(&mut self, hash: u64, key: &K) -> Option<&V> {
        match self.table.find(hash, |(k, _)| k == key) {
            Some((_, value)) => {
                self.hits += 1;
                self.tally.hit(self.hits);
                Some(value)
            }
            None => {
                self.misses += 1;
                self.tally.miss(self.hits);
                None
            }
        }
    }

    /// The value under `key` of hash `hash`, counting nothing: for lookups
    /// under a shared lock, whose caller counts them.
    #[inline]
    pub(crate) fn peek_hashed(&self, hash: u64, key: &K) -> Option<&V> {
        self.table
            .find(hash, |(k, _)| k == key)
            .map(|(_, value)| value)
    }

    /// Hashes with `hasher` from now on.
    pub(crate) fn share_hasher(&mut self, hasher: &DefaultHashBuilder) {
        self.hasher = hasher.clone();
        let hasher = &self.hasher;
        let entries: Vec<(K, V)> = self.table.drain().collect();
        for (key, value) in entries {
            self.table
                .insert_unique(hasher.hash_one(&key), (key, value), |(k, _)| {
                    hasher.hash_one(k)
                });
        }
    }
}

impl<K: Hash + Eq, V> Default for UnboundCache<K, V> {
    fn default() -> Self {
        Self::new()
    }
}

impl<K: Hash + Eq, V> Memoed<K, V> for UnboundCache<K, V> {
    #[inline(always)]
    fn cache_get(&mut self, key: &K) -> Option<&V> {
        let hash = self.hash(key);
        self.get_hashed(hash, key)
    }

    fn cache_set(&mut self, key: K, value: V) -> Option<V> {
        let hash = self.hash(&key);
        let hasher = &self.hasher;
        match self
            .table
            .entry(hash, |(k, _)| *k == key, |(k, _)| hasher.hash_one(k))
        {
            hashbrown::hash_table::Entry::Occupied(mut slot) => {
                self.tally.evicted(Cause::Replaced, 1);
                Some(std::mem::replace(&mut slot.get_mut().1, value))
            }
            hashbrown::hash_table::Entry::Vacant(slot) => {
                slot.insert((key, value));
                None
            }
        }
    }

    fn cache_remove(&mut self, key: &K) -> Option<V> {
        let hash = self.hash(key);
        match self.table.find_entry(hash, |(k, _)| k == key) {
            Ok(slot) => {
                self.tally.evicted(Cause::Removed, 1);
                Some(slot.remove().0 .1)
            }
            Err(_) => None,
        }
    }

    fn cache_clear(&mut self) {
        self.tally.evicted(Cause::Removed, self.table.len() as u64);
        self.table.clear();
    }

    fn cache_size(&self) -> usize {
        self.table.len()
    }

    fn cache_hits(&self) -> Option<u64> {
        Some(self.hits)
    }

    fn cache_misses(&self) -> Option<u64> {
        Some(self.misses)
    }

    fn cache_figures(&self) -> Figures {
        self.tally.figures(self.hits, self.misses, 0)
    }

    fn cache_record_load(&mut self, load: Load) {
        self.tally.record_load(&load, self.hits, self.misses);
    }
}

impl<K: Hash + Eq, V: Clone> CloneMemoed<K, V> for UnboundCache<K, V> {
    fn cache_get_expired(&mut self, key: &K) -> (Option<V>, bool) {
        (self.cache_get(key).cloned(), false)
    }
}
