//! `ShardedCache`: a store spread over parts chosen by key hash, each behind
//! its own lock, so that calls on keys of different parts never wait for
//! each other.

mod part;
mod part_store;

use std::hash::{BuildHasher, Hash};

use std::sync::RwLockWriteGuard;

use hashbrown::DefaultHashBuilder;

use crate::{SizedCache, TimedCache, TimedSizedCache, UnboundCache};
use part::Part;
pub use part::PartLookup;
pub use part_store::PartStore;

/// A store spread over parts by key hash, each part one of the built-in
/// stores behind its own lock: what `#[memoed(shards = N)]` writes as its
/// store static, in place of one store behind one mutex.
///
/// Calls on keys of different parts never wait for each other. Hits on an
/// [`UnboundCache`] part take its lock shared and run side by side; the
/// other stores reorder or check their entries on a hit and take it alone.
/// Each part keeps its own recency, lifespans, and hit and miss counts; a
/// size bound is split over the parts (see [`with_size`](Self::with_size)),
/// so the least recently used entry of the part a new key falls in makes
/// way, not the least recently used of the whole store.
///
/// The whole-store methods (`cache_size`, `cache_clear`, `cache_hits`, ...)
/// visit the parts one after the other, so under concurrent calls they are
/// a sum of moments, not one snapshot.
///
/// ```
/// use memoed::{ShardedCache, SizedCache};
///
/// let store: ShardedCache<SizedCache<u64, String>> = ShardedCache::with_size(1000, 16);
/// store.cache_set(7, "seven".to_string());
/// assert_eq!(store.cache_get(&7), Some("seven".to_string()));
/// assert_eq!(store.cache_get(&8), None);
/// assert_eq!((store.cache_hits(), store.cache_misses()), (Some(1), Some(1)));
/// assert_eq!((store.cache_size(), store.cache_capacity()), (1, Some(1000)));
/// store.cache_clear();
/// assert_eq!(store.cache_size(), 0);
/// ```
pub struct ShardedCache<S> {
    parts: Box<[Part<S>]>,
    hasher: DefaultHashBuilder,
}

impl<S: PartStore> ShardedCache<S> {
    /// A store of `parts` parts (at least one), the `i`th built by
    /// `build(i)`.
    pub fn from_parts(parts: usize, build: impl FnMut(usize) -> S) -> Self {
        ShardedCache {
            parts: (0..parts.max(1)).map(build).map(Part::new).collect(),
            hasher: DefaultHashBuilder::default(),
        }
    }

    /// The number of parts.
    pub fn shards(&self) -> usize {
        self.parts.len()
    }

    /// Calls `visit` with each part's store in turn, under its lock.
    pub fn for_each_part(&self, mut visit: impl FnMut(&mut S)) {
        for part in self.parts.iter() {
            visit(&mut part.write());
        }
    }

    fn part(&self, key: &S::Key) -> &Part<S> {
        // The high half of the product of the hash and the number of parts
        // spreads any number of parts evenly, and uses other bits of the
        // hash than the part's own table does with its own seed anyway.
        let hash = self.hasher.hash_one(key);
        let index = ((u128::from(hash) * self.parts.len() as u128) >> 64) as usize;
        &self.parts[index]
    }

