//! `StampedTable`: the implementation behind `TimedCache`.
//!
//! A store without a bound never evicts, so it needs no order of its
//! entries: each one sits in a `hashbrown::HashTable` bucket of its own with
//! its key, value and stamp, and a hit reads one bucket, as with
//! `UnboundCache`. Only `remove_expired` would profit from a stamp order,
//! and it is a sweep the user calls now and then, so it visits every bucket.

use std::hash::{BuildHasher, Hash};

use hashbrown::hash_table::Entry;
use hashbrown::{DefaultHashBuilder, HashTable};

use crate::stores::lifespan::{Expiry, Lifespan};

/// Entries with a `Lifespan` and no bound. Owned by one `TimedCache`.
///
/// Laid out in the order a hit reads the fields, so that under a contended
/// lock a hit touches as few cache lines as it can beside the lock's own.
#[derive(Clone)]
#[repr(C)]
pub(crate) struct StampedTable<K, V> {
    hits: u64,
    pub(crate) expiry: Lifespan,
    hasher: DefaultHashBuilder,
    table: HashTable<(K, V, u64)>,
    misses: u64,
}

impl<K: Hash + Eq, V> StampedTable<K, V> {
    pub(crate) fn new(expiry: Lifespan) -> Self {
        StampedTable {
            hits: 0,
            expiry,
            hasher: DefaultHashBuilder::default(),
            table: HashTable::new(),
            misses: 0,
        }
    }

    #[inline(always)]
    fn hash(&self, key: &K) -> u64 {
        self.hasher.hash_one(key)
    }

    pub(crate) fn reset_metrics(&mut self) {
        self.hits = 0;
        self.misses = 0;
    }

    /// Removes every expired entry and returns how many were removed.
    pub(crate) fn remove_expired(&mut self) -> usize {
        let now = self.expiry.now();
        let before = self.table.len();
        let expiry = &self.expiry;
        self.table
            .retain(|(_, _, stamp)| expiry.is_live(*stamp, now));
        before - self.table.len()
    }

    /// The live value for `key`, restamped when hits refresh; counts the hit
    /// or the miss.
    #[inline(always)]
    pub(crate) fn get(&mut self, key: &K) -> Option<&V> {
        // The time is read first: the call then has little to keep live
        // across it, and its latency overlaps the table probe.
        let now = self.expiry.now();
        let hash = self.hash(key);
        let expiry = &self.expiry;
        let found = self
            .table
            .find_mut(hash, |(k, _, _)| k == key)
            .filter(|(_, _, stamp)| expiry.is_live(*stamp, now));
        match found {
            Some((_, value, stamp)) => {
                if expiry.refreshes() {
                    *stamp = now;
                }
                self.hits += 1;
                Some(value)
            }
            None => {
                self.misses += 1;
                None
            }
        }
    }

    pub(crate) fn set(&mut self, key: K, value: V) -> Option<V> {
        let now = self.expiry.now();
        let hash = self.hash(&key);
        let hasher = &self.hasher;
        match self
            .table
            .entry(hash, |(k, _, _)| *k == key, |(k, _, _)| hasher.hash_one(k))
        {
            Entry::Occupied(mut slot) => {
                let (_, old_value, stamp) = slot.get_mut();
                let was_live = self.expiry.is_live(*stamp, now);
                *stamp = now;
                let old = std::mem::replace(old_value, value);
                was_live.then_some(old)
            }
            Entry::Vacant(slot) => {
                slot.insert((key, value, now));
                None
            }
        }
    }

    pub(crate) fn remove(&mut self, key: &K) -> Option<V> {
        let now = self.expiry.now();
        let hash = self.hash(key);
        let (_, value, stamp) = self
            .table
            .find_entry(hash, |(k, _, _)| k == key)
            .ok()?
            .remove()
            .0;
        self.expiry.is_live(stamp, now).then_some(value)
    }

    pub(crate) fn clear(&mut self) {
        self.table.clear();
    }

    pub(crate) fn len(&self) -> usize {
        self.table.len()
    }

    pub(crate) fn hits(&self) -> u64 {
        self.hits
    }

    pub(crate) fn misses(&self) -> u64 {
        self.misses
    }

    pub(crate) fn capacity(&self) -> Option<usize> {
        None
    }

    pub(crate) fn lifespan(&self) -> Option<u64> {
        self.expiry.seconds()
    }

    /// A copy of the value under `key` and whether it has expired; a live
    /// value counts (and refreshes) like a hit of `get`.
    pub(crate) fn get_expired(&mut self, key: &K) -> (Option<V>, bool)
    where
        V: Clone,
    {
        if let Some(value) = self.get(key) {
            return (Some(value.clone()), false);
        }
        let hash = self.hash(key);
        match self.table.find(hash, |(k, _, _)| k == key) {
            Some((_, value, _)) => (Some(value.clone()), true),
            None => (None, false),
        }
    }
}
