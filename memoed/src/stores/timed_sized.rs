//! `TimedSizedCache`: a store bounded in size whose entries also expire.

use std::hash::Hash;
use std::time::Instant;

use crate::clock::Clock;
use crate::stores::lifespan::Lifespan;
use crate::stores::slab_list::{SlabList, Slot};
use crate::{CloneMemoed, Memoed};

/// A store of at most `capacity` entries that evicts the least recently used
/// one when full, and whose entries expire a fixed number of seconds after
/// they were stored, or, with refresh on, after they were last read.
///
/// Eviction follows use (hits and stores), expiry follows the stamp. An
/// expired entry acts as absent for `cache_get`, `cache_set` and
/// `cache_remove` and is not promoted by a lookup, so it drifts towards
/// eviction; until then [`CloneMemoed::cache_get_expired`] can still offer it
/// as a fallback. [`remove_expired`](Self::remove_expired) drops all expired
/// entries. A capacity of zero keeps nothing; a lifespan of zero keeps
/// nothing live.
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
    list: SlabList<K, V, Instant>,
    capacity: usize,
    lifespan: Lifespan,
    clock: Clock,
    hits: u64,
    misses: u64,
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
            list: SlabList::with_capacity(capacity),
            capacity,
            lifespan: Lifespan::new(seconds, refresh),
            clock: Clock::default(),
            hits: 0,
            misses: 0,
        }
    }

    #[cfg(test)]
    pub(crate) fn with_clock(mut self, clock: Clock) -> Self {
        self.clock = clock;
        self
    }

    /// Whether a hit starts the entry's lifespan again.
    pub fn refresh(&self) -> bool {
        self.lifespan.refresh
    }

    /// Sets whether a hit starts the entry's lifespan again.
    pub fn set_refresh(&mut self, refresh: bool) {
        self.lifespan.refresh = refresh;
    }

    /// Changes the lifespan; it applies to the entries already stored too.
    pub fn set_lifespan(&mut self, seconds: u64) {
        self.lifespan = Lifespan::new(seconds, self.lifespan.refresh);
    }

    /// The stored keys, expired ones included, from the most to the least
    /// recently used; the last one is evicted next.
    pub fn key_order(&self) -> impl Iterator<Item = &K> {
        self.list.iter().map(|entry| &entry.key)
    }

    /// Removes every expired entry and returns how many were removed.
    pub fn remove_expired(&mut self) -> usize {
        let now = self.clock.now();
        let mut removed = 0;
        // Walking down means that the entry a removal moves into the hole
        // (the last one) has already been looked at.
        for index in (0..self.list.len()).rev() {
            if self.lifespan.is_expired(self.list.entry(index).stamp, now) {
                self.list.remove(index);
                removed += 1;
            }
        }
        removed
    }

    /// Resets the hit and miss counts to zero.
    pub fn reset_metrics(&mut self) {
        self.hits = 0;
        self.misses = 0;
    }

    /// The index of the live entry for `key`, promoted and, when the store
    /// refreshes on hits, restamped.
    fn live_index(&mut self, key: &K, now: Instant) -> Option<usize> {
        let index = self.list.find(key)?;
        let entry = self.list.entry_mut(index);
        if self.lifespan.is_expired(entry.stamp, now) {
            return None;
        }
        if self.lifespan.refresh {
            entry.stamp = now;
        }
        self.list.promote(index);
        Some(index)
    }
}

impl<K: Hash + Eq, V> Memoed<K, V> for TimedSizedCache<K, V> {
    fn cache_get(&mut self, key: &K) -> Option<&V> {
        let now = self.clock.now();
        match self.live_index(key, now) {
            Some(index) => {
                self.hits += 1;
                Some(&self.list.entry(index).value)
            }
            None => {
                self.misses += 1;
                None
            }
        }
    }

    fn cache_set(&mut self, key: K, value: V) -> Option<V> {
        let now = self.clock.now();
        match self.list.lookup_for_insert(&key) {
            Slot::Occupied(index) => {
                self.list.promote(index);
                let entry = self.list.entry_mut(index);
                let was_live = !self.lifespan.is_expired(entry.stamp, now);
                entry.stamp = now;
                let old = std::mem::replace(&mut entry.value, value);
                was_live.then_some(old)
            }
            Slot::Vacant(_) if self.capacity == 0 => None,
            Slot::Vacant(hash) if self.list.len() < self.capacity => {
                self.list.push_front(hash, key, value, now);
                None
            }
            Slot::Vacant(hash) => {
                let _evicted = self.list.replace_back(hash, key, value, now);
                None
            }
        }
    }

    fn cache_remove(&mut self, key: &K) -> Option<V> {
        let now = self.clock.now();
        let index = self.list.find(key)?;
        let (_, value, stamp) = self.list.remove(index);
        (!self.lifespan.is_expired(stamp, now)).then_some(value)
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

    fn cache_lifespan(&self) -> Option<u64> {
        Some(self.lifespan.seconds())
    }
}

impl<K: Hash + Eq, V: Clone> CloneMemoed<K, V> for TimedSizedCache<K, V> {
    fn cache_get_expired(&mut self, key: &K) -> (Option<V>, bool) {
        let now = self.clock.now();
        if let Some(index) = self.live_index(key, now) {
            self.hits += 1;
            return (Some(self.list.entry(index).value.clone()), false);
        }
        self.misses += 1;
        match self.list.find(key) {
            Some(index) => (Some(self.list.entry(index).value.clone()), true),
            None => (None, false),
        }
    }
}
