//! `Budget`: the size bound that the parts of a `ShardedCache` share.

use std::sync::atomic::{AtomicUsize, Ordering};

/// How many entries the parts may hold together, and how many they hold.
///
/// Parts that keep to a share of their own fill unevenly, since keys fall
/// into them by hash: 1,000 keys over 64 parts of 16 leave some parts
/// short and others evicting keys the store has room for. With one budget
/// a part evicts only when the whole store is full. The count is written on
/// stores and removals only, on a cache line of its own.
#[cfg_attr(any(target_arch = "x86_64", target_arch = "aarch64"), repr(align(128)))]
#[cfg_attr(
    not(any(target_arch = "x86_64", target_arch = "aarch64")),
    repr(align(64))
)]
pub struct Budget {
    held: AtomicUsize,
    capacity: usize,
}

impl Budget {
    pub(crate) fn new(capacity: usize) -> Self {
        Budget {
            held: AtomicUsize::new(0),
            capacity,
        }
    }

    pub(crate) fn capacity(&self) -> usize {
        self.capacity
    }

    /// Takes room for one more entry, unless the store is full.
    pub(crate) fn take_one(&self) -> bool {
        let taken = self.held.fetch_add(1, Ordering::Relaxed) < self.capacity;
        if !taken {
            self.held.fetch_sub(1, Ordering::Relaxed);
        }
        taken
    }

    /// Counts an entry stored past the bound, by a part that held nothing
    /// it could evict.
    pub(crate) fn take_one_over(&self) {
        self.held.fetch_add(1, Ordering::Relaxed);
    }

    /// Whether the parts hold more than the bound.
    pub(crate) fn over(&self) -> bool {
        self.held.load(Ordering::Relaxed) > self.capacity
    }

    pub(crate) fn give_back(&self, entries: usize) {
        self.held.fetch_sub(entries, Ordering::Relaxed);
    }
}
