//! `ClockCache`: a store bounded in size whose hits only mark their entry,
//! evicting by the clock (second chance) rule.

use std::hash::{BuildHasher, Hash};
use std::sync::atomic::{AtomicBool, Ordering};

use hashbrown::{DefaultHashBuilder, HashTable};

use crate::figures::{Figures, Load};
use crate::memoed_traits::{CloneMemoed, Memoed};
use crate::sharded::Budget;
use crate::stores::slab_list::{MAX_ENTRIES, MAX_PREALLOCATION};
use crate::stores::{Cause, Tally};

/// A store of at most `capacity` entries that approximates least recently
/// used eviction at a fraction of its cost: a hit only marks its entry, where
/// [`SizedCache`](crate::SizedCache) moves it to the front of a list. When
/// the store is full, a hand walks the entries in a circle, clearing marks,
/// and the first unmarked entry makes way: an entry used since the hand last
/// passed it stays.
///
/// Under many threads a hit then writes nothing but its entry's mark (once
/// after each pass of the hand) and the hit count, which is why
/// `#[memoed(size = N, shards = M)]` keeps its parts in these.
///
/// ```
/// use memoed::{ClockCache, Memoed};
///
/// let mut store = ClockCache::with_size(2);
/// store.cache_set("a", 1);
/// store.cache_set("b", 2);
/// store.cache_get(&"a"); // marks "a"
/// store.cache_set("c", 3); // passes "a", clearing its mark, and evicts "b"
/// assert_eq!(store.cache_get(&"b"), None);
/// assert_eq!(store.cache_get(&"a"), Some(&1));
/// assert_eq!((store.cache_size(), store.cache_capacity()), (2, Some(2)));
/// ```
#[derive(Clone)]
#[repr(C)]
pub struct ClockCache<K, V> {
    // What a hit touches first, so that behind a lock it shares the lock's
    // cache line.
    hits: u64,
    /// The entries themselves, so that a hit reads one table, as in
    /// `UnboundCache`.
    table: HashTable<Entry<K, V>>,
    /// The circle the hand walks: the hash of the entry at each position,
    /// by which the table finds it.
    ring: Vec<u64>,
    hasher: DefaultHashBuilder,
    hand: usize,
    capacity: usize,
    misses: u64,
    tally: Tally,
}

/// An entry and its position on the ring. The mark is atomic so that a hit
/// under a shared lock can set it.
struct Entry<K, V> {
    key: K,
    value: V,
    marked: AtomicBool,
    position: u32,
}

impl<K: Clone, V: Clone> Clone for Entry<K, V> {
    fn clone(&self) -> Self {
        Entry {
            key: self.key.clone(),
            value: self.value.clone(),
            marked: AtomicBool::new(self.marked.load(Ordering::Relaxed)),
            position: self.position,
        }
    }
}

impl<K, V> Entry<K, V> {
    /// Marks the entry as used; written only when it changes, so that hits
    /// on a marked entry leave its cache line shared.
    #[inline]
    fn mark(&self) {
        if !self.marked.load(Ordering::Relaxed) {
            self.marked.store(true, Ordering::Relaxed);
        }
    }
}

impl<K: Hash + Eq, V> ClockCache<K, V> {
    /// An empty store that holds at most `capacity` entries (zero: none).
    pub fn with_size(capacity: usize) -> Self {
        Self::with_size_and_room(capacity, capacity)
    }

    /// An empty store of at most `capacity` entries with room for `room`
    /// before it grows.
    pub(crate) fn with_size_and_room(capacity: usize, room: usize) -> Self {
        let capacity = capacity.min(MAX_ENTRIES);
        let room = room.min(capacity).min(MAX_PREALLOCATION);
        ClockCache {
            hits: 0,
            table: HashTable::with_capacity(room),
            ring: Vec::with_capacity(room),
            hasher: DefaultHashBuilder::default(),
            hand: 0,
            capacity,
            misses: 0,
            tally: Tally::default(),
        }
    }

