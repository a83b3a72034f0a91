//! `LinkedStore`: the one implementation behind `SizedCache`, `TimedCache` and
//! `TimedSizedCache`.
//!
//! A linked store keeps its entries in a `SlabList`, optionally bounded by a
//! capacity (a full store evicts its back entry) and with an expiry rule
//! (`Forever` or a `Lifespan`). The public stores are thin wrappers that pick
//! the capacity and the rule and delegate their trait methods here.
//!
//! The list order depends on the capacity:
//! - bounded stores keep use order: every live hit and every store promotes,
//!   so the back entry is the least recently used and is evicted first;
//! - unbounded stores keep stamp order: only what restamps an entry (a store,
//!   or a hit when hits refresh) promotes it, so expired entries gather at the
//!   back and `remove_expired` stops at the first live one.

use std::hash::Hash;

use crate::stores::lifespan::Expiry;
use crate::stores::slab_list::{SlabList, Slot};

/// A store over a slab list with an optional capacity and an expiry rule.
/// Owned by one public store.
#[derive(Clone)]
pub(crate) struct LinkedStore<K, V, E: Expiry> {
    list: SlabList<K, V, E::Stamp>,
    capacity: Option<usize>,
    pub(crate) expiry: E,
    hits: u64,
    misses: u64,
}

impl<K: Hash + Eq, V, E: Expiry> LinkedStore<K, V, E> {
    /// An empty store of at most `capacity` entries (`None`: no limit).
    pub(crate) fn new(capacity: Option<usize>, expiry: E) -> Self {
        LinkedStore {
            list: SlabList::with_capacity(capacity.unwrap_or(0)),
            capacity,
            expiry,
            hits: 0,
            misses: 0,
        }
    }

    /// The stored keys from the front of the list to the back.
    pub(crate) fn keys(&self) -> impl Iterator<Item = &K> {
        self.list.iter().map(|entry| &entry.key)
    }

    /// The stored values in the order of `keys`.
    pub(crate) fn values(&self) -> impl Iterator<Item = &V> {
        self.list.iter().map(|entry| &entry.value)
    }

    pub(crate) fn reset_metrics(&mut self) {
        self.hits = 0;
        self.misses = 0;
    }

    /// Removes every expired entry and returns how many were removed.
    pub(crate) fn remove_expired(&mut self) -> usize {
        if !E::EXPIRES {
            return 0;
        }
        let now = self.expiry.now();
        let mut removed = 0;
        if self.capacity.is_none() {
            // Stamp order: everything in front of the first live entry from
            // the back is live too.
            while let Some(index) = self.list.back() {
                if self.expiry.is_live(self.list.entry(index).stamp, now) {
                    break;
                }
                self.list.remove(index);
                removed += 1;
            }
        } else {
            // Use order says nothing about stamps: look at every entry.
            // Walking down means that the entry a removal moves into the
            // hole (the last one) has already been looked at.
            for index in (0..self.list.len()).rev() {
                if !self.expiry.is_live(self.list.entry(index).stamp, now) {
                    self.list.remove(index);
                    removed += 1;
                }
            }
        }
        removed
    }

    /// The index of the live entry for `key`, restamped when hits refresh
    /// and promoted when that keeps the list order.
    #[inline]
    fn live_index(&mut self, key: &K, now: E::Stamp) -> Option<usize> {
        let index = self.list.find(key)?;
        if !self.expiry.is_live(self.list.entry(index).stamp, now) {
            return None;
        }
        let refresh = self.expiry.refreshes();
        if refresh {
            self.list.entry_mut(index).stamp = now;
        }
        if refresh || self.capacity.is_some() {
            self.list.promote(index);
        }
        Some(index)
    }

