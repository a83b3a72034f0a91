//! A hash-indexed list of entries kept in one dense vector, in one or two
//! orders at once.
//!
//! `SlabList` is the engine of the bounded and the timed stores. Entries live
//! in a `Vec` and point at their neighbours by index, once per order (a
//! bounded timed store keeps its entries both in use order and in stamp
//! order); a `hashbrown::HashTable` maps a key's hash to the index of its
//! entry. The front of an order is its most recently promoted entry, the back
//! the first candidate for eviction.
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

/// An entry's neighbours in one order; for the list's own ends, `next` is
/// the front entry and `prev` the back one.
#[derive(Clone, Copy)]
struct Link {
    prev: usize,
    next: usize,
}

const UNLINKED: Link = Link {
    prev: NIL,
    next: NIL,
};

/// One stored entry: key, value, a per-store stamp (`()` or the time the
/// entry's lifespan started) and its links in each of the `N` orders.
#[derive(Clone)]
pub(crate) struct Entry<K, V, T, const N: usize> {
    pub(crate) key: K,
    pub(crate) value: V,
    pub(crate) stamp: T,
    links: [Link; N],
}

/// The result of `SlabList::lookup_for_insert`: either the index of the entry
/// that holds the key, or the key's hash for a following insertion.
pub(crate) enum Slot {
    Occupied(usize),
    Vacant(u64),
}

/// Entries in `N` orders with O(1) lookup by key. Owned by one store.
#[derive(Clone)]
pub(crate) struct SlabList<K, V, T, const N: usize> {
    entries: Vec<Entry<K, V, T, N>>,
    table: HashTable<usize>,
    hasher: DefaultHashBuilder,
    ends: [Link; N],
}

impl<K: Hash + Eq, V, T, const N: usize> SlabList<K, V, T, N> {
    /// An empty list with room for `capacity` entries (at most
    /// `MAX_PREALLOCATION` of them are reserved now).
    pub(crate) fn with_capacity(capacity: usize) -> Self {
        let reserve = capacity.min(MAX_PREALLOCATION);
        SlabList {
            entries: Vec::with_capacity(reserve),
            table: HashTable::with_capacity(reserve),
            hasher: DefaultHashBuilder::default(),
            ends: [UNLINKED; N],
        }
    }

    pub(crate) fn len(&self) -> usize {
        self.entries.len()
    }

    #[inline(always)]
    fn hash(&self, key: &K) -> u64 {
        self.hasher.hash_one(key)
    }

    /// Index of the entry holding `key`.
    #[inline(always)]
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

    #[inline(always)]
    pub(crate) fn entry(&self, index: usize) -> &Entry<K, V, T, N> {
        &self.entries[index]
    }

    #[inline(always)]
    pub(crate) fn entry_mut(&mut self, index: usize) -> &mut Entry<K, V, T, N> {
        &mut self.entries[index]
    }

    /// Index of the back entry of `order`: its least recently promoted one.
    pub(crate) fn back(&self, order: usize) -> Option<usize> {
        let back = self.ends[order].prev;
        (back != NIL).then_some(back)
    }

    /// Moves the entry at `index` to the front of `order`.
    #[inline(always)]
    pub(crate) fn promote(&mut self, order: usize, index: usize) {
        let old_front = self.ends[order].next;
        if old_front == index {
            return;
        }
        // Not the front, so the entry has a predecessor and the list a front:
        // of the general unlink and link_front, only the test for a missing
        // successor is left.
        let entries = &mut self.entries[..];
        let Link { prev, next } = entries[index].links[order];
        entries[index].links[order] = Link {
            prev: NIL,
            next: old_front,
        };
        entries[prev].links[order].next = next;
        if next == NIL {
            self.ends[order].prev = prev;
        } else {
            entries[next].links[order].prev = prev;
        }
        entries[old_front].links[order].prev = index;
        self.ends[order].next = index;
    }

    /// Adds a new entry at the front of every order. `hash` must come from
    /// `lookup_for_insert` for this key, which must have found it absent.
    pub(crate) fn push_front(&mut self, hash: u64, key: K, value: V, stamp: T) {
        let index = self.entries.len();
        self.entries.push(Entry {
            key,
            value,
            stamp,
            links: [UNLINKED; N],
        });
        self.insert_index(hash, index);
        for order in 0..N {
            self.link_front(order, index);
        }
    }