    /// Resets the hit and miss counts and the other figures to zero.
    pub fn reset_metrics(&mut self) {
        self.tally.reset(self.hits);
        self.hits = 0;
        self.misses = 0;
    }

    /// `cache_get` for a key whose hash under this store's hasher the caller
    /// computed already.
    #[inline]
    pub(crate) fn get_hashed(&mut self, hash: u64, key: &K) -> Option<&V> {
        match self.table.find(hash, |entry| entry.key == *key) {
            Some(entry) => {
                self.hits += 1;
                self.tally.hit(self.hits);
                entry.mark();
                Some(&entry.value)
            }
            None => {
                self.misses += 1;
                self.tally.miss(self.hits);
                None
            }
        }
    }

    /// The value under `key` of hash `hash`, marking its entry but counting
    /// nothing: for lookups under a shared lock, whose caller counts them.
    #[inline]
    pub(crate) fn peek_hashed(&self, hash: u64, key: &K) -> Option<&V> {
        let entry = self.table.find(hash, |entry| entry.key == *key)?;
        entry.mark();
        Some(&entry.value)
    }

    /// Hashes with `hasher` from now on.
    pub(crate) fn share_hasher(&mut self, hasher: &DefaultHashBuilder) {
        self.hasher = hasher.clone();
        let entries: Vec<Entry<K, V>> = self.table.drain().collect();
        for entry in entries {
            let hash = self.hasher.hash_one(&entry.key);
            self.ring[entry.position as usize] = hash;
            self.insert(hash, entry);
        }
    }

    fn insert(&mut self, hash: u64, entry: Entry<K, V>) {
        let hasher = &self.hasher;
        self.table
            .insert_unique(hash, entry, |entry| hasher.hash_one(&entry.key));
    }

    /// The entry at ring position `at`.
    fn at(&mut self, at: usize) -> &mut Entry<K, V> {
        self.table
            .find_mut(self.ring[at], |entry| entry.position as usize == at)
            .expect("every ring position holds an entry")
    }

    /// The position the next new key takes in a full store: the first
    /// unmarked entry from the hand on, clearing the marks passed.
    fn victim(&mut self) -> usize {
        loop {
            let hand = self.hand;
            let marked = self.at(hand).marked.get_mut();
            if !*marked {
                return hand;
            }
            *marked = false;
            self.hand = (hand + 1) % self.ring.len();
        }
    }

    /// Adds a new entry at the end of the ring.
    fn push(&mut self, hash: u64, key: K, value: V) {
        let position = self.ring.len() as u32;
        self.ring.push(hash);
        self.insert(hash, Entry::new(key, value, position));
    }

    /// Stores a new key in the place of the entry the hand picks.
    fn replace_victim(&mut self, hash: u64, key: K, value: V) {
        let at = self.victim();
        self.take(at);
        self.tally.evicted(Cause::Size, 1);
        self.ring[at] = hash;
        self.insert(hash, Entry::new(key, value, at as u32));
        // The new entry is the last the hand reaches again.
        self.hand = (at + 1) % self.ring.len();
    }

    /// Takes the entry at `at` out of the table, leaving its ring position.
    fn take(&mut self, at: usize) -> Entry<K, V> {
        let hash = self.ring[at];
        match self
            .table
            .find_entry(hash, |entry| entry.position as usize == at)
        {
            Ok(found) => found.remove().0,
            Err(_) => unreachable!("every ring position holds an entry"),
        }
    }

    /// Removes the entry at `at`, moving the last one on the ring into its
    /// place.
    fn remove_at(&mut self, at: usize) -> Entry<K, V> {
        let removed = self.take(at);
        let last = self.ring.len() - 1;
        if at < last {
            self.at(last).position = at as u32;
        }
        self.ring.swap_remove(at);
        if self.hand >= self.ring.len() {
            self.hand = 0;
        }
        removed
    }

