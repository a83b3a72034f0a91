//! `ShardedCache`: a store spread over parts chosen by key hash, each behind
//! its own lock, so that calls on keys of different parts never wait for
//! each other.

mod budget;
mod counts;
mod part;
mod part_store;

use std::hash::BuildHasher;

use hashbrown::DefaultHashBuilder;

use crate::memoed_traits::Memoed;
use crate::stores::{ClockCache, TimedCache, TimedSizedCache, UnboundCache};
pub(crate) use budget::Budget;
use counts::Counts;
use part::Part;
pub use part::{PartGuard, PartLookup};
pub use part_store::PartStore;

/// A store spread over parts by key hash, each part one of the built-in
/// stores behind its own lock: what `#[memoed(shards = N)]` writes as its
/// store static, in place of one store behind one mutex.
///
/// Calls on keys of different parts never wait for each other, and each
/// part starts a cache line of its own, so that hits on different parts
/// write nothing the other cores read. Lookups in [`UnboundCache`] and
/// [`ClockCache`] parts, whose hits change nothing but an atomic mark, take
/// the part's lock shared and count per thread; the timed stores check and
/// reorder entries on a hit and take it alone. Each part keeps its own recency,
/// lifespans, and hit and miss counts. A size bound is held by all parts
/// together (see [`with_size`](Self::with_size)) when they are
/// [`ClockCache`]s, and split over the parts otherwise.
///
/// The whole-store methods (`cache_size`, `cache_clear`, `cache_hits`, ...)
/// visit the parts one after the other, so under concurrent calls they are
/// a sum of moments, not one snapshot.
///
/// ```
/// use memoed::{ClockCache, ShardedCache};
///
/// let store: ShardedCache<ClockCache<u64, String>> = ShardedCache::with_size(1000, 16);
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
    whole: Whole,
}

/// What the guard of any part reaches of the whole store: the size budget
/// and the counts of the lookups made under a shared lock.
pub(crate) struct Whole {
    pub(crate) budget: Budget,
    pub(crate) counts: Counts,
}

impl<S: PartStore> ShardedCache<S> {
    /// A store of `parts` parts (at least one), the `i`th built by
    /// `build(i)`.
    pub fn from_parts(parts: usize, build: impl FnMut(usize) -> S) -> Self {
        Self::with_budget(parts, usize::MAX, build)
    }

    fn with_budget(parts: usize, capacity: usize, mut build: impl FnMut(usize) -> S) -> Self {
        let hasher = DefaultHashBuilder::default();
        let parts = (0..parts.max(1))
            .map(|i| {
                let mut store = build(i);
                store.share_hasher(&hasher);
                Part::new(store)
            })
            .collect();
        ShardedCache {
            parts,
            hasher,
            whole: Whole {
                budget: Budget::new(capacity),
                counts: Counts::new(),
            },
        }
    }

    /// The number of parts.
    pub fn shards(&self) -> usize {
        self.parts.len()
    }

    /// Calls `visit` with each part in turn, under its lock.
    pub fn for_each_part(&self, mut visit: impl FnMut(&mut PartGuard<'_, S>)) {
        for part in self.parts.iter() {
            visit(&mut part.lock(0, &self.whole));
        }
    }

    #[inline]
    fn part(&self, key: &S::Key) -> (&Part<S>, u64) {
        let hash = self.hasher.hash_one(key);
        // Bits 32 to 55 of the hash: a part's table takes its positions from
        // the low bits and its tags from the top seven, and every part
        // shares this hasher, so the part must not be chosen by those. The
        // high half of their product with the number of parts spreads any
        // number of parts evenly.
        let middle = (hash >> 32) & 0xff_ffff;
        let index = ((middle * self.parts.len() as u64) >> 24) as usize;
        (&self.parts[index], hash)
    }

    /// Locks the part of `key` for a lookup, shared where its store allows:
    /// what generated code holds while it copies a hit out.
    #[inline]
    pub fn lookup_part(&self, key: &S::Key) -> PartLookup<'_, S> {
        let (part, hash) = self.part(key);
        part.lookup(hash, &self.whole)
    }