    /// Gives the slot of the entry at `index` to a new key, at the front of
    /// every order; returns the old key, value and stamp. `hash` must come
    /// from `lookup_for_insert` for the new key, which must have found it
    /// absent.
    pub(crate) fn replace(
        &mut self,
        index: usize,
        hash: u64,
        key: K,
        value: V,
        stamp: T,
    ) -> (K, V, T) {
        self.forget_index(index);
        let entry = &mut self.entries[index];
        let old_key = std::mem::replace(&mut entry.key, key);
        let old_value = std::mem::replace(&mut entry.value, value);
        let old_stamp = std::mem::replace(&mut entry.stamp, stamp);
        self.insert_index(hash, index);
        for order in 0..N {
            self.promote(order, index);
        }
        (old_key, old_value, old_stamp)
    }

    /// Removes the entry at `index` and returns its key, value and stamp.
    pub(crate) fn remove(&mut self, index: usize) -> (K, V, T) {
        for order in 0..N {
            self.unlink(order, index);
        }
        self.forget_index(index);
        let last = self.entries.len() - 1;
        if index != last {
            // The last entry is about to move into `index`: point its
            // neighbours and its table slot there.
            let moved_hash = self.hash(&self.entries[last].key);
            if let Ok(mut slot) = self.table.find_entry(moved_hash, |&i| i == last) {
                *slot.get_mut() = index;
            }
            for order in 0..N {
                let Link { prev, next } = self.entries[last].links[order];
                self.set_next(order, prev, index);
                self.set_prev(order, next, index);
            }
        }
        let entry = self.entries.swap_remove(index);
        (entry.key, entry.value, entry.stamp)
    }

    pub(crate) fn clear(&mut self) {
        self.entries.clear();
        self.table.clear();
        self.ends = [UNLINKED; N];
    }

    /// Entries of `order` from the front (most recent) to the back.
    pub(crate) fn iter(&self, order: usize) -> impl Iterator<Item = &Entry<K, V, T, N>> {
        let mut cursor = self.ends[order].next;
        std::iter::from_fn(move || {
            if cursor == NIL {
                return None;
            }
            let entry = &self.entries[cursor];
            cursor = entry.links[order].next;
            Some(entry)
        })
    }

    /// Points a table slot for `hash` at `index`.
    fn insert_index(&mut self, hash: u64, index: usize) {
        let entries = &self.entries;
        let hasher = &self.hasher;
        self.table
            .insert_unique(hash, index, |&i| hasher.hash_one(&entries[i].key));
    }

    /// Drops the table slot that points at `index`.
    fn forget_index(&mut self, index: usize) {
        let hash = self.hash(&self.entries[index].key);
        if let Ok(slot) = self.table.find_entry(hash, |&i| i == index) {
            slot.remove();
        }
    }

    /// Takes `index` out of `order`, leaving its own links stale.
    fn unlink(&mut self, order: usize, index: usize) {
        let Link { prev, next } = self.entries[index].links[order];
        self.set_next(order, prev, next);
        self.set_prev(order, next, prev);
    }

    /// Puts `index`, unlinked, at the front of `order`.
    fn link_front(&mut self, order: usize, index: usize) {
        let old_front = self.ends[order].next;
        self.entries[index].links[order] = Link {
            prev: NIL,
            next: old_front,
        };
        self.set_prev(order, old_front, index);
        self.ends[order].next = index;
    }

    /// Points the `next` link of entry `at` in `order` at `to`; `at` NIL
    /// stands for the list's front.
    #[inline(always)]
    fn set_next(&mut self, order: usize, at: usize, to: usize) {
        if at == NIL {
            self.ends[order].next = to;
        } else {
            self.entries[at].links[order].next = to;
        }
    }