    fn marked_replace(&mut self, hash: u64, key: &K, value: V) -> Result<V, V> {
        match self.table.find_mut(hash, |entry| entry.key == *key) {
            Some(entry) => {
                *entry.marked.get_mut() = true;
                self.tally.evicted(Cause::Replaced, 1);
                Ok(std::mem::replace(&mut entry.value, value))
            }
            None => Err(value),
        }
    }

    /// `cache_set` for a part of a sharded store, bounded by the `budget` of
    /// the whole store instead of its own capacity: a new key evicts an
    /// entry of this part only when the whole store is full. A part that
    /// holds nothing stores the key past the bound, and gives the excess
    /// back with its next new keys.
    pub(crate) fn set_within(&mut self, key: K, value: V, budget: &Budget) -> Option<V> {
        let hash = self.hasher.hash_one(&key);
        let value = match self.marked_replace(hash, &key, value) {
            Ok(previous) => return Some(previous),
            Err(value) => value,
        };
        if budget.capacity() == 0 {
            self.tally.evicted(Cause::Size, 1);
            return None;
        }
        // Room in the store, or nothing in this part to evict.
        let room = budget.take_one();
        if room || self.ring.is_empty() {
            if !room {
                budget.take_one_over();
            }
            self.push(hash, key, value);
            return None;
        }
        // Gives back what the parts hold past the bound, then makes room.
        while budget.over() && self.ring.len() > 1 {
            let victim = self.victim();
            self.remove_at(victim);
            self.tally.evicted(Cause::Size, 1);
            budget.give_back(1);
        }
        self.replace_victim(hash, key, value);
        None
    }

    /// `cache_remove` for a part of a sharded store: the entry's room goes
    /// back to the `budget`.
    pub(crate) fn remove_within(&mut self, key: &K, budget: &Budget) -> Option<V> {
        let removed = self.cache_remove(key);
        if removed.is_some() {
            budget.give_back(1);
        }
        removed
    }

    /// `cache_clear` for a part of a sharded store.
    pub(crate) fn clear_within(&mut self, budget: &Budget) {
        budget.give_back(self.ring.len());
        self.cache_clear();
    }
}

impl<K, V> Entry<K, V> {
    fn new(key: K, value: V, position: u32) -> Self {
        Entry {
            key,
            value,
            marked: AtomicBool::new(false),
            position,
        }
    }
}

impl<K: Hash + Eq, V> Memoed<K, V> for ClockCache<K, V> {
    #[inline]
    fn cache_get(&mut self, key: &K) -> Option<&V> {
        let hash = self.hasher.hash_one(key);
        self.get_hashed(hash, key)
    }

    fn cache_set(&mut self, key: K, value: V) -> Option<V> {
        if self.capacity == 0 {
            self.tally.evicted(Cause::Size, 1);
            return None;
        }
        let hash = self.hasher.hash_one(&key);
        let value = match self.marked_replace(hash, &key, value) {
            Ok(previous) => return Some(previous),
            Err(value) => value,
        };
        if self.ring.len() < self.capacity {
            self.push(hash, key, value);
        } else {
            self.replace_victim(hash, key, value);
        }
        None
    }

    fn cache_remove(&mut self, key: &K) -> Option<V> {
        let hash = self.hasher.hash_one(key);
        let at = self.table.find(hash, |entry| entry.key == *key)?.position as usize;
        self.tally.evicted(Cause::Removed, 1);
        Some(self.remove_at(at).value)
    }

    fn cache_clear(&mut self) {
        self.tally.evicted(Cause::Removed, self.ring.len() as u64);
        self.table.clear();
        self.ring.clear();
        self.hand = 0;
    }

