//! Memoization for Rust functions.
//!
//! The attribute macros `#[memoed]`, `#[once]` and `#[io_memoed]` rewrite a
//! function so that it keeps its results in a global store and answers
//! repeated calls from there. This crate holds what the generated code calls:
//! the in-memory stores, the [`Memoed`] and [`CloneMemoed`] traits, the
//! [`Return`] wrapper and the re-exported [`once_cell`], [`async_sync`] and
//! [`web_time`] modules.
//!
//! # Memoizing a function
//!
//! `#[memoed]` writes a store static named after the function (here `FIB`),
//! the function's own body as `fib_no_cache`, the memoized `fib` and
//! `fib_prime_cache`, which always recomputes and stores:
//!
//! ```
//! use memoed::proc_macro::memoed;
//! use memoed::Memoed;
//!
//! #[memoed(size = 100)]
//! fn fib(n: u64) -> u64 {
//!     if n < 2 { n } else { fib(n - 1) + fib(n - 2) }
//! }
//!
//! assert_eq!(fib(50), 12_586_269_025);
//! let store = FIB.lock().unwrap();
//! assert_eq!(store.cache_size(), 51);
//! assert_eq!((store.cache_hits(), store.cache_misses()), (Some(48), Some(51)));
//! drop(store);
//! assert_eq!(fib_prime_cache(10), 55);
//! ```
//!
//! Take the store's lock once and ask the guard, as above: a guard lives
//! until the end of its statement, so `FIB.lock().unwrap()` written twice in
//! one statement (`(FIB.lock().unwrap().cache_hits(),
//! FIB.lock().unwrap().cache_misses())`) waits for itself forever. Drop the
//! guard before calling `fib` again, which takes the same lock.
//!
//! Options: `size`, `time`, `time_refresh`, `unbound`, `key` with `convert`,
//! `ty` with `create`, `result`, `option`, `with_memoed_flag`, `sync_writes`
//! (`true`, or `"per_key"`), `result_fallback`, `shards` and `name`;
//! `async fn` works the same way with the feature `async`, the store behind
//! [`async_sync::Mutex`].
//!
//! For many callers at once, `shards = N` spreads the store over a
//! [`ShardedCache`] of N parts chosen by key hash, each behind its own lock,
//! and `sync_writes = "per_key"` computes a missing key once while the
//! callers of other keys go on ([`InFlight`]):
//!
//! ```
//! use memoed::proc_macro::memoed;
//!
//! #[memoed(size = 10_000, shards = 64, sync_writes = "per_key")]
//! fn profile(user: u64) -> String {
//!     format!("profile of {user}")
//! }
//!
//! std::thread::scope(|scope| {
//!     for _ in 0..8 {
//!         scope.spawn(|| assert_eq!(profile(7), "profile of 7"));
//!     }
//! });
//! assert_eq!((PROFILE.cache_size(), PROFILE.cache_misses().unwrap() >= 1), (1, true));
//! ```
//!
//! # Stores
//!
//! Every store counts hits and misses and implements [`Memoed`] and
//! [`CloneMemoed`]. They are plain values; the macros put each one in a
//! static behind a mutex.
//!
//! [`UnboundCache`] keeps everything:
//!
//! ```
//! use memoed::{Memoed, UnboundCache};
//!
//! let mut store = UnboundCache::new();
//! store.cache_set((2u64, 10u32), 1024u64);
//! assert_eq!(store.cache_get(&(2, 10)), Some(&1024));
//! assert_eq!(store.cache_get(&(2, 11)), None);
//! assert_eq!((store.cache_hits(), store.cache_misses()), (Some(1), Some(1)));
//! ```
//!
//! [`SizedCache`] keeps at most a number of entries and evicts the least
//! recently used one:
//!
//! ```
//! use memoed::{Memoed, SizedCache};
//!
//! let mut store = SizedCache::with_size(2);
//! store.cache_set(1, "one");
//! store.cache_set(2, "two");
//! store.cache_get(&1);
//! store.cache_set(3, "three"); // 2 was used least recently
//! assert_eq!(store.cache_get(&2), None);
//! assert_eq!(store.cache_get(&1), Some(&"one"));
//! ```
//!
//! [`TimedCache`] lets entries expire after a number of seconds; with
//! refresh, a hit starts the lifespan again:
//!
//! ```
//! use memoed::{CloneMemoed, Memoed, TimedCache};
//!
//! let mut store = TimedCache::with_lifespan_and_refresh(0, false);
//! store.cache_set("rate", 1.25);
//! // A lifespan of zero seconds: stored, but expired at once.
//! assert_eq!(store.cache_get(&"rate"), None);
//! assert_eq!(store.cache_get_expired(&"rate"), (Some(1.25), true));
//! ```
//!
//! [`TimedSizedCache`] does both:
//!
//! ```
//! use memoed::{Memoed, TimedSizedCache};
//!
//! let mut store = TimedSizedCache::with_size_and_lifespan_and_refresh(100, 60, true);
//! store.cache_set("user:7".to_string(), vec![1, 2]);
//! assert_eq!(store.cache_get(&"user:7".to_string()), Some(&vec![1, 2]));
//! assert_eq!(store.cache_capacity(), Some(100));
//! assert_eq!(store.cache_lifespan(), Some(60));
//! ```
//!
//! # IO stores
//!
//! When one process is not enough, `#[io_memoed]` keeps results in a store
//! whose operations can fail, reached through the [`IOMemoed`] trait (or
//! [`IOMemoedAsync`] for `async fn`). Every operation returns a `Result`:
//! a store that is down or damaged is an error the function maps into its
//! own error type, never a panic, and a stored value that no longer decodes
//! is a miss. Keys and values go through serde; values are stored as
//! postcard behind a format-version byte and a fingerprint of the value
//! type, so a store reopened with another value type reads its old entries
//! as misses, not as wrong values. The fingerprint (the type's name and
//! size) cannot see a change inside a type that keeps both, such as a
//! struct whose fields were reordered: give such a store a new `name`
//! (disk) or `cache_prefix_block` (Redis). Each store is opt-in:
//!
//! | store | feature | shared by | durable |
//! |---|---|---|---|
//! | [`RedisCache`] | `redis` | every thread, process and machine on one Redis | as the Redis server is configured |
//! | [`AsyncRedisCache`] | `redis_tokio` | the same, from `async fn` on tokio | as the Redis server is configured |
//! | [`DiskCache`] | `disk` | every thread and process on one file | a returned change survives a crash of the process; with `set_sync_to_disk_on_cache_change(true)` also one of the machine |
//!
//! The Redis stores connect lazily: `build()` fails only on bad settings,
//! a Redis that is down makes calls fail within the connect and response
//! timeouts (1 s each by default), and they work again once it is back.
//! They talk to the server given by `set_connection_string`, else to the
//! URL in the environment variable `MEMOED_REDIS_URL`, else to
//! `redis://127.0.0.1:6379/`; no part of the URL's login appears in an
//! error or in `Debug` output. Keys are `prefix:#key` with a readable key
//! text, so `SCAN MATCH 'prefix:#*'` lists one function's entries, and no
//! other store's, whatever the two prefixes (`users` and `users:v2`).
//!
//! The disk store opens its file lazily too: a file locked by another
//! process past the busy timeout makes calls fail until it is let go, a
//! file that is not a database is moved aside and replaced by an empty
//! store, and the file keeps to a size budget (1 GiB by default, least
//! recently used entries out first). It counts its hits, misses and errors
//! (`cache_hits()`, `cache_misses()`, `cache_errors()`) in atomics.
//!
//! ```no_run
//! # #[cfg(feature = "redis")] {
//! use memoed::{IOMemoed, RedisCache};
//!
//! // MEMOED_REDIS_URL=redis://:password@cache.internal:6379/ in production.
//! let store: RedisCache<u64, String> = RedisCache::new("users", 600).build().unwrap();
//! store.cache_set(7, "alice".into()).unwrap();
//! assert_eq!(store.cache_get(&7).unwrap(), Some("alice".into()));
//! # }
//! ```
//!
//! [`DiskCache`] keeps one SQLite file per store name in the directory
//! given by `set_disk_directory`, else in `MEMOED_DISK_DIR`, else in the
//! platform's cache directory joined with `memoed`:
//!
//! ```
//! # #[cfg(feature = "disk")] {
//! use memoed::{DiskCache, DiskConfig, IOMemoed};
//!
//! # let dir = std::env::temp_dir().join(format!("memoed-doc-lib-{}", std::process::id()));
//! let store: DiskCache<(String, u32), Vec<u8>> = DiskCache::new("thumbnails")
//!     .set_lifespan(24 * 3600)
//!     .set_connection_config(DiskConfig::default())
//!     .set_disk_directory(&dir)
//!     .build()
//!     .unwrap();
//! store.cache_set(("cat.png".into(), 64), vec![0x89, 0x50]).unwrap();
//! assert_eq!(store.cache_get(&("cat.png".into(), 64)).unwrap(), Some(vec![0x89, 0x50]));
//! # std::fs::remove_dir_all(&dir).ok();
//! # }
//! ```
//!
//! # The statics generated code writes
//!
//! ```
//! static FIB: ::memoed::once_cell::sync::Lazy<std::sync::Mutex<memoed::SizedCache<(u64), u64>>> =
//!     ::memoed::once_cell::sync::Lazy::new(|| std::sync::Mutex::new(memoed::SizedCache::with_size(100usize)));
//!
//! use memoed::Memoed;
//! FIB.lock().unwrap().cache_set(10, 55);
//! assert_eq!(FIB.lock().unwrap().cache_get(&10).copied(), Some(55));
//! ```
//!
//! # Features
//!
//! The in-memory stores and the attributes (feature `proc_macro`, on by
//! default) need nothing else. `async` brings [`async_sync`], for `#[memoed]`
//! and `#[once]` on an `async fn`; `redis`, `redis_tokio` and `disk` bring
//! [`RedisCache`], [`AsyncRedisCache`] and [`DiskCache`], whose keys and
//! values must be serde's `Serialize + DeserializeOwned`; `redis_tls` lets
//! either Redis store reach `rediss://` URLs. Each item of these docs says
//! which feature it needs.
// Docs built without a feature lack its items: their links go to the docs
// of every feature instead.
#![cfg_attr(
    not(feature = "async"),
    doc = "",
    doc = "[`async_sync`]: https://docs.rs/memoed/latest/memoed/async_sync/index.html",
    doc = "[`async_sync::Mutex`]: https://docs.rs/memoed/latest/memoed/async_sync/struct.Mutex.html"
)]
#![cfg_attr(
    not(feature = "redis"),
    doc = "",
    doc = "[`RedisCache`]: https://docs.rs/memoed/latest/memoed/struct.RedisCache.html"
)]
#![cfg_attr(
    not(feature = "redis_tokio"),
    doc = "",
    doc = "[`AsyncRedisCache`]: https://docs.rs/memoed/latest/memoed/struct.AsyncRedisCache.html"
)]
#![cfg_attr(
    not(feature = "disk"),
    doc = "",
    doc = "[`DiskCache`]: https://docs.rs/memoed/latest/memoed/struct.DiskCache.html"
)]
// docs.rs builds with every feature and shows the feature each item needs.
#![cfg_attr(docsrs, feature(doc_cfg))]

