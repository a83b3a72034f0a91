//! `TimedCache`: a store whose entries expire after a fixed lifespan.

use std::hash::Hash;
use std::time::Instant;

use crate::clock::Clock;
use crate::stores::lifespan::Lifespan;
use crate::stores::slab_list::{SlabList, Slot};
use crate::{CloneMemoed, Memoed};

/// A store whose entries expire a fixed number of seconds after they were
/// stored, or, with refresh on, after they were last read.
///
/// An entry is live while fewer than `lifespan` whole seconds have passed
/// since its stamp; a lifespan of zero keeps nothing live. Expired entries
/// act as absent for `cache_get`, `cache_set` and `cache_remove`, but they
/// stay in the store (and in `cache_size`) until they are overwritten or
/// removed, so that [`CloneMemoed::cache_get_expired`] can still offer them as
/// a fallback; [`remove_expired`](Self::remove_expired) drops them.
///
/// The store has no size limit.
///
/// ```
/// use memoed::{Memoed, TimedCache};
///
/// let mut session = TimedCache::with_lifespan_and_refresh(60, true);
/// session.cache_set("token", 7);
/// assert_eq!(session.cache_get(&"token"), Some(&7)); // also restarts its minute
/// assert_eq!(session.cache_lifespan(), Some(60));
/// assert_eq!(session.cache_capacity(), None);
///
/// let mut never = TimedCache::with_lifespan(0);
/// never.cache_set("token", 7);
/// assert_eq!(never.cache_get(&"token"), None);
/// ```
#[derive(Clone)]
pub struct TimedCache<K, V> {
    // Kept in stamp order: the front has the newest stamp, so expired
    // entries gather at the back.
    list: SlabList<K, V, Instant>,
    lifespan: Lifespan,
    clock: Clock,
    hits: u64,
    misses: u64,
}

impl<K: Hash + Eq, V> TimedCache<K, V> {
    /// An empty store whose entries live `seconds` after being stored.
    pub fn with_lifespan(seconds: u64) -> Self {
        Self::with_lifespan_and_refresh(seconds, false)
    }

    /// An empty store whose entries live `seconds`; with `refresh` true a
    /// hit starts the entry's lifespan again.
    pub fn with_lifespan_and_refresh(seconds: u64, refresh: bool) -> Self {
        TimedCache {
            list: SlabList::with_capacity(0),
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

    /// Removes every expired entry and returns how many were removed.
    pub fn remove_expired(&mut self) -> usize {
        let now = self.clock.now();
        let mut removed = 0;
        while let Some(index) = self.list.back() {
            if !self.lifespan.is_expired(self.list.entry(index).stamp, now) {
                break;
            }
            self.list.remove(index);
            removed += 1;
        }
        removed
    }

    /// Resets the hit and miss counts to zero.
    pub fn reset_metrics(&mut self) {
        self.hits = 0;
        self.misses = 0;
    }

    /// The index of the live entry for `key`, counting the hit or miss and
    /// refreshing the entry when the store refreshes on hits.
    fn live_index(&mut self, key: &K, now: Instant) -> Option<usize> {
        let index = self.list.find(key)?;
        if self.lifespan.is_expired(self.list.entry(index).stamp, now) {
            return None;
        }
        if self.lifespan.refresh {
            self.list.entry_mut(index).stamp = now;
            self.list.promote(index);
        }
        Some(index)
    }
}

impl<K: Hash + Eq, V> Memoed<K, V> for TimedCache<K, V> {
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
            Slot::Vacant(hash) => {
                self.list.push_front(hash, key, value, now);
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

    fn cache_lifespan(&self) -> Option<u64> {
        Some(self.lifespan.seconds())
    }
}

impl<K: Hash + Eq, V: Clone> CloneMemoed<K, V> for TimedCache<K, V> {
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
