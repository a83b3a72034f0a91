//! `Part`: one part of a `ShardedCache`, a store behind its own lock.

use std::sync::atomic::{AtomicU64, Ordering};
use std::sync::{Mutex, PoisonError, RwLock, RwLockReadGuard, RwLockWriteGuard};

use crate::sharded::part_store::PartStore;

/// One part: its store behind a read-write lock, the hit and miss counts of
/// the hits served under the shared lock, and the gate that `sync_writes`
/// holds while a value of this part is computed.
///
/// A hit writes the counter and the lock's word, and reads the store's
/// table head: they come first, on the part's first cache line, and each
/// part starts a line of its own so that hits on two parts never meet.
#[cfg_attr(any(target_arch = "x86_64", target_arch = "aarch64"), repr(C, align(128)))]
#[cfg_attr(not(any(target_arch = "x86_64", target_arch = "aarch64")), repr(C, align(64)))]
pub(crate) struct Part<S> {
    hits: AtomicU64,
    store: RwLock<S>,
    misses: AtomicU64,
    gate: Mutex<()>,
    #[cfg(feature = "async")]
    async_gate: tokio::sync::Mutex<()>,
}

/// A lock on one part taken for a lookup: shared when hits leave the store
/// unchanged, else exclusive.
pub struct PartLookup<'a, S>(Lookup<'a, S>);

enum Lookup<'a, S> {
    /// The store, and the part's hit and miss counters.
    Shared(RwLockReadGuard<'a, S>, &'a AtomicU64, &'a AtomicU64),
    Exclusive(RwLockWriteGuard<'a, S>),
}

impl<S> Part<S> {
    pub(crate) fn new(store: S) -> Self {
        Part {
            hits: AtomicU64::new(0),
            store: RwLock::new(store),
            misses: AtomicU64::new(0),
            gate: Mutex::new(()),
            #[cfg(feature = "async")]
            async_gate: tokio::sync::Mutex::const_new(()),
        }
    }

    /// The store alone. A panic inside a store method leaves nothing half
    /// done that a later call could trip over, so a poisoned lock is taken
    /// as it is.
    #[inline]
    pub(crate) fn write(&self) -> RwLockWriteGuard<'_, S> {
        self.store.write().unwrap_or_else(PoisonError::into_inner)
    }

    #[inline]
    pub(crate) fn lookup(&self) -> PartLookup<'_, S>
    where
        S: PartStore,
    {
        if S::SHARED_HITS {
            let store = self.store.read().unwrap_or_else(PoisonError::into_inner);
            PartLookup(Lookup::Shared(store, &self.hits, &self.misses))
        } else {
            PartLookup(Lookup::Exclusive(self.write()))
        }
    }

    /// Hits and misses counted under the shared lock.
    pub(crate) fn shared_counts(&self) -> (u64, u64) {
        (self.hits.load(Ordering::Relaxed), self.misses.load(Ordering::Relaxed))
    }

    pub(crate) fn gate(&self) -> std::sync::MutexGuard<'_, ()> {
        self.gate.lock().unwrap_or_else(PoisonError::into_inner)
    }

    #[cfg(feature = "async")]
    pub(crate) async fn gate_async(&self) -> tokio::sync::MutexGuard<'_, ()> {
        self.async_gate.lock().await
    }
}

impl<'a, S> PartLookup<'a, S> {
    /// The value under `key`, counting a hit or a miss, as
    /// [`Memoed::cache_get`](crate::Memoed::cache_get) does.
    #[inline]
    pub fn cache_get(&mut self, key: &S::Key) -> Option<&S::Value>
    where
        S: PartStore,
    {
        match &mut self.0 {
            Lookup::Shared(store, hits, misses) => {
                let found = store.peek(key);
                let counter = if found.is_some() { hits } else { misses };
                counter.fetch_add(1, Ordering::Relaxed);
                found
            }
            Lookup::Exclusive(store) => store.cache_get(key),
        }
    }
}
