//! A hash-indexed doubly linked list kept in one dense vector.
//!
//! `SlabList` is the engine of the bounded and the timed stores. Entries live
//! in a `Vec` and point at their neighbours by index; a `hashbrown::HashTable`
//! maps a key's hash to the index of its entry. The front of the list is the
//! most recently promoted entry, the back the first candidate for eviction.
//!
//! The vector never has holes: removing an entry moves the last entry into the
//! freed slot and patches its neighbours and its table slot. So there is no
//! free list, no `Option` per slot and no `unsafe`, and every operation is O(1)
//! on average.

use std::hash::{BuildHasher, Hash};

use hashbrown::{DefaultHashBuilder, HashTable};

/// Index value that stands for "no entry" in the links.
const NIL: usize = usize::MAX;

/// Upper bound on what a constructor reserves ahead of use, so that a store
/// created with a huge capacity does not allocate it all at once.
pub(crate) const MAX_PREALLOCATION: usize = 1 << 12;

/// One stored entry: key, value, a per-store stamp (`()` or the instant the
/// entry's lifespan started) and the links to its neighbours.
#[derive(Clone)]
pub(crate) struct Entry<K, V, T> {
    pub(crate) key: K,
    pub(crate) value: V,
    pub(crate) stamp: T,
    prev: usize,
    next: usize,
}

/// The result of `SlabList::lookup_for_insert`: either the index of the entry
/// that holds the key, or the key's hash for a following insertion.
pub(crate) enum Slot {
    Occupied(usize),
    Vacant(u64),
}

/// Entries in recency order with O(1) lookup by key. Owned by one store.
#[derive(Clone)]
pub(crate) struct SlabList<K, V, T> {
    entries: Vec<Entry<K, V, T>>,
    table: HashTable<usize>,
    hasher: DefaultHashBuilder,
    head: usize,
    tail: usize,
}

impl<K: Hash + Eq, V, T> SlabList<K, V, T> {
    /// An empty list with room for `capacity` entries (at most
    /// `MAX_PREALLOCATION` of them are reserved now).
    pub(crate) fn with_capacity(capacity: usize) -> Self {
        let reserve = capacity.min(MAX_PREALLOCATION);
        SlabList {
            entries: Vec::with_capacity(reserve),
            table: HashTable::with_capacity(reserve),
            hasher: DefaultHashBuilder::default(),
            head: NIL,
            tail: NIL,
        }
    }

    pub(crate) fn len(&self) -> usize {
        self.entries.len()
    }

    fn hash(&self, key: &K) -> u64 {
        self.hasher.hash_one(key)
    }

    /// Index of the entry holding `key`.
    #[inline]
    pub(crate) fn find(&self, key: &K) -> Option<usize> {
        let hash = self.hash(key);
        let entries = &self.entries;
        self.table
            .find(hash, |&index| entries[index].key == *key)
            .copied()
    }

    /// Like `find`, but hands back the hash on a miss so that the caller can
    /// insert without hashing the key a second time.
    #[inline]
    pub(crate) fn lookup_for_insert(&self, key: &K) -> Slot {
        let hash = self.hash(key);
        let entries = &self.entries;
        match self.table.find(hash, |&index| entries[index].key == *key) {
            Some(&index) => Slot::Occupied(index),
            None => Slot::Vacant(hash),
        }
    }

    pub(crate) fn entry(&self, index: usize) -> &Entry<K, V, T> {
        &self.entries[index]
    }

    pub(crate) fn entry_mut(&mut self, index: usize) -> &mut Entry<K, V, T> {
        &mut self.entries[index]
    }

    /// Index of the back entry: the least recently promoted one.
    pub(crate) fn back(&self) -> Option<usize> {
        (self.tail != NIL).then_some(self.tail)
    }

    /// Moves the entry at `index` to the front.
    #[inline]
    pub(crate) fn promote(&mut self, index: usize) {
        let old_head = self.head;
        if old_head == index {
            return;
        }
        // Not the head, so the entry has a predecessor and the list a head:
        // the general unlink and link_front branches are not needed.
        let Entry { prev, next, .. } = self.entries[index];
        self.entries[prev].next = next;
        if next == NIL {
            self.tail = prev;
        } else {
            self.entries[next].prev = prev;
        }
        self.entries[old_head].prev = index;
        let entry = &mut self.entries[index];
        entry.prev = NIL;
        entry.next = old_head;
        self.head = index;
    }