    fn cache_size(&self) -> usize {
        self.ring.len()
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

    fn cache_figures(&self) -> Figures {
        self.tally.figures(self.hits, self.misses, 0)
    }

    fn cache_record_load(&mut self, load: Load) {
        self.tally.record_load(&load, self.hits, self.misses);
    }
}

impl<K: Hash + Eq, V: Clone> CloneMemoed<K, V> for ClockCache<K, V> {
    fn cache_get_expired(&mut self, key: &K) -> (Option<V>, bool) {
        (self.cache_get(key).cloned(), false)
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    /// Every entry sits at the ring position that holds its hash, and the
    /// ring holds as many positions as the table entries.
    fn assert_consistent<K: Hash + Eq, V>(store: &ClockCache<K, V>) {
        assert_eq!(store.table.len(), store.ring.len());
        for entry in store.table.iter() {
            let hash = store.ring[entry.position as usize];
            assert_eq!(hash, store.hasher.hash_one(&entry.key));
            let found = store.table.find(hash, |e| e.key == entry.key).unwrap();
            assert_eq!(found.position, entry.position);
        }
        assert!(store.ring.len() <= store.capacity);
    }

    #[test]
    fn a_marked_entry_survives_a_pass_and_an_unmarked_one_makes_way() {
        let mut store = ClockCache::with_size(3);
        for n in 0..3 {
            store.cache_set(n, n * 10);
        }
        store.cache_get(&0);
        store.cache_get(&2);
        store.cache_set(3, 30); // 0 passed (its mark cleared), 1 evicted
        assert_eq!(store.cache_get(&1), None);
        store.cache_get(&3);
        store.cache_set(4, 40); // 2 passed, 0 not used since the last pass: evicted
        assert_eq!(store.cache_get(&0), None);
        for (key, value) in [(2, 20), (3, 30), (4, 40)] {
            assert_eq!(store.cache_get(&key), Some(&value));
        }
        assert_consistent(&store);
    }

    #[test]
    fn removing_and_replacing_keep_the_ring_right() {
        let mut store = ClockCache::with_size(8);
        for n in 0..20u32 {
            store.cache_set(n, n);
            if n % 3 == 0 {
                store.cache_remove(&(n / 2));
                assert_eq!(store.cache_remove(&(n / 2)), None);
            }
            if n % 4 == 0 {
                store.cache_get(&n);
            }
            assert_consistent(&store);
        }
        assert_eq!(store.cache_set(19, 190), Some(19));
        assert_eq!(store.cache_remove(&19), Some(190));
        assert_consistent(&store);
        store.cache_clear();
        assert_eq!(store.cache_size(), 0);
        let mut nothing = ClockCache::with_size(0);
        assert_eq!(nothing.cache_set(1, 1), None);
        assert_eq!(nothing.cache_get(&1), None);
        assert_eq!(nothing.cache_size(), 0);
    }

    #[test]
    fn a_long_mix_of_operations_keeps_the_store_consistent_and_bounded() {
        let budget = Budget::new(12);
        let mut alone = ClockCache::with_size(16);
        let mut part = ClockCache::with_size_and_room(12, 4);
        let mut model = std::collections::HashMap::new();
        let mut seed = 7u64;
        for step in 0..5000u64 {
            seed = seed
                .wrapping_mul(6364136223846793005)
                .wrapping_add(1442695040888963407);
            let key = (seed >> 33) % 40;
            match (seed >> 20) % 4 {
                0 => {
                    alone.cache_remove(&key);
                    part.remove_within(&key, &budget);
                    model.remove(&key);
                }
                1 => {
                    if let Some(value) = alone.cache_get(&key) {
                        assert_eq!(model.get(&key), Some(value), "step {step}");
                    }
                }
                _ => {
                    alone.cache_set(key, step);
                    part.set_within(key, step, &budget);
                    model.insert(key, step);
                }
            }
            assert_consistent(&alone);
            assert_consistent(&part);
            assert!(part.cache_size() <= 12);
        }
    }
}