    /// Locks the part of `key` for a lookup, as generated code does before
    /// [`PartLookup::cache_get`]; the lock is held until the guard is
    /// dropped.
    #[inline]
    pub fn lookup_part(&self, key: &S::Key) -> PartLookup<'_, S> {
        self.part(key).lookup()
    }

    /// Locks the part of `key` alone, for storing: the guard gives the part's
    /// store.
    #[inline]
    pub fn lock_part(&self, key: &S::Key) -> RwLockWriteGuard<'_, S> {
        self.part(key).write()
    }

    /// Locks the gate of the part of `key`: what `sync_writes = true` holds
    /// while a value of that part is computed, so that values of one part
    /// are computed one at a time while lookups go on.
    pub fn gate(&self, key: &S::Key) -> std::sync::MutexGuard<'_, ()> {
        self.part(key).gate()
    }

    /// The gate of [`gate`](Self::gate), for `async fn`.
    #[cfg(feature = "async")]
    pub async fn gate_async(&self, key: &S::Key) -> tokio::sync::MutexGuard<'_, ()> {
        self.part(key).gate_async().await
    }

    /// The value stored under `key`, copied out, counting a hit or a miss.
    pub fn cache_get(&self, key: &S::Key) -> Option<S::Value>
    where
        S::Value: Clone,
    {
        self.lookup_part(key).cache_get(key).cloned()
    }

    /// Stores `value` under `key` and returns the live value it replaced.
    pub fn cache_set(&self, key: S::Key, value: S::Value) -> Option<S::Value> {
        self.lock_part(&key).cache_set(key, value)
    }

    /// Removes the entry under `key` and returns its value when it was live.
    pub fn cache_remove(&self, key: &S::Key) -> Option<S::Value> {
        self.lock_part(key).cache_remove(key)
    }

    /// Removes every entry of every part. The hit and miss counts are kept.
    pub fn cache_clear(&self) {
        self.for_each_part(|store| store.cache_clear());
    }

    /// The number of entries held by all parts.
    pub fn cache_size(&self) -> usize {
        self.parts.iter().map(|part| part.write().cache_size()).sum()
    }

    /// How many lookups found a live value, over all parts.
    pub fn cache_hits(&self) -> Option<u64> {
        self.sum_counts(|part| part.shared_counts().0, |store| store.cache_hits())
    }

    /// How many lookups found nothing live, over all parts.
    pub fn cache_misses(&self) -> Option<u64> {
        self.sum_counts(|part| part.shared_counts().1, |store| store.cache_misses())
    }

    /// The most entries all parts together hold, if they are bounded.
    pub fn cache_capacity(&self) -> Option<usize> {
        self.parts.iter().map(|part| part.write().cache_capacity()).sum()
    }

    /// The lifespan of an entry in seconds, if entries expire.
    pub fn cache_lifespan(&self) -> Option<u64> {
        self.parts[0].write().cache_lifespan()
    }

    fn sum_counts(
        &self,
        shared: impl Fn(&Part<S>) -> u64,
        own: impl Fn(&S) -> Option<u64>,
    ) -> Option<u64> {
        let mut total = 0;
        for part in self.parts.iter() {
            // Hits under the shared lock are counted by the part, the others
            // by the store itself.
            total += shared(part) + own(&part.write())?;
        }
        Some(total)
    }
}

/// Splits `total` over `parts` parts: each gets `total / parts`, the first
/// `total % parts` one more. Never more parts than entries, so that no part
/// keeps nothing while another is full (but one part for a total of zero).
fn split(total: usize, parts: usize) -> impl Fn(usize) -> usize {
    let parts = bounded_parts(total, parts);
    move |index| total / parts + usize::from(index < total % parts)
}

fn bounded_parts(total: usize, parts: usize) -> usize {
    parts.clamp(1, total.max(1))
}

impl<K: Hash + Eq, V> ShardedCache<UnboundCache<K, V>> {
    /// An empty store of `parts` unbounded parts.
    pub fn new(parts: usize) -> Self {
        Self::from_parts(parts, |_| UnboundCache::new())
    }
}

impl<K: Hash + Eq, V> ShardedCache<SizedCache<K, V>> {
    /// An empty store of at most `capacity` entries over `parts` parts. Each
    /// part holds at most `capacity / parts` entries (the first
    /// `capacity % parts` one more), so the store holds `capacity` only when
    /// its keys fill every part; a capacity smaller than `parts` gives
    /// `capacity` parts of one entry.
    pub fn with_size(capacity: usize, parts: usize) -> Self {
        let share = split(capacity, parts);
        Self::from_parts(bounded_parts(capacity, parts), |i| SizedCache::with_size(share(i)))
    }
}

impl<K: Hash + Eq, V> ShardedCache<TimedCache<K, V>> {
    /// An empty store of `parts` parts whose entries live `seconds`; with
    /// `refresh` true a hit starts the entry's lifespan again.
    pub fn with_lifespan_and_refresh(seconds: u64, refresh: bool, parts: usize) -> Self {
        Self::from_parts(parts, |_| TimedCache::with_lifespan_and_refresh(seconds, refresh))
    }
}

impl<K: Hash + Eq, V> ShardedCache<TimedSizedCache<K, V>> {
    /// An empty store of at most `capacity` entries, split over `parts`
    /// parts as by [`with_size`](ShardedCache::with_size), whose entries live
    /// `seconds`, renewed by a hit when `refresh` is true.
    pub fn with_size_and_lifespan_and_refresh(
        capacity: usize,
        seconds: u64,
        refresh: bool,
        parts: usize,
    ) -> Self {
        let share = split(capacity, parts);
        Self::from_parts(bounded_parts(capacity, parts), |i| {
            TimedSizedCache::with_size_and_lifespan_and_refresh(share(i), seconds, refresh)
        })
    }
}