    /// Adds a new entry at the front. `hash` must come from
    /// `lookup_for_insert` for this key, which must have found it absent.
    pub(crate) fn push_front(&mut self, hash: u64, key: K, value: V, stamp: T) -> usize {
        let index = self.entries.len();
        self.entries.push(Entry {
            key,
            value,
            stamp,
            prev: NIL,
            next: NIL,
        });
        let entries = &self.entries;
        let hasher = &self.hasher;
        self.table
            .insert_unique(hash, index, |&i| hasher.hash_one(&entries[i].key));
        self.link_front(index);
        index
    }

    /// Gives the back entry's slot to a new key and moves it to the front;
    /// returns the old key, value and stamp. `hash` must come from
    /// `lookup_for_insert` for the new key, which must have found it absent.
    /// Returns the new entry unchanged in `Err` when the list is empty.
    #[allow(clippy::type_complexity)]
    pub(crate) fn replace_back(
        &mut self,
        hash: u64,
        key: K,
        value: V,
        stamp: T,
    ) -> Result<(K, V, T), (K, V, T)> {
        let Some(index) = self.back() else {
            return Err((key, value, stamp));
        };
        self.forget_index(index);
        let entry = &mut self.entries[index];
        let old_key = std::mem::replace(&mut entry.key, key);
        let old_value = std::mem::replace(&mut entry.value, value);
        let old_stamp = std::mem::replace(&mut entry.stamp, stamp);
        let entries = &self.entries;
        let hasher = &self.hasher;
        self.table
            .insert_unique(hash, index, |&i| hasher.hash_one(&entries[i].key));
        self.promote(index);
        Ok((old_key, old_value, old_stamp))
    }

    /// Removes the entry at `index` and returns its key, value and stamp.
    pub(crate) fn remove(&mut self, index: usize) -> (K, V, T) {
        self.unlink(index);
        self.forget_index(index);
        let last = self.entries.len() - 1;
        if index != last {
            // The last entry is about to move into `index`: point its
            // neighbours and its table slot there.
            let moved_hash = self.hash(&self.entries[last].key);
            if let Ok(mut slot) = self.table.find_entry(moved_hash, |&i| i == last) {
                *slot.get_mut() = index;
            }
            let Entry { prev, next, .. } = self.entries[last];
            if prev == NIL {
                self.head = index;
            } else {
                self.entries[prev].next = index;
            }
            if next == NIL {
                self.tail = index;
            } else {
                self.entries[next].prev = index;
            }
        }
        let entry = self.entries.swap_remove(index);
        (entry.key, entry.value, entry.stamp)
    }

    pub(crate) fn clear(&mut self) {
        self.entries.clear();
        self.table.clear();
        self.head = NIL;
        self.tail = NIL;
    }

    /// Entries from the front (most recent) to the back.
    pub(crate) fn iter(&self) -> impl Iterator<Item = &Entry<K, V, T>> {
        let mut cursor = self.head;
        std::iter::from_fn(move || {
            if cursor == NIL {
                return None;
            }
            let entry = &self.entries[cursor];
            cursor = entry.next;
            Some(entry)
        })
    }

    /// Drops the table slot that points at `index`.
    fn forget_index(&mut self, index: usize) {
        let hash = self.hash(&self.entries[index].key);
        if let Ok(slot) = self.table.find_entry(hash, |&i| i == index) {
            slot.remove();
        }
    }

    fn unlink(&mut self, index: usize) {
        let Entry { prev, next, .. } = self.entries[index];
        if prev == NIL {
            self.head = next;
        } else {
            self.entries[prev].next = next;
        }
        if next == NIL {
            self.tail = prev;
        } else {
            self.entries[next].prev = prev;
        }
    }

