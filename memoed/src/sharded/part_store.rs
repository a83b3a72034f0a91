//! `PartStore`: what a store must offer to be one part of a `ShardedCache`.

use std::hash::Hash;

use crate::{Memoed, SizedCache, TimedCache, TimedSizedCache, UnboundCache};

/// A store that can be one part of a [`ShardedCache`](crate::ShardedCache):
/// the built-in stores. It says how to build the part that holds its share
/// of the whole store, and whether a hit leaves it unchanged, in which case
/// hits on one part take its lock shared and run side by side.
pub trait PartStore: Memoed<Self::Key, Self::Value> + private::Sealed {
    /// The key type.
    type Key: Hash + Eq;
    /// The value type.
    type Value;


    /// Whether a hit changes nothing in the store (no recency to update, no
    /// lifespan to check or renew), so that `peek` can serve it.
    const SHARED_HITS: bool;

    /// The value under `key`, counting nothing. Only called when
    /// `SHARED_HITS` is true.
    fn peek(&self, key: &Self::Key) -> Option<&Self::Value>;
}

mod private {
    pub trait Sealed {}
    impl<K, V> Sealed for crate::UnboundCache<K, V> {}
    impl<K, V> Sealed for crate::SizedCache<K, V> {}
    impl<K, V> Sealed for crate::TimedCache<K, V> {}
    impl<K, V> Sealed for crate::TimedSizedCache<K, V> {}
}

impl<K: Hash + Eq, V> PartStore for UnboundCache<K, V> {
    type Key = K;
    type Value = V;
    const SHARED_HITS: bool = true;

    #[inline]
    fn peek(&self, key: &K) -> Option<&V> {
        UnboundCache::peek(self, key)
    }
}

/// Stores whose hits reorder or restamp entries, or check their age: every
/// hit takes the part's lock alone.
macro_rules! exclusive_hits {
    ($($store:ident),*) => {$(
        impl<K: Hash + Eq, V> PartStore for $store<K, V> {
            type Key = K;
            type Value = V;
            const SHARED_HITS: bool = false;

            fn peek(&self, _key: &K) -> Option<&V> {
                unreachable!("a hit on this store takes its part's lock alone")
            }
        }
    )*};
}

exclusive_hits!(SizedCache, TimedCache, TimedSizedCache);
