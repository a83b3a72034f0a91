//! `PartStore`: what a store must offer to be one part of a `ShardedCache`.

use std::hash::Hash;

use hashbrown::DefaultHashBuilder;

use crate::memoed_traits::Memoed;
use crate::sharded::budget::Budget;
use crate::stores::{ClockCache, SizedCache, TimedCache, TimedSizedCache, UnboundCache};

/// A store that can be one part of a [`ShardedCache`](crate::ShardedCache):
/// one of the built-in stores.
pub trait PartStore: Memoed<Self::Key, Self::Value> + private::Sealed {
    /// The key type.
    type Key: Hash + Eq;
    /// The value type.
    type Value;

    /// Whether a hit leaves the store unchanged but for atomics, so that
    /// lookups take the part's lock shared and go through `peek_hashed`.
    #[doc(hidden)]
    const SHARED_HITS: bool = false;

    /// The value under `key`, counting nothing, for a lookup under the
    /// shared lock. Called only when `SHARED_HITS` is true.
    #[doc(hidden)]
    fn peek_hashed(&self, _hash: u64, _key: &Self::Key) -> Option<&Self::Value> {
        unreachable!("a lookup in this store takes its part's lock alone")
    }

    /// Whether the parts keep to the whole store's bound rather than each
    /// to its own.
    #[doc(hidden)]
    const SHARES_BUDGET: bool = false;

    /// Hashes keys with `hasher` from now on, where the store can, so that
    /// the hash that chose the part also finds the key in it.
    #[doc(hidden)]
    fn share_hasher(&mut self, _hasher: &DefaultHashBuilder) {}

    /// `cache_get` for a key whose hash under the shared hasher is `hash`.
    #[doc(hidden)]
    fn get_hashed(&mut self, _hash: u64, key: &Self::Key) -> Option<&Self::Value> {
        self.cache_get(key)
    }

    /// `cache_set`, within the whole store's `budget` where the store keeps
    /// to that instead of a bound of its own.
    #[doc(hidden)]
    fn set_within(
        &mut self,
        key: Self::Key,
        value: Self::Value,
        _budget: &Budget,
    ) -> Option<Self::Value> {
        self.cache_set(key, value)
    }

    /// `cache_remove`, giving the room back to the `budget`.
    #[doc(hidden)]
    fn remove_within(&mut self, key: &Self::Key, _budget: &Budget) -> Option<Self::Value> {
        self.cache_remove(key)
    }

    /// `cache_clear`, giving the room back to the `budget`.
    #[doc(hidden)]
    fn clear_within(&mut self, _budget: &Budget) {
        self.cache_clear()
    }
}

mod private {
    pub trait Sealed {}
    impl<K, V> Sealed for crate::stores::UnboundCache<K, V> {}
    impl<K, V> Sealed for crate::stores::ClockCache<K, V> {}
    impl<K, V> Sealed for crate::stores::SizedCache<K, V> {}
    impl<K, V> Sealed for crate::stores::TimedCache<K, V> {}
    impl<K, V> Sealed for crate::stores::TimedSizedCache<K, V> {}
}

impl<K: Hash + Eq, V> PartStore for UnboundCache<K, V> {
    type Key = K;
    type Value = V;
    const SHARED_HITS: bool = true;

    #[inline]
    fn peek_hashed(&self, hash: u64, key: &K) -> Option<&V> {
        UnboundCache::peek_hashed(self, hash, key)
    }

    fn share_hasher(&mut self, hasher: &DefaultHashBuilder) {
        UnboundCache::share_hasher(self, hasher);
    }

    #[inline]
    fn get_hashed(&mut self, hash: u64, key: &K) -> Option<&V> {
        UnboundCache::get_hashed(self, hash, key)
    }
}

impl<K: Hash + Eq, V> PartStore for ClockCache<K, V> {
    type Key = K;
    type Value = V;
    const SHARED_HITS: bool = true;
    const SHARES_BUDGET: bool = true;

    #[inline]
    fn peek_hashed(&self, hash: u64, key: &K) -> Option<&V> {
        ClockCache::peek_hashed(self, hash, key)
    }

    fn share_hasher(&mut self, hasher: &DefaultHashBuilder) {
        ClockCache::share_hasher(self, hasher);
    }

    #[inline]
    fn get_hashed(&mut self, hash: u64, key: &K) -> Option<&V> {
        ClockCache::get_hashed(self, hash, key)
    }

    fn set_within(&mut self, key: K, value: V, budget: &Budget) -> Option<V> {
        ClockCache::set_within(self, key, value, budget)
    }

    fn remove_within(&mut self, key: &K, budget: &Budget) -> Option<V> {
        ClockCache::remove_within(self, key, budget)
    }

    fn clear_within(&mut self, budget: &Budget) {
        ClockCache::clear_within(self, budget)
    }
}

/// Stores that hash with their own hasher.
macro_rules! own_hash_parts {
    ($($store:ident),*) => {$(
        impl<K: Hash + Eq, V> PartStore for $store<K, V> {
            type Key = K;
            type Value = V;
        }
    )*};
}

own_hash_parts!(SizedCache, TimedCache, TimedSizedCache);