    /// Locks the part of `key` alone: what generated code holds to store the
    /// key, and to look it up for the fallback to an expired value.
    #[inline]
    pub fn lock_part(&self, key: &S::Key) -> PartGuard<'_, S> {
        let (part, hash) = self.part(key);
        part.lock(hash, &self.whole)
    }

    /// Locks the gate of the part of `key`: what `sync_writes = true` holds
    /// while a value of that part is computed, so that the values of one
    /// part are computed one at a time.
    pub fn gate(&self, key: &S::Key) -> std::sync::MutexGuard<'_, ()> {
        self.part(key).0.gate()
    }

    /// The gate of [`gate`](Self::gate), for `async fn`.
    #[cfg(feature = "async")]
    pub async fn gate_async(&self, key: &S::Key) -> tokio::sync::MutexGuard<'_, ()> {
        self.part(key).0.gate_async().await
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
        self.for_each_part(|part| part.cache_clear());
    }

    /// The number of entries held by all parts.
    pub fn cache_size(&self) -> usize {
        self.sum(|store| store.cache_size())
    }

    /// How many lookups found a live value, over all parts.
    pub fn cache_hits(&self) -> Option<u64> {
        let own: Option<u64> = self
            .parts
            .iter()
            .map(|part| part.lock(0, &self.whole).cache_hits())
            .sum();
        Some(own? + self.whole.counts.totals().0)
    }

    /// How many lookups found nothing live, over all parts.
    pub fn cache_misses(&self) -> Option<u64> {
        let own: Option<u64> = self
            .parts
            .iter()
            .map(|part| part.lock(0, &self.whole).cache_misses())
            .sum();
        Some(own? + self.whole.counts.totals().1)
    }

    /// The figures of all parts together: hits and misses, loads, load
    /// failures, load time and evictions by cause.
    ///
    /// ```
    /// use memoed::ShardedCache;
    ///
    /// let store = ShardedCache::with_size(2, 2);
    /// store.cache_set(1, "a");
    /// store.cache_set(1, "b"); // replaced
    /// assert_eq!(store.cache_get(&1), Some("b"));
    /// assert_eq!(store.cache_get(&2), None);
    /// let figures = store.cache_figures();
    /// assert_eq!((figures.hits, figures.misses, figures.evictions.replaced), (1, 1, 1));
    /// ```
    pub fn cache_figures(&self) -> crate::figures::Figures {
        let mut total = crate::figures::Figures::default();
        for part in self.parts.iter() {
            let figures = part.lock(0, &self.whole).cache_figures();
            total.hits += figures.hits;
            total.misses += figures.misses;
            total.loads += figures.loads;
            total.load_failures += figures.load_failures;
            total.load_time += figures.load_time;
            total.evictions.size += figures.evictions.size;
            total.evictions.expiry += figures.evictions.expiry;
            total.evictions.removed += figures.evictions.removed;
            total.evictions.replaced += figures.evictions.replaced;
        }
        let (hits, misses) = self.whole.counts.totals();
        total.hits += hits;
        total.misses += misses;
        total
    }

    /// Takes note of one run of the memoized function's body, as
    /// [`Memoed::cache_record_load`] does; the first part keeps it.
    pub fn cache_record_load(&self, load: crate::figures::Load) {
        self.parts[0].lock(0, &self.whole).cache_record_load(load);
    }

    /// The most entries all parts together hold, if they are bounded.
    pub fn cache_capacity(&self) -> Option<usize> {
        if S::SHARES_BUDGET {
            return Some(self.whole.budget.capacity());
        }
        self.parts
            .iter()
            .map(|part| part.lock(0, &self.whole).cache_capacity())
            .sum()
    }

    /// The lifespan of an entry in seconds, if entries expire.
    pub fn cache_lifespan(&self) -> Option<u64> {
        self.parts[0].lock(0, &self.whole).cache_lifespan()
    }

    fn sum(&self, of: impl Fn(&S) -> usize) -> usize {
        self.parts
            .iter()
            .map(|part| of(&part.lock(0, &self.whole)))
            .sum()
    }
}

/// The number of parts a bound of `total` entries is split over: `parts`,
/// but never more than the entries, so that no part keeps nothing while
/// another is full (one part for a total of zero).
fn bounded_parts(total: usize, parts: usize) -> usize {
    parts.clamp(1, total.max(1))
}

/// The share of part `index` of `total` entries over `parts` parts: each
/// `total / parts`, the first `total % parts` one more.
fn share(total: usize, parts: usize, index: usize) -> usize {
    total / parts + usize::from(index < total % parts)
}

impl<K: std::hash::Hash + Eq, V> ShardedCache<UnboundCache<K, V>> {
    /// An empty store of `parts` unbounded parts.
    pub fn new(parts: usize) -> Self {
        Self::from_parts(parts, |_| UnboundCache::new())
    }
}

impl<K: std::hash::Hash + Eq, V> ShardedCache<ClockCache<K, V>> {
    /// An empty store of at most `capacity` entries over `parts` parts, which
    /// hold the bound together: however the keys fall into the parts, the
    /// store holds `capacity` of them before a new key evicts one, and then
    /// the part of the new key makes way by the clock rule of
    /// [`ClockCache`]. A part that holds nothing still takes a new key into
    /// a full store, one past the bound, which the parts give back as later
    /// keys come in; a capacity smaller than `parts` gives `capacity` parts.
    pub fn with_size(capacity: usize, parts: usize) -> Self {
        let parts = bounded_parts(capacity, parts);
        // Room reserved up front for a part's share; a part grows past it
        // as its keys come.
        let room = capacity.div_ceil(parts);
        Self::with_budget(parts, capacity, |_| {
            ClockCache::with_size_and_room(capacity, room)
        })
    }
}

impl<K: std::hash::Hash + Eq, V> ShardedCache<TimedCache<K, V>> {
    /// An empty store of `parts` parts whose entries live `seconds`; with
    /// `refresh` true a hit starts the entry's lifespan again.
    pub fn with_lifespan_and_refresh(seconds: u64, refresh: bool, parts: usize) -> Self {
        Self::from_parts(parts, |_| {
            TimedCache::with_lifespan_and_refresh(seconds, refresh)
        })
    }
}

impl<K: std::hash::Hash + Eq, V> ShardedCache<TimedSizedCache<K, V>> {
    /// An empty store of at most `capacity` entries, split over `parts`
    /// parts as by [`with_size`](ShardedCache::with_size), whose entries live
    /// `seconds`, renewed by a hit when `refresh` is true. Each part evicts
    /// its least recently used entry.
    pub fn with_size_and_lifespan_and_refresh(
        capacity: usize,
        seconds: u64,
        refresh: bool,
        parts: usize,
    ) -> Self {
        let parts = bounded_parts(capacity, parts);
        Self::from_parts(parts, |i| {
            TimedSizedCache::with_size_and_lifespan_and_refresh(
                share(capacity, parts, i),
                seconds,
                refresh,
            )
        })
    }
}
