//! A hash-indexed list of entries kept in one dense vector, in one or two
//! orders at once.
//!
//! `SlabList` is the engine of the bounded stores. Entries live
//! in a `Vec`; beside it a second vector holds their links, one pair of
//! neighbours per order (a bounded timed store keeps its entries both in use
//! order and in stamp order), and a `hashbrown::HashTable` maps a key's hash
//! to the index of its entry. The front of an order is its most recently
//! promoted entry, the back the first candidate for eviction.
//!
//! Links are `u32` positions in the link vector. Position 0 is a sentinel
//! whose `next` is the front of every order and whose `prev` is its back; the
//! entry at index `i` has its links at position `i + 1`. Every list is thus
//! circular through the sentinel, and linking and unlinking never test for a
//! missing neighbour. The links are kept apart from the entries so that
//! following them touches eight bytes per order, whatever the key and value.
//!
//! The vectors never have holes: removing an entry moves the last entry into
//! the freed slot and patches its neighbours and its table slot. So there is
//! no free list, no `Option` per slot and no `unsafe`, and every operation is
//! O(1) on average. A list holds fewer than 2^32 entries.

use std::hash::{BuildHasher, Hash};

use hashbrown::{DefaultHashBuilder, HashTable};

/// Upper bound on what a constructor reserves ahead of use, so that a store
/// created with a huge capacity does not allocate it all at once.
pub(crate) const MAX_PREALLOCATION: usize = 1 << 12;

/// The link position of the sentinel.
const SENTINEL: usize = 0;

/// Neighbours in one order, as link positions.
#[derive(Clone, Copy)]
struct Link {
    prev: u32,
    next: u32,
}

/// The links of an empty list's sentinel, and of a fresh entry until it is
/// linked.
const SELF_LINKED: Link = Link { prev: 0, next: 0 };

/// One stored entry: key, value and a per-store stamp (`()` or the time the
/// entry's lifespan started).
#[derive(Clone)]
pub(crate) struct Entry<K, V, T> {
    pub(crate) key: K,
    pub(crate) value: V,
    pub(crate) stamp: T,
}

/// The result of `SlabList::lookup_for_insert`: either the index of the entry
/// that holds the key, or the key's hash for a following insertion.
pub(crate) enum Slot {
    Occupied(usize),
    Vacant(u64),
}

/// Entries in `N` orders with O(1) lookup by key. Owned by one store.
/// Laid out in the order a lookup reads the fields.
#[derive(Clone)]
#[repr(C)]
pub(crate) struct SlabList<K, V, T, const N: usize> {
    hasher: DefaultHashBuilder,
    table: HashTable<u32>,
    entries: Vec<Entry<K, V, T>>,
    /// The sentinel's links, then those of `entries[i]` at `i + 1`.
    links: Vec<[Link; N]>,
}

/// The most entries a list holds: links are `u32` positions, and position
/// 0 is the sentinel.
pub(crate) const MAX_ENTRIES: usize = u32::MAX as usize;

/// The link position of the entry at `index`.
#[inline(always)]
fn position(index: usize) -> usize {
    index + 1
}

impl<K: Hash + Eq, V, T, const N: usize> SlabList<K, V, T, N> {
    /// An empty list with room for `capacity` entries (at most
    /// `MAX_PREALLOCATION` of them are reserved now).
    pub(crate) fn with_capacity(capacity: usize) -> Self {
        let reserve = capacity.min(MAX_PREALLOCATION);
        let mut links = Vec::with_capacity(reserve + 1);
        links.push([SELF_LINKED; N]);
        SlabList {
            entries: Vec::with_capacity(reserve),
            links,
            table: HashTable::with_capacity(reserve),
            hasher: DefaultHashBuilder::default(),
        }
    }

    pub(crate) fn len(&self) -> usize {
        self.entries.len()
    }

    #[inline(always)]
    fn hash(&self, key: &K) -> u64 {
        self.hasher.hash_one(key)
    }

    /// Index of the entry holding `key`, whose hash is `hash`.
    #[inline(always)]
    fn probe(&self, hash: u64, key: &K) -> Option<usize> {
        let entries = &self.entries[..];
        self.table
            .find(hash, |&index| entries[index as usize].key == *key)
            .map(|&index| index as usize)
    }

    /// Index of the entry holding `key`.
    #[inline(always)]
    pub(crate) fn find(&self, key: &K) -> Option<usize> {
        self.probe(self.hash(key), key)
    }

    /// Like `find`, but hands back the hash on a miss so that the caller can
    /// insert without hashing the key a second time.
    #[inline]
    pub(crate) fn lookup_for_insert(&self, key: &K) -> Slot {
        let hash = self.hash(key);
        match self.probe(hash, key) {
            Some(index) => Slot::Occupied(index),
            None => Slot::Vacant(hash),
        }
    }

    #[inline(always)]
    pub(crate) fn entry(&self, index: usize) -> &Entry<K, V, T> {
        &self.entries[index]
    }

    #[inline(always)]
    pub(crate) fn entry_mut(&mut self, index: usize) -> &mut Entry<K, V, T> {
        &mut self.entries[index]
    }

    /// Index of the back entry of `order`: its least recently promoted one.
    pub(crate) fn back(&self, order: usize) -> Option<usize> {
        let back = self.links[SENTINEL][order].prev as usize;
        (back != SENTINEL).then(|| back - 1)
    }

