//! `Part`: one part of a `ShardedCache`, a store behind its own lock, and
//! the guard that generated code holds on it.

use std::ops::Deref;
use std::sync::{Mutex, MutexGuard, PoisonError, RwLock, RwLockReadGuard, RwLockWriteGuard};

use crate::memoed_traits::{CloneMemoed, Memoed};
use crate::sharded::counts::Counts;
use crate::sharded::part_store::PartStore;
use crate::sharded::Whole;

/// One part: its store behind a lock, and the gate that `sync_writes = true`
/// holds while a value of this part is computed.
///
/// A hit writes the lock's word and the store's hit count, and reads the
/// store's table head: they come first, on the part's first cache line, and
/// each part starts a line of its own so that hits on two parts never meet.
///
/// A lookup in a store whose hits change nothing but atomics takes the lock
/// shared, so that readers never wait for each other (nor for one that the
/// system put to sleep holding it), and its hit or miss is counted per
/// thread (see `Counts`). Other lookups and every write take it alone.
#[cfg_attr(
    any(target_arch = "x86_64", target_arch = "aarch64"),
    repr(C, align(128))
)]
#[cfg_attr(
    not(any(target_arch = "x86_64", target_arch = "aarch64")),
    repr(C, align(64))
)]
pub(crate) struct Part<S> {
    store: RwLock<S>,
    gate: Mutex<()>,
    #[cfg(feature = "async")]
    async_gate: tokio::sync::Mutex<()>,
}

/// The lock on the part of one key, through which generated code looks the
/// key up and stores it: a store of its own ([`Memoed`]), which reuses the
/// hash that chose the part for the lookup and keeps to the whole store's
/// size bound. [`cache_clear`](Memoed::cache_clear) clears this part.
pub struct PartGuard<'a, S> {
    store: RwLockWriteGuard<'a, S>,
    hash: u64,
    whole: &'a Whole,
}

/// The lock on the part of one key taken for a lookup: shared where the
/// store allows it. [`cache_get`](PartLookup::cache_get) is its one use.
pub struct PartLookup<'a, S>(Lookup<'a, S>);

enum Lookup<'a, S> {
    Shared(RwLockReadGuard<'a, S>, u64, &'a Counts),
    Alone(PartGuard<'a, S>),
}

impl<S> Part<S> {
    pub(crate) fn new(store: S) -> Self {
        Part {
            store: RwLock::new(store),
            gate: Mutex::new(()),
            #[cfg(feature = "async")]
            async_gate: tokio::sync::Mutex::const_new(()),
        }
    }

    /// The store. A panic inside a store method leaves nothing half done
    /// that a later call could trip over, so a poisoned lock is taken as it
    /// is.
    #[inline]
    pub(crate) fn lock<'a>(&'a self, hash: u64, whole: &'a Whole) -> PartGuard<'a, S> {
        PartGuard {
            store: self.store.write().unwrap_or_else(PoisonError::into_inner),
            hash,
            whole,
        }
    }

    #[inline]
    pub(crate) fn lookup<'a>(&'a self, hash: u64, whole: &'a Whole) -> PartLookup<'a, S>
    where
        S: PartStore,
    {
        if S::SHARED_HITS {
            let store = self.store.read().unwrap_or_else(PoisonError::into_inner);
            PartLookup(Lookup::Shared(store, hash, &whole.counts))
        } else {
            PartLookup(Lookup::Alone(self.lock(hash, whole)))
        }
    }

    pub(crate) fn gate(&self) -> MutexGuard<'_, ()> {
        self.gate.lock().unwrap_or_else(PoisonError::into_inner)
    }

    #[cfg(feature = "async")]
    pub(crate) async fn gate_async(&self) -> tokio::sync::MutexGuard<'_, ()> {
        self.async_gate.lock().await
    }
}

impl<S: PartStore> PartLookup<'_, S> {
    /// The value under `key`, counting a hit or a miss, as
    /// [`Memoed::cache_get`] does. For the key the part was locked for:
    /// another key may not be found.
    // Always inlined into the lookup that built it, so that the branch on
    // how the part was locked folds away: 113 instructions a hit in place
    // of 136.
    #[inline(always)]
    pub fn cache_get(&mut self, key: &S::Key) -> Option<&S::Value> {
        match &mut self.0 {
            Lookup::Shared(store, hash, counts) => {
                let found = store.peek_hashed(*hash, key);
                counts.count(found.is_some());
                found
            }
            Lookup::Alone(guard) => guard.cache_get(key),
        }
    }
}

impl<S: PartStore> Memoed<S::Key, S::Value> for PartGuard<'_, S> {
    /// For the key the part was locked for: another key may not be found.
    #[inline]
    fn cache_get(&mut self, key: &S::Key) -> Option<&S::Value> {
        self.store.get_hashed(self.hash, key)
    }

    fn cache_set(&mut self, key: S::Key, value: S::Value) -> Option<S::Value> {
        self.store.set_within(key, value, &self.whole.budget)
    }

    fn cache_remove(&mut self, key: &S::Key) -> Option<S::Value> {
        self.store.remove_within(key, &self.whole.budget)
    }

    fn cache_clear(&mut self) {
        self.store.clear_within(&self.whole.budget)
    }

    fn cache_size(&self) -> usize {
        self.store.cache_size()
    }

    fn cache_hits(&self) -> Option<u64> {
        self.store.cache_hits()
    }

    fn cache_misses(&self) -> Option<u64> {
        self.store.cache_misses()
    }

    fn cache_capacity(&self) -> Option<usize> {
        self.store.cache_capacity()
    }

    fn cache_lifespan(&self) -> Option<u64> {
        self.store.cache_lifespan()
    }

    fn cache_figures(&self) -> crate::figures::Figures {
        self.store.cache_figures()
    }

    fn cache_record_load(&mut self, load: crate::figures::Load) {
        // The lookups under the shared lock are exported beside the part's
        // own figures, under the same name.
        #[cfg(feature = "metrics")]
        self.whole.counts.export_as(load.store);
        self.store.cache_record_load(load)
    }
}

impl<S> CloneMemoed<S::Key, S::Value> for PartGuard<'_, S>
where
    S: PartStore + CloneMemoed<<S as PartStore>::Key, <S as PartStore>::Value>,
    S::Value: Clone,
{
    fn cache_get_expired(&mut self, key: &S::Key) -> (Option<S::Value>, bool) {
        self.store.cache_get_expired(key)
    }
}

impl<S> Deref for PartGuard<'_, S> {
    type Target = S;

    fn deref(&self) -> &S {
        &self.store
    }
}
