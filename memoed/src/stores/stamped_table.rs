//! `StampedTable`: the implementation behind `TimedCache`.
//!
//! A store without a bound never evicts, so its entries need no links: each
//! one sits in a `hashbrown::HashTable` bucket of its own with its key, value
//! and stamp, and a hit reads one bucket, as with `UnboundCache`.
//!
//! What has expired is still forgotten in time, without a sweep: beside the
//! table a `StampQueue` holds each entry's hash, in chunks of `CHUNK` in
//! stamp order. Whenever an insertion of a new key fills a chunk, the table
//! takes out up to `FORGET_PER_CHUNK` records from chunks that have come
//! due, two lifespans after they were filled. A record leads through its
//! hash to an entry; the entry is removed if its own stamp is that old too,
//! and else (a hit with refresh, or a store of the key, restamped it since)
//! queued again. A chunk of insertions adds `CHUNK` records and may take out
//! twice as many, so the records due never pile up, and the store holds the
//! keys stored within the last two lifespans and a chunk or two more. An
//! entry restamped after its record was queued can take up to two lifespans
//! more to be found.

use std::hash::{BuildHasher, Hash};

use hashbrown::hash_table::Entry;
use hashbrown::{DefaultHashBuilder, HashTable};

use crate::figures::{Figures, Load};
use crate::stores::lifespan::{Expiry, Lifespan};
use crate::stores::stamp_queue::StampQueue;
pub(crate) use crate::stores::stamp_queue::CHUNK;
use crate::stores::{Cause, Tally};

/// How many due records a filled chunk lets the table take out at most:
/// twice what it adds, so that a backlog shrinks, and few enough that no
/// insertion pauses for long.
const FORGET_PER_CHUNK: usize = 2 * CHUNK;

/// Records that lead nowhere (their entries were removed by the user) are
/// dropped in one pass once they outnumber the entries by this much.
const STALE_RECORDS_SLACK: usize = 1024;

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
    /// Every entry's hash, about in stamp order, and records left by
    /// removals.
    queue: StampQueue,
    tally: Tally,
}

impl<K: Hash + Eq, V> StampedTable<K, V> {
    pub(crate) fn new(expiry: Lifespan) -> Self {
        StampedTable {
            queue: StampQueue::new(expiry.forget_after()),
            hits: 0,
            expiry,
            hasher: DefaultHashBuilder::default(),
            table: HashTable::new(),
            misses: 0,
            tally: Tally::default(),
        }
    }

    #[inline(always)]
    fn hash(&self, key: &K) -> u64 {
        self.hasher.hash_one(key)
    }

    /// Changes the lifespan, for the entries already stored too.
    pub(crate) fn set_lifespan(&mut self, seconds: u64) {
        self.expiry.set_seconds(seconds);
        self.queue.set_wait(self.expiry.forget_after());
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

    /// Removes every expired entry and returns how many were removed.
    pub(crate) fn remove_expired(&mut self) -> usize {
        let now = self.expiry.now();
        let before = self.table.len();
        let expiry = &self.expiry;
        self.table
            .retain(|(_, _, stamp)| expiry.is_live(*stamp, now));
        self.requeue_all();
        let removed = before - self.table.len();
        self.tally.evicted(Cause::Expiry, removed as u64);
        removed
    }

    /// Queues every entry afresh, dropping records that lead nowhere.
    fn requeue_all(&mut self) {
        let hasher = &self.hasher;
        let records = self
            .table
            .iter()
            .map(|(key, _, stamp)| (hasher.hash_one(key), *stamp))
            .collect();
        self.queue.rebuild(records);
    }

    /// Queues every entry afresh if the records outnumber the entries by
    /// far, which only removals by the user can make them do. The pass is
    /// paid for by the removals that left the records.
    fn drop_stale_records(&mut self) {
        if self.queue.len() > 2 * self.table.len() + STALE_RECORDS_SLACK {
            self.requeue_all();
        }
    }

    /// Closes the chunk that an insertion at `now` filled, then takes out up
    /// to `FORGET_PER_CHUNK` records that are due and forgets or queues
    /// again what they lead to.
    #[inline(never)]
    fn chunk_filled(&mut self, now: u64) {
        self.queue.close(now);
        self.drop_stale_records();
        for _ in 0..FORGET_PER_CHUNK {
            match self.queue.pop_due(now) {
                Some(hash) => self.forget_or_requeue(hash, now),
                None => break,
            }
        }
    }

    /// Removes the entry whose key hashes to `hash` if it is old enough to
    /// be forgotten, else queues it again under its current stamp.
    ///
    /// Two stored keys with the same 64-bit hash share their records: the
    /// one the table finds second is looked at only once the other has gone,
    /// so it may be kept as long as that one. Such a pair is too rare to pay
    /// for telling them apart.
    fn forget_or_requeue(&mut self, hash: u64, now: u64) {
        let hasher = &self.hasher;
        let Ok(entry) = self
            .table
            .find_entry(hash, |(key, _, _)| hasher.hash_one(key) == hash)
        else {
            // Removed since it was queued.
            return;
        };
        let stamp = entry.get().2;
        if !self.expiry.is_forgotten(stamp, now) {
            if self.queue.push(hash) {
                self.queue.close(now);
            }
            return;
        }
        entry.remove();
        self.tally.evicted(Cause::Expiry, 1);
        // A table that has shed most of its entries gives the room back. It
        // has to lose most of them again before the next time, so the
        // removals pay for the rehash.
        let len = self.table.len();
        if len < self.table.capacity() / 8 {
            let hasher = &self.hasher;
            self.table
                .shrink_to(2 * len, |(key, _, _)| hasher.hash_one(key));
        }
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
                let cause = if was_live {
                    Cause::Replaced
                } else {
                    Cause::Expiry
                };
                self.tally.evicted(cause, 1);
                was_live.then_some(old)
            }
            Entry::Vacant(slot) => {
                slot.insert((key, value, now));
                if self.queue.push(hash) {
                    self.chunk_filled(now);
                }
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
        self.tally.evicted(Cause::Removed, 1);
        self.expiry.is_live(stamp, now).then_some(value)
    }

    pub(crate) fn clear(&mut self) {
        self.tally.evicted(Cause::Removed, self.table.len() as u64);
        self.table.clear();
        self.queue.clear();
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

#[cfg(test)]
mod tests {
    use super::*;
    use crate::clock::ManualClock;

    /// A key removed and stored again leaves a record behind each time, and
    /// while the key stays live each such record would be queued again for
    /// ever: they must be dropped once they outnumber the entries.
    #[test]
    fn records_left_by_removals_do_not_pile_up() {
        let clock = ManualClock::new();
        let mut expiry = Lifespan::new(1, true);
        expiry.clock = clock.clock();
        let mut table = StampedTable::new(expiry);
        for round in 0..20_000u32 {
            table.remove(&0);
            table.set(0, round);
            table.set(round + 1, round);
            assert_eq!(table.get(&0), Some(&round));
            clock.advance_millis(1);
            assert!(
                table.queue.len() <= 2 * table.len() + STALE_RECORDS_SLACK + 4 * CHUNK,
                "{} records for {} entries in round {round}",
                table.queue.len(),
                table.len()
            );
        }
        assert_eq!(table.get(&0), Some(&19_999));
    }
}