    #[inline]
    pub(crate) fn get(&mut self, key: &K) -> Option<&V> {
        let now = self.expiry.now();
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

    pub(crate) fn set(&mut self, key: K, value: V) -> Option<V> {
        let now = self.expiry.now();
        match self.list.lookup_for_insert(&key) {
            Slot::Occupied(index) => {
                self.list.promote(index);
                let entry = self.list.entry_mut(index);
                let was_live = self.expiry.is_live(entry.stamp, now);
                entry.stamp = now;
                let old = std::mem::replace(&mut entry.value, value);
                was_live.then_some(old)
            }
            Slot::Vacant(hash) => match self.capacity {
                // A store of capacity zero keeps nothing.
                Some(0) => None,
                Some(capacity) if self.list.len() >= capacity => {
                    // Full: the back entry gives up its slot.
                    let _evicted = self.list.replace_back(hash, key, value, now);
                    None
                }
                _ => {
                    self.list.push_front(hash, key, value, now);
                    None
                }
            },
        }
    }

    pub(crate) fn remove(&mut self, key: &K) -> Option<V> {
        let now = self.expiry.now();
        let index = self.list.find(key)?;
        let (_, value, stamp) = self.list.remove(index);
        self.expiry.is_live(stamp, now).then_some(value)
    }

    pub(crate) fn clear(&mut self) {
        self.list.clear();
    }

    pub(crate) fn len(&self) -> usize {
        self.list.len()
    }

    pub(crate) fn hits(&self) -> u64 {
        self.hits
    }

    pub(crate) fn misses(&self) -> u64 {
        self.misses
    }

    pub(crate) fn capacity(&self) -> Option<usize> {
        self.capacity
    }

    pub(crate) fn lifespan(&self) -> Option<u64> {
        self.expiry.seconds()
    }

    /// A copy of the value under `key` and whether it has expired; a live
    /// value counts (and refreshes and promotes) like a hit of `get`.
    pub(crate) fn get_expired(&mut self, key: &K) -> (Option<V>, bool)
    where
        V: Clone,
    {
        let now = self.expiry.now();
        if let Some(index) = self.live_index(key, now) {
            self.hits += 1;
            return (Some(self.list.entry(index).value.clone()), false);
        }
        self.misses += 1;
        if !E::EXPIRES {
            return (None, false);
        }
        match self.list.find(key) {
            Some(index) => (Some(self.list.entry(index).value.clone()), true),
            None => (None, false),
        }
    }
}

/// Implements `Memoed` and `CloneMemoed` for a public store whose
/// `LinkedStore` is its field `core`.
macro_rules! delegate_to_linked_store {
    ($store:ident) => {
        impl<K: ::std::hash::Hash + Eq, V> $crate::Memoed<K, V> for $store<K, V> {
            #[inline]
            fn cache_get(&mut self, key: &K) -> Option<&V> {
                self.core.get(key)
            }

            #[inline]
            fn cache_set(&mut self, key: K, value: V) -> Option<V> {
                self.core.set(key, value)
            }

            fn cache_remove(&mut self, key: &K) -> Option<V> {
                self.core.remove(key)
            }

            fn cache_clear(&mut self) {
                self.core.clear()
            }

            fn cache_size(&self) -> usize {
                self.core.len()
            }

            fn cache_hits(&self) -> Option<u64> {
                Some(self.core.hits())
            }

            fn cache_misses(&self) -> Option<u64> {
                Some(self.core.misses())
            }

            fn cache_capacity(&self) -> Option<usize> {
                self.core.capacity()
            }

            fn cache_lifespan(&self) -> Option<u64> {
                self.core.lifespan()
            }
        }

        impl<K: ::std::hash::Hash + Eq, V: Clone> $crate::CloneMemoed<K, V> for $store<K, V> {
            fn cache_get_expired(&mut self, key: &K) -> (Option<V>, bool) {
                self.core.get_expired(key)
            }
        }
    };
}

/// The inherent methods that a public store whose `core` has a `Lifespan`
/// offers for managing it.
macro_rules! lifespan_controls {
    ($store:ident) => {
        impl<K: ::std::hash::Hash + Eq, V> $store<K, V> {
            /// Whether a hit starts the entry's lifespan again.
            pub fn refresh(&self) -> bool {
                self.core.expiry.refresh
            }

            /// Sets whether a hit starts the entry's lifespan again.
            pub fn set_refresh(&mut self, refresh: bool) {
                self.core.expiry.refresh = refresh;
            }

            /// Changes the lifespan; it applies to the entries already stored
            /// too.
            pub fn set_lifespan(&mut self, seconds: u64) {
                self.core.expiry.set_seconds(seconds);
            }

            /// Removes every expired entry and returns how many were removed.
            pub fn remove_expired(&mut self) -> usize {
                self.core.remove_expired()
            }

            /// Resets the hit and miss counts to zero.
            pub fn reset_metrics(&mut self) {
                self.core.reset_metrics();
            }

            #[cfg(test)]
            pub(crate) fn with_clock(mut self, clock: $crate::clock::Clock) -> Self {
                self.core.expiry.clock = clock;
                self
            }
        }
    };
}

pub(crate) use delegate_to_linked_store;
pub(crate) use lifespan_controls;
