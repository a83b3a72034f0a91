//! `LinkedStore`: the implementation behind `SizedCache` and
//! `TimedSizedCache`, and the macros by which the public stores delegate to
//! their cores.
//!
//! A linked store keeps its entries in a `SlabList`, optionally bounded by a
//! capacity and with an expiry rule (`Forever` or a `Lifespan`). The public
//! stores are thin wrappers that pick the capacity, the rule and the number
//! of list orders, and delegate their trait methods here.
//!
//! The list orders:
//! - order 0 of a bounded store is use order: every live hit and every store
//!   promotes, so its back entry is the least recently used;
//! - the last order of a store that expires is stamp order: only what
//!   restamps an entry (a store, or a hit when hits refresh) promotes it, so
//!   the oldest stamp is at the back and the expired entries gather there.
//!
//! So `SizedCache` has one order (use) and `TimedSizedCache` two (use, then
//! stamp). A full store evicts the back of
//! the stamp order when that entry has expired, else the back of the use
//! order: an expired value is worth less than any live one.
//!
//! A store that expires also forgets, without waiting to be full: whenever
//! an insertion of a new key finds the length at a multiple of
//! `FORGET_EVERY`, it first removes up to twice that many entries from the
//! back of the stamp order that have been expired for as long again as they
//! lived. Until then an expired entry is kept as a fallback. A full store
//! has no need to: it evicts expired entries first.

use std::hash::Hash;

use crate::figures::{Figures, Load};
use crate::stores::lifespan::{Expiry, Lifespan};
use crate::stores::slab_list::{Entry, SlabList, Slot, MAX_ENTRIES};
use crate::stores::{Cause, Tally};

/// The order a bounded store evicts from when nothing has expired.
const USE_ORDER: usize = 0;

/// How many insertions of new keys into a store that is not full make one
/// look for entries to forget; it forgets at most twice as many, so that a
/// backlog shrinks, and few enough that no insertion pauses for long.
const FORGET_EVERY: usize = 64;

/// A store over a slab list with an expiry rule and `N` list orders, bounded
/// by a capacity when `BOUNDED` (known when the code is compiled, so that an
/// unbounded store's hits do not even test for it). Owned by one public
/// store.
///
/// The fields are laid out in the order a hit reads them, so that under a
/// contended lock a hit touches as few cache lines as it can beside the
/// lock's own.
#[derive(Clone)]
#[repr(C)]
pub(crate) struct LinkedStore<K, V, E: Expiry, const N: usize, const BOUNDED: bool> {
    hits: u64,
    pub(crate) expiry: E,
    list: SlabList<K, V, E::Stamp, N>,
    misses: u64,
    capacity: Option<usize>,
    tally: Tally,
}