    /// Points the `prev` link of entry `at` in `order` at `to`; `at` NIL
    /// stands for the list's back.
    #[inline(always)]
    fn set_prev(&mut self, order: usize, at: usize, to: usize) {
        if at == NIL {
            self.ends[order].prev = to;
        } else {
            self.entries[at].links[order].prev = to;
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    type List<const N: usize> = SlabList<u32, u32, (), N>;

    /// Checks every invariant the list relies on: in every order, links
    /// agree in both directions and every entry is reachable from the front;
    /// every entry is found through the table at its own index.
    fn assert_consistent<const N: usize>(list: &List<N>) {
        assert_eq!(list.table.len(), list.entries.len());
        for (index, entry) in list.entries.iter().enumerate() {
            assert_eq!(list.find(&entry.key), Some(index), "{}", entry.key);
        }
        for order in 0..N {
            let mut seen = 0;
            let mut prev = NIL;
            let mut cursor = list.ends[order].next;
            while cursor != NIL {
                let link = list.entries[cursor].links[order];
                assert_eq!(link.prev, prev, "order {order}: back link of {cursor}");
                seen += 1;
                prev = cursor;
                cursor = link.next;
            }
            assert_eq!(list.ends[order].prev, prev, "order {order}");
            assert_eq!(seen, list.entries.len(), "order {order}");
        }
    }

    fn keys<const N: usize>(list: &List<N>, order: usize) -> Vec<u32> {
        list.iter(order).map(|e| e.key).collect()
    }

    fn push<const N: usize>(list: &mut List<N>, key: u32) {
        match list.lookup_for_insert(&key) {
            Slot::Vacant(hash) => list.push_front(hash, key, key * 10, ()),
            Slot::Occupied(_) => panic!("{key} already present"),
        }
    }

    #[test]
    fn removing_any_position_keeps_links_and_table_in_step() {
        // Removal moves the last vector slot into the hole: cover the front,
        // the back, the middle, and entries whose slot is or is not the last,
        // in two orders that differ.
        for remove_key in 0..6u32 {
            let mut list: List<2> = SlabList::with_capacity(8);
            for key in 0..6 {
                push(&mut list, key);
            }
            list.promote(0, list.find(&2).unwrap());
            list.promote(1, list.find(&0).unwrap());
            let index = list.find(&remove_key).unwrap();
            let (key, value, ()) = list.remove(index);
            assert_eq!((key, value), (remove_key, remove_key * 10));
            assert_consistent(&list);
            for (order, mut expected) in [(0, vec![2, 5, 4, 3, 1, 0]), (1, vec![0, 5, 4, 3, 2, 1])]
            {
                expected.retain(|&k| k != remove_key);
                assert_eq!(
                    keys(&list, order),
                    expected,
                    "order {order} without {remove_key}"
                );
            }
            assert_eq!(list.find(&remove_key), None);
        }
    }

    #[test]
    fn replace_reuses_a_slot_and_puts_the_new_key_in_front_of_every_order() {
        let mut list: List<2> = SlabList::with_capacity(3);
        for key in [1, 2, 3] {
            push(&mut list, key);
        }
        list.promote(1, list.find(&1).unwrap());
        let Slot::Vacant(hash) = list.lookup_for_insert(&4) else {
            panic!("4 is not stored");
        };
        let back = list.back(0).unwrap();
        let old = list.replace(back, hash, 4, 40, ());
        assert_eq!((old.0, old.1), (1, 10));
        assert_eq!(keys(&list, 0), [4, 3, 2]);
        assert_eq!(keys(&list, 1), [4, 3, 2]);
        assert_eq!(list.find(&1), None);
        assert_consistent(&list);
    }

    #[test]
    fn random_operations_match_a_vector_model() {
        // A vector per order, most recent first, is the obvious, slow
        // reference. Order 0 is promoted by every lookup, order 1 only by
        // every other one, so the two drift apart.
        let mut list: List<2> = SlabList::with_capacity(4);
        let mut model: [Vec<u32>; 2] = [Vec::new(), Vec::new()];
        let mut state = 0x2545_f491_u64;
        for step in 0..20_000 {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            let key = (state % 24) as u32;
            match (state >> 32) % 4 {
                0 | 1 => match list.lookup_for_insert(&key) {
                    Slot::Occupied(index) => {
                        let orders = if step % 2 == 0 { 1 } else { 2 };
                        for (order, m) in model.iter_mut().enumerate().take(orders) {
                            list.promote(order, index);
                            m.retain(|&k| k != key);
                            m.insert(0, key);
                        }
                    }
                    Slot::Vacant(hash) => {
                        list.push_front(hash, key, key, ());
                        model.iter_mut().for_each(|m| m.insert(0, key));
                    }
                },
                2 => {
                    if let Some(index) = list.find(&key) {
                        list.remove(index);
                        model.iter_mut().for_each(|m| m.retain(|&k| k != key));
                    }
                }
                _ => {
                    let order = (step % 2) as usize;
                    if let (Slot::Vacant(hash), Some(back)) =
                        (list.lookup_for_insert(&key), list.back(order))
                    {
                        let (old, _, ()) = list.replace(back, hash, key, key, ());
                        for m in &mut model {
                            m.retain(|&k| k != old);
                            m.insert(0, key);
                        }
                    }
                }
            }
            for (order, expected) in model.iter().enumerate() {
                assert_eq!(&keys(&list, order), expected, "step {step} order {order}");
            }
            if step % 97 == 0 {
                assert_consistent(&list);
            }
        }
    }
}