    /// Moves the entry at `index` to the front of `order`.
    #[inline(always)]
    pub(crate) fn promote(&mut self, order: usize, index: usize) {
        let links = &mut self.links[..];
        let at = position(index);
        // Unlinking the front entry and linking it again leaves it where it
        // was, so the front needs no test of its own.
        unlink(links, order, at);
        link_front(links, order, at);
    }

    /// Moves the entry at `index` to the front of each order for which
    /// `promoted` holds, and hands it back for changes that keep its key.
    #[inline(always)]
    pub(crate) fn promote_where(
        &mut self,
        index: usize,
        promoted: impl Fn(usize) -> bool,
    ) -> &mut Entry<K, V, T> {
        // The entry is borrowed apart from the links, so that moving them
        // does not make the compiler look it up and check its index again.
        let entry = &mut self.entries[index];
        let links = &mut self.links[..];
        let at = position(index);
        for order in (0..N).filter(|&order| promoted(order)) {
            unlink(links, order, at);
            link_front(links, order, at);
        }
        entry
    }

    /// Adds a new entry at the front of every order. `hash` must come from
    /// `lookup_for_insert` for this key, which must have found it absent.
    pub(crate) fn push_front(&mut self, hash: u64, key: K, value: V, stamp: T) {
        let index = self.entries.len();
        let at = position(index);
        assert!(
            u32::try_from(at).is_ok(),
            "a store holds fewer than 2^32 entries"
        );
        self.entries.push(Entry { key, value, stamp });
        self.links.push([SELF_LINKED; N]);
        self.insert_index(hash, index);
        for order in 0..N {
            link_front(&mut self.links, order, at);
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
        let old = std::mem::replace(&mut self.entries[index], Entry { key, value, stamp });
        self.insert_index(hash, index);
        for order in 0..N {
            self.promote(order, index);
        }
        (old.key, old.value, old.stamp)
    }

    /// Removes the entry at `index` and returns its key, value and stamp.
    pub(crate) fn remove(&mut self, index: usize) -> (K, V, T) {
        let at = position(index);
        for order in 0..N {
            unlink(&mut self.links, order, at);
        }
        self.forget_index(index);
        let last = self.entries.len() - 1;
        if index != last {
            // The last entry is about to move into `index`: point its
            // neighbours and its table slot there.
            let moved_hash = self.hash(&self.entries[last].key);
            if let Ok(mut slot) = self.table.find_entry(moved_hash, |&i| i as usize == last) {
                *slot.get_mut() = index as u32;
            }
            let moved = self.links[position(last)];
            for (order, &Link { prev, next }) in moved.iter().enumerate() {
                self.links[prev as usize][order].next = at as u32;
                self.links[next as usize][order].prev = at as u32;
            }
        }
        self.links.swap_remove(at);
        let entry = self.entries.swap_remove(index);
        (entry.key, entry.value, entry.stamp)
    }

    pub(crate) fn clear(&mut self) {
        self.entries.clear();
        self.table.clear();
        self.links.truncate(1);
        self.links[SENTINEL] = [SELF_LINKED; N];
    }

    /// Entries of `order` from the front (most recent) to the back.
    pub(crate) fn iter(&self, order: usize) -> impl Iterator<Item = &Entry<K, V, T>> {
        let mut cursor = self.links[SENTINEL][order].next as usize;
        std::iter::from_fn(move || {
            if cursor == SENTINEL {
                return None;
            }
            let entry = &self.entries[cursor - 1];
            cursor = self.links[cursor][order].next as usize;
            Some(entry)
        })
    }

    /// Points a table slot for `hash` at `index`.
    fn insert_index(&mut self, hash: u64, index: usize) {
        let entries = &self.entries;
        let hasher = &self.hasher;
        self.table.insert_unique(hash, index as u32, |&i| {
            hasher.hash_one(&entries[i as usize].key)
        });
    }

    /// Drops the table slot that points at `index`.
    fn forget_index(&mut self, index: usize) {
        let hash = self.hash(&self.entries[index].key);
        if let Ok(slot) = self.table.find_entry(hash, |&i| i as usize == index) {
            slot.remove();
        }
    }
}

/// Takes the entry at link position `at` out of `order`, leaving its own
/// links stale.
#[inline(always)]
fn unlink<const N: usize>(links: &mut [[Link; N]], order: usize, at: usize) {
    let Link { prev, next } = links[at][order];
    links[prev as usize][order].next = next;
    links[next as usize][order].prev = prev;
}

/// Puts the entry at link position `at`, unlinked, at the front of `order`.
#[inline(always)]
fn link_front<const N: usize>(links: &mut [[Link; N]], order: usize, at: usize) {
    let front = links[SENTINEL][order].next;
    links[at][order] = Link {
        prev: SENTINEL as u32,
        next: front,
    };
    links[front as usize][order].prev = at as u32;
    links[SENTINEL][order].next = at as u32;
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
        assert_eq!(list.links.len(), list.entries.len() + 1);
        for (index, entry) in list.entries.iter().enumerate() {
            assert_eq!(list.find(&entry.key), Some(index), "{}", entry.key);
        }
        for order in 0..N {
            let mut seen = 0;
            let mut prev = SENTINEL as u32;
            let mut cursor = list.links[SENTINEL][order].next;
            while cursor as usize != SENTINEL {
                let link = list.links[cursor as usize][order];
                assert_eq!(link.prev, prev, "order {order}: back link of {cursor}");
                seen += 1;
                assert!(seen <= list.entries.len(), "order {order} loops");
                prev = cursor;
                cursor = link.next;
            }
            assert_eq!(list.links[SENTINEL][order].prev, prev, "order {order}");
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