mod clock;
mod converted_key;
mod feature_gates;
mod figures;
mod in_flight;
mod io;
mod lazy_store;
mod load_watch;
mod map_error;
mod memoed_traits;
#[cfg(feature = "metrics")]
mod metrics_export;
mod return_value;
mod sharded;
mod stores;
mod switch;

// Named after the paths generated code writes (`::memoed::once_cell::...`,
// `::memoed::web_time::...`); they hold the standard library's types and
// wrap no crate of those names.
#[cfg(feature = "async")]
pub mod async_sync;
pub mod once_cell;
pub mod web_time;

pub use figures::{Evictions, Figures, Load, LoadOutcome};
pub use in_flight::{InFlight, Leader};
pub use memoed_traits::{CloneMemoed, Memoed};
pub use return_value::Return;
pub use sharded::{PartGuard, PartLookup, PartStore, ShardedCache};
pub use stores::{ClockCache, SizedCache, TimedCache, TimedSizedCache, UnboundCache};
pub use switch::{disable, enable, is_disabled, DISABLE_VAR};

#[cfg(feature = "disk")]
pub use io::disk::{DiskCache, DiskCacheBuilder, DiskCacheError, DiskCacheErrorKind, DiskConfig};
pub use io::io_memoed_traits::{IOMemoed, IOMemoedAsync};
pub use io::lease::{IOLease, IOLeaseAsync, LeaseTicket, DEFAULT_LEASE_SECS};
#[cfg(feature = "redis_tokio")]
#[cfg_attr(docsrs, doc(cfg(feature = "redis_tokio")))]
pub use io::redis::asynchronous::{AsyncRedisCache, AsyncRedisCacheBuilder};
#[cfg(feature = "redis")]
#[cfg_attr(docsrs, doc(cfg(feature = "redis")))]
pub use io::redis::blocking::{RedisCache, RedisCacheBuilder};
#[cfg(any(feature = "redis", feature = "redis_tokio"))]
pub use io::redis::{RedisCacheError, RedisCacheErrorKind};
pub use lazy_store::LazyStore;

#[cfg(feature = "proc_macro")]
pub mod proc_macro;

/// Not public API: what generated code calls.
#[doc(hidden)]
pub mod __private {
    pub use crate::converted_key::{converted_key, ConvertsToKey};
    pub use crate::io::lease::{
        lease_or_value, lease_or_value_async, AsyncCalls, BlockingCalls, HeldLease, HeldLeaseAsync,
        Leased,
    };
    pub use crate::load_watch::{
        lock_even_poisoned, store_locked, watch_io, watch_locked, LoadWatch,
    };
    pub use crate::map_error::{map_store_error, FnErrorFrom};
    pub use crate::switch::{is_disabled, register_store, registered_mutex};
}

#[cfg(feature = "proc_macro")]
pub use crate::proc_macro::{io_memoed, memoed, memoed_impl, once};
