//! The `IOMemoed` and `IOMemoedAsync` impls of the stores here: each store
//! writes its operations once, uncounted, as inherent methods, and these
//! impls count every answer on its way out, and keep the loads that
//! generated code reports.
//!
//! A store using them has a `counters: Counters` field and the inherent
//! methods `get(&K)`, `set(&K, &V)`, `remove(&K)`, `clear()` (returning
//! futures for the asynchronous trait) and `lifespan()`.

/// `IOMemoed<K, V>` for `$store<K, V>`, failing with `$error`, for keys and
/// values that serde can write and read.
#[cfg(any(feature = "redis", feature = "disk"))]
macro_rules! counted_io_memoed {
    ($store:ident, $error:ty) => {
        impl<K, V> $crate::io::io_memoed_traits::IOMemoed<K, V> for $store<K, V>
        where
            K: ::serde::Serialize,
            V: ::serde::Serialize + ::serde::de::DeserializeOwned,
        {
            type Error = $error;

            fn cache_get(&self, key: &K) -> Result<Option<V>, $error> {
                self.counters.lookup(self.get(key))
            }

            fn cache_set(&self, key: K, value: V) -> Result<Option<V>, $error> {
                self.counters.write(self.set(&key, &value))
            }

            fn cache_remove(&self, key: &K) -> Result<Option<V>, $error> {
                self.counters.removal(self.remove(key))
            }

            fn cache_clear(&self) -> Result<(), $error> {
                self.counters.outcome(self.clear())
            }

            fn cache_lifespan(&self) -> Option<u64> {
                self.lifespan()
            }

            fn cache_figures(&self) -> $crate::figures::Figures {
                self.counters.figures()
            }

            fn cache_record_load(&self, load: $crate::figures::Load) {
                self.counters.record_load(&load)
            }
        }
    };
}

/// `IOMemoedAsync<K, V>` for `$store<K, V>`, as [`counted_io_memoed`]. The
/// inherent methods take what they need from the key and the value before
/// their futures start, so the futures hold neither: `Send` whatever `K`
/// and `V`.
#[cfg(feature = "redis_tokio")]
macro_rules! counted_io_memoed_async {
    ($store:ident, $error:ty) => {
        impl<K, V> $crate::io::io_memoed_traits::IOMemoedAsync<K, V> for $store<K, V>
        where
            K: ::serde::Serialize,
            V: ::serde::Serialize + ::serde::de::DeserializeOwned,
        {
            type Error = $error;

            fn cache_get(
                &self,
                key: &K,
            ) -> impl ::std::future::Future<Output = Result<Option<V>, $error>> + Send {
                let answer = self.get(key);
                async move { self.counters.lookup(answer.await) }
            }

            fn cache_set(
                &self,
                key: K,
                value: V,
            ) -> impl ::std::future::Future<Output = Result<Option<V>, $error>> + Send {
                let answer = self.set(&key, &value);
                async move { self.counters.write(answer.await) }
            }

            fn cache_remove(
                &self,
                key: &K,
            ) -> impl ::std::future::Future<Output = Result<Option<V>, $error>> + Send {
                let answer = self.remove(key);
                async move { self.counters.removal(answer.await) }
            }

            fn cache_clear(
                &self,
            ) -> impl ::std::future::Future<Output = Result<(), $error>> + Send {
                let answer = self.clear();
                async move { self.counters.outcome(answer.await) }
            }

            fn cache_lifespan(&self) -> Option<u64> {
                self.lifespan()
            }

            fn cache_figures(&self) -> $crate::figures::Figures {
                self.counters.figures()
            }

            fn cache_record_load(&self, load: $crate::figures::Load) {
                self.counters.record_load(&load)
            }
        }
    };
}

#[cfg(any(feature = "redis", feature = "disk"))]
pub(crate) use counted_io_memoed;
#[cfg(feature = "redis_tokio")]
pub(crate) use counted_io_memoed_async;
