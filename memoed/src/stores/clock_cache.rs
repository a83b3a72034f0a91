//! `ClockCache`: a store bounded in size whose hits only mark their entry,
//! evicting by the clock (second chance) rule.

use std::hash::{BuildHasher, Hash};
use std::sync::atomic::{AtomicBool, Ordering};

use hashbrown::{DefaultHashBuilder, HashTable};

use crate::sharded::Budget;
use crate::stores::slab_list::{MAX_ENTRIES, MAX_PREALLOCATION};
use crate::{CloneMemoed, Memoed};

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
    index: HashTable<u32>,
    slots: Vec<Slot<K, V>>,
    hasher: DefaultHashBuilder,
    hand: usize,
    capacity: usize,
    misses: u64,
}

/// An entry. The mark is atomic so that a hit under a shared lock can set
/// it.
struct Slot<K, V> {
    hash: u64,
    marked: AtomicBool,
    key: K,
    value: V,
}

impl<K: Clone, V: Clone> Clone for Slot<K, V> {
    fn clone(&self) -> Self {
        Slot {
            hash: self.hash,
            marked: AtomicBool::new(self.marked.load(Ordering::Relaxed)),
            key: self.key.clone(),
            value: self.value.clone(),
        }
    }
}

impl<K, V> Slot<K, V> {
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
            index: HashTable::with_capacity(room),
            slots: Vec::with_capacity(room),
            hasher: DefaultHashBuilder::default(),
            hand: 0,
            capacity,
            misses: 0,
        }
    }

    /// Resets the hit and miss counts to zero.
    pub fn reset_metrics(&mut self) {
        self.hits = 0;
        self.misses = 0;
    }

    fn find(&self, hash: u64, key: &K) -> Option<usize> {
        let slots = &self.slots;
        self.index
            .find(hash, |&at| slots[at as usize].key == *key)
            .map(|&at| at as usize)
    }

    /// `cache_get` for a key whose hash under this store's hasher the caller
    /// computed already.
    #[inline]
    pub(crate) fn get_hashed(&mut self, hash: u64, key: &K) -> Option<&V> {
        match self.find(hash, key) {
            Some(at) => {
                self.hits += 1;
                let slot = &self.slots[at];
                slot.mark();
                Some(&slot.value)
            }
            None => {
                self.misses += 1;
                None
            }
        }
    }

    /// The value under `key` of hash `hash`, marking its entry but counting
    /// nothing: for lookups under a shared lock, whose caller counts them.
    #[inline]
    pub(crate) fn peek_hashed(&self, hash: u64, key: &K) -> Option<&V> {
        let slot = &self.slots[self.find(hash, key)?];
        slot.mark();
        Some(&slot.value)
    }

    /// Hashes with `hasher` from now on.
    pub(crate) fn share_hasher(&mut self, hasher: &DefaultHashBuilder) {
        self.hasher = hasher.clone();
        for slot in &mut self.slots {
            slot.hash = hasher.hash_one(&slot.key);
        }
        self.rebuild_index();
    }

    fn rebuild_index(&mut self) {
        self.index.clear();
        let slots = &self.slots;
        for (at, slot) in slots.iter().enumerate() {
            self.index
                .insert_unique(slot.hash, at as u32, |&i| slots[i as usize].hash);
        }
    }

    /// The slot the next new key takes in a full store: the first unmarked
    /// one from the hand on, clearing the marks passed.
    fn victim(&mut self) -> usize {
        loop {
            let marked = self.slots[self.hand].marked.get_mut();
            if !*marked {
                return self.hand;
            }
            *marked = false;
            self.hand = (self.hand + 1) % self.slots.len();
        }
    }

    fn unindex(&mut self, hash: u64, at: usize) {
        if let Ok(entry) = self.index.find_entry(hash, |&i| i as usize == at) {
            entry.remove();
        }
    }

    fn index_at(&mut self, hash: u64, at: usize) {
        let slots = &self.slots;
        self.index
            .insert_unique(hash, at as u32, |&i| slots[i as usize].hash);
    }

    /// Stores a new key in the slot of the entry the hand picks.
    fn replace_victim(&mut self, slot: Slot<K, V>) {
        let at = self.victim();
        self.unindex(self.slots[at].hash, at);
        let hash = slot.hash;
        self.slots[at] = slot;
        // The new entry is the last the hand reaches again.
        self.hand = (at + 1) % self.slots.len();
        self.index_at(hash, at);
    }

    /// Removes the entry at `at`, moving the last one into its place.
    fn remove_at(&mut self, at: usize) -> Slot<K, V> {
        self.unindex(self.slots[at].hash, at);
        let removed = self.slots.swap_remove(at);
        if at < self.slots.len() {
            let moved = self.slots.len();
            if let Some(entry) = self
                .index
                .find_mut(self.slots[at].hash, |&i| i as usize == moved)
            {
                *entry = at as u32;
            }
        }
        if self.hand >= self.slots.len() {
            self.hand = 0;
        }
        removed
    }

    /// `cache_set` for a part of a sharded store, bounded by the `budget` of
    /// the whole store instead of its own capacity: a new key evicts an
    /// entry of this part only when the whole store is full. A part that
    /// holds nothing stores the key past the bound, and gives the excess
    /// back with its next new keys.
    pub(crate) fn set_within(&mut self, key: K, value: V, budget: &Budget) -> Option<V> {
        let hash = self.hasher.hash_one(&key);
        if let Some(at) = self.find(hash, &key) {
            let slot = &mut self.slots[at];
            *slot.marked.get_mut() = true;
            return Some(std::mem::replace(&mut slot.value, value));
        }
        let slot = Slot {
            hash,
            marked: AtomicBool::new(false),
            key,
            value,
        };
        if budget.capacity() == 0 {
            return None;
        }
        // Room in the store, or nothing in this part to evict.
        let room = budget.take_one();
        if room || self.slots.is_empty() {
            if !room {
                budget.take_one_over();
            }
            self.slots.push(slot);
            self.index_at(hash, self.slots.len() - 1);
            return None;
        }
        // Gives back what the parts hold past the bound, then makes room.
        while budget.over() && self.slots.len() > 1 {
            let victim = self.victim();
            self.remove_at(victim);
            budget.give_back(1);
        }
        self.replace_victim(slot);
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
        budget.give_back(self.slots.len());
        self.cache_clear();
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
            return None;
        }
        let hash = self.hasher.hash_one(&key);
        if let Some(at) = self.find(hash, &key) {
            let slot = &mut self.slots[at];
            *slot.marked.get_mut() = true;
            return Some(std::mem::replace(&mut slot.value, value));
        }
        let slot = Slot {
            hash,
            marked: AtomicBool::new(false),
            key,
            value,
        };
        if self.slots.len() < self.capacity {
            self.slots.push(slot);
            self.index_at(hash, self.slots.len() - 1);
        } else {
            self.replace_victim(slot);
        }
        None
    }

    fn cache_remove(&mut self, key: &K) -> Option<V> {
        let hash = self.hasher.hash_one(key);
        let at = self.find(hash, key)?;
        Some(self.remove_at(at).value)
    }

    fn cache_clear(&mut self) {
        self.index.clear();
        self.slots.clear();
        self.hand = 0;
    }

    fn cache_size(&self) -> usize {
        self.slots.len()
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

impl<K: Hash + Eq, V: Clone> CloneMemoed<K, V> for ClockCache<K, V> {
    fn cache_get_expired(&mut self, key: &K) -> (Option<V>, bool) {
        (self.cache_get(key).cloned(), false)
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    /// Every key the index finds is at the slot that holds it, and every slot
    /// is indexed once.
    fn assert_consistent<K: Hash + Eq, V>(store: &ClockCache<K, V>) {
        assert_eq!(store.index.len(), store.slots.len());
        for (at, slot) in store.slots.iter().enumerate() {
            assert_eq!(store.find(slot.hash, &slot.key), Some(at));
        }
        assert!(store.slots.len() <= store.capacity);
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
    fn removing_and_replacing_keep_the_index_right() {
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
}