impl<K: Hash + Eq, V, E: Expiry, const N: usize, const BOUNDED: bool>
    LinkedStore<K, V, E, N, BOUNDED>
{
    /// The order kept by stamp, for stores whose entries expire.
    const STAMP_ORDER: usize = N - 1;

    /// An empty store of at most `capacity` entries (`None`: no limit).
    pub(crate) fn new(capacity: Option<usize>, expiry: E) -> Self {
        assert_eq!(capacity.is_some(), BOUNDED, "a capacity is a bound");
        // A bounded store that expires needs both orders; the others one.
        let orders = 1 + usize::from(BOUNDED && E::EXPIRES);
        assert_eq!(N, orders, "a linked store with the wrong number of orders");
        // A larger bound could never be reached without the list running
        // out of positions; at this one the store evicts instead.
        let capacity = capacity.map(|capacity| capacity.min(MAX_ENTRIES));
        LinkedStore {
            list: SlabList::with_capacity(capacity.unwrap_or(0)),
            capacity,
            expiry,
            hits: 0,
            misses: 0,
            tally: Tally::default(),
        }
    }

    /// The stored keys from the front of order 0 to its back.
    pub(crate) fn keys(&self) -> impl Iterator<Item = &K> {
        self.list.iter(0).map(|entry| &entry.key)
    }

    /// The stored values in the order of `keys`.
    pub(crate) fn values(&self) -> impl Iterator<Item = &V> {
        self.list.iter(0).map(|entry| &entry.value)
    }

    pub(crate) fn reset_metrics(&mut self) {
        self.tally.reset(self.hits);
        self.hits = 0;
        self.misses = 0;
    }

    pub(crate) fn figures(&self) -> Figures {
        self.tally.figures(self.hits, self.misses, 0)
    }

    pub(crate) fn record_load(&mut self, load: Load) {
        self.tally.record_load(&load, self.hits, self.misses);
    }

    /// The back of the stamp order, if it has expired at `now`.
    fn oldest_expired(&self, now: E::Stamp) -> Option<usize> {
        if !E::EXPIRES {
            return None;
        }
        let index = self.list.back(Self::STAMP_ORDER)?;
        (!self.expiry.is_live(self.list.entry(index).stamp, now)).then_some(index)
    }

    /// Removes up to `2 * FORGET_EVERY` entries old enough to be forgotten
    /// at `now`, oldest first.
    #[inline(never)]
    fn forget_some(&mut self, now: E::Stamp) {
        for _ in 0..2 * FORGET_EVERY {
            match self.list.back(Self::STAMP_ORDER) {
                Some(index) if self.expiry.is_forgotten(self.list.entry(index).stamp, now) => {
                    self.list.remove(index);
                    self.tally.evicted(Cause::Expiry, 1);
                }
                _ => return,
            }
        }
    }

    /// Removes every expired entry and returns how many were removed.
    pub(crate) fn remove_expired(&mut self) -> usize {
        let now = self.expiry.now();
        let mut removed = 0;
        // Stamp order: everything in front of the first live entry from the
        // back is live too.
        while let Some(index) = self.oldest_expired(now) {
            self.list.remove(index);
            removed += 1;
        }
        self.tally.evicted(Cause::Expiry, removed as u64);
        removed
    }

    /// Restamps the entry at `index` and moves it to the front of the stamp
    /// order.
    #[inline(always)]
    fn restamp(&mut self, index: usize, now: E::Stamp) {
        self.list.entry_mut(index).stamp = now;
        self.list.promote(Self::STAMP_ORDER, index);
    }

    /// The live entry for `key`, restamped when hits refresh and promoted in
    /// use order when the store is bounded; counts the hit or the miss.
    #[inline(always)]
    fn live_entry(&mut self, key: &K) -> Option<&Entry<K, V, E::Stamp>> {
        // The time is read first: the call then has little to keep live
        // across it, and its latency overlaps the table probe.
        let now = self.expiry.now();
        let found = self
            .list
            .find(key)
            .filter(|&index| self.expiry.is_live(self.list.entry(index).stamp, now));
        let Some(index) = found else {
            self.misses += 1;
            self.tally.miss(self.hits);
            return None;
        };
        self.hits += 1;
        self.tally.hit(self.hits);
        let refresh = self.expiry.refreshes();
        if !(BOUNDED || refresh) {
            return Some(self.list.entry(index));
        }
        let entry = self.list.promote_where(index, |order| {
            (BOUNDED && order == USE_ORDER) || (refresh && order == Self::STAMP_ORDER)
        });
        if refresh {
            entry.stamp = now;
        }
        Some(entry)
    }

    #[inline(always)]
    pub(crate) fn get(&mut self, key: &K) -> Option<&V> {
        self.live_entry(key).map(|entry| &entry.value)
    }

    pub(crate) fn set(&mut self, key: K, value: V) -> Option<V> {
        let now = self.expiry.now();
        match self.list.lookup_for_insert(&key) {
            Slot::Occupied(index) => {
                if BOUNDED {
                    self.list.promote(USE_ORDER, index);
                }
                let was_live = self.expiry.is_live(self.list.entry(index).stamp, now);
                if E::EXPIRES {
                    self.restamp(index, now);
                }
                let old = std::mem::replace(&mut self.list.entry_mut(index).value, value);
                let cause = if was_live {
                    Cause::Replaced
                } else {
                    Cause::Expiry
                };
                self.tally.evicted(cause, 1);
                was_live.then_some(old)
            }
            Slot::Vacant(hash) => match self.capacity {
                // A store of capacity zero keeps nothing.
                Some(0) => {
                    self.tally.evicted(Cause::Size, 1);
                    None
                }
                Some(capacity) if self.list.len() >= capacity => {
                    // Full: an expired entry gives up its slot, else the
                    // least recently used one.
                    let (victim, cause) = match self.oldest_expired(now) {
                        Some(index) => (index, Cause::Expiry),
                        None => {
                            let index =
                                self.list.back(USE_ORDER).expect("a full store has entries");
                            (index, Cause::Size)
                        }
                    };
                    self.tally.evicted(cause, 1);
                    let _evicted = self.list.replace(victim, hash, key, value, now);
                    None
                }
                _ => {
                    // Forgetting moves entries in the list, which only the
                    // hash outlives.
                    if E::EXPIRES && self.list.len() % FORGET_EVERY == 0 {
                        self.forget_some(now);
                    }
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
        self.tally.evicted(Cause::Removed, 1);
        self.expiry.is_live(stamp, now).then_some(value)
    }

    pub(crate) fn clear(&mut self) {
        self.tally.evicted(Cause::Removed, self.list.len() as u64);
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
        if let Some(entry) = self.live_entry(key) {
            return (Some(entry.value.clone()), false);
        }
        if !E::EXPIRES {
            return (None, false);
        }
        match self.list.find(key) {
            Some(index) => (Some(self.list.entry(index).value.clone()), true),
            None => (None, false),
        }
    }
}

impl<K: Hash + Eq, V, const N: usize, const BOUNDED: bool> LinkedStore<K, V, Lifespan, N, BOUNDED> {
    /// Changes the lifespan, for the entries already stored too.
    pub(crate) fn set_lifespan(&mut self, seconds: u64) {
        self.expiry.set_seconds(seconds);
    }
}

/// Implements `Memoed` and `CloneMemoed` for a public store whose field
/// `core` (a `LinkedStore` or a `StampedTable`) does the work.
macro_rules! delegate_to_core {
    ($store:ident) => {
        impl<K: ::std::hash::Hash + Eq, V> $crate::memoed_traits::Memoed<K, V> for $store<K, V> {
            #[inline(always)]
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

            fn cache_figures(&self) -> $crate::figures::Figures {
                self.core.figures()
            }

            fn cache_record_load(&mut self, load: $crate::figures::Load) {
                self.core.record_load(load)
            }
        }

        impl<K: ::std::hash::Hash + Eq, V: Clone> $crate::memoed_traits::CloneMemoed<K, V>
            for $store<K, V>
        {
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
                self.core.set_lifespan(seconds);
            }

            /// Removes every expired entry and returns how many were removed.
            pub fn remove_expired(&mut self) -> usize {
                self.core.remove_expired()
            }

            /// Resets the hit and miss counts and the other figures to zero.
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

pub(crate) use delegate_to_core;
pub(crate) use lifespan_controls;