    fn link_front(&mut self, index: usize) {
        let old_head = self.head;
        {
            let entry = &mut self.entries[index];
            entry.prev = NIL;
            entry.next = old_head;
        }
        if old_head == NIL {
            self.tail = index;
        } else {
            self.entries[old_head].prev = index;
        }
        self.head = index;
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    /// Checks every invariant the list relies on: links agree in both
    /// directions, every entry is reachable from the front and is found
    /// through the table at its own index.
    fn assert_consistent<K: Hash + Eq + std::fmt::Debug, V, T>(list: &SlabList<K, V, T>) {
        assert_eq!(list.table.len(), list.entries.len());
        let mut seen = 0;
        let mut prev = NIL;
        let mut cursor = list.head;
        while cursor != NIL {
            let entry = &list.entries[cursor];
            assert_eq!(entry.prev, prev, "back link of entry {cursor}");
            assert_eq!(list.find(&entry.key), Some(cursor), "{:?}", entry.key);
            seen += 1;
            prev = cursor;
            cursor = entry.next;
        }
        assert_eq!(list.tail, prev);
        assert_eq!(seen, list.entries.len());
    }

    fn keys(list: &SlabList<u32, u32, ()>) -> Vec<u32> {
        list.iter().map(|e| e.key).collect()
    }

    fn push(list: &mut SlabList<u32, u32, ()>, key: u32) {
        match list.lookup_for_insert(&key) {
            Slot::Vacant(hash) => {
                list.push_front(hash, key, key * 10, ());
            }
            Slot::Occupied(_) => panic!("{key} already present"),
        }
    }

    #[test]
    fn removing_any_position_keeps_links_and_table_in_step() {
        // Removal moves the last vector slot into the hole: cover the front,
        // the back, the middle, and entries whose slot is or is not the last.
        for remove_key in 0..6u32 {
            let mut list = SlabList::with_capacity(8);
            for key in 0..6 {
                push(&mut list, key);
            }
            list.promote(list.find(&2).unwrap());
            let index = list.find(&remove_key).unwrap();
            let (key, value, ()) = list.remove(index);
            assert_eq!((key, value), (remove_key, remove_key * 10));
            assert_consistent(&list);
            let mut expected = vec![2, 5, 4, 3, 1, 0];
            expected.retain(|&k| k != remove_key);
            assert_eq!(keys(&list), expected, "after removing {remove_key}");
            assert_eq!(list.find(&remove_key), None);
        }
    }

    #[test]
    fn replace_back_reuses_the_oldest_slot() {
        let mut list = SlabList::with_capacity(3);
        for key in [1, 2, 3] {
            push(&mut list, key);
        }
        let Slot::Vacant(hash) = list.lookup_for_insert(&4) else {
            panic!("4 is not stored");
        };
        let old = list.replace_back(hash, 4, 40, ()).ok().unwrap();
        assert_eq!((old.0, old.1), (1, 10));
        assert_eq!(keys(&list), vec![4, 3, 2]);
        assert_eq!(list.find(&1), None);
        assert_consistent(&list);

        let mut empty: SlabList<u32, u32, ()> = SlabList::with_capacity(0);
        let Slot::Vacant(hash) = empty.lookup_for_insert(&4) else {
            panic!("empty list found a key");
        };
        assert!(empty.replace_back(hash, 4, 40, ()).is_err());
    }

    #[test]
    fn random_operations_match_a_vector_model() {
        // A vector in recency order is the obvious, slow reference.
        let mut list: SlabList<u32, u32, ()> = SlabList::with_capacity(4);
        let mut model: Vec<u32> = Vec::new();
        let mut state = 0x2545_f491_u64;
        for step in 0..20_000 {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            let key = (state % 24) as u32;
            match (state >> 32) % 4 {
                0 | 1 => match list.lookup_for_insert(&key) {
                    Slot::Occupied(index) => {
                        list.promote(index);
                        model.retain(|&k| k != key);
                        model.insert(0, key);
                    }
                    Slot::Vacant(hash) => {
                        list.push_front(hash, key, key, ());
                        model.insert(0, key);
                    }
                },
                2 => {
                    if let Some(index) = list.find(&key) {
                        list.remove(index);
                        model.retain(|&k| k != key);
                    }
                }
                _ => {
                    if let Slot::Vacant(hash) = list.lookup_for_insert(&key) {
                        if list.replace_back(hash, key, key, ()).is_ok() {
                            model.pop();
                            model.insert(0, key);
                        }
                    }
                }
            }
            assert_eq!(keys(&list), model, "step {step}");
            if step % 97 == 0 {
                assert_consistent(&list);
            }
        }
    }
}
