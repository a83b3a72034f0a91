//! The attribute macros `memoed`, `once` and `io_memoed`, and `memoed_impl`,
//! which lets them work on the functions of an `impl` block.
//!
//! Option values are literals. Options that hold Rust source (a type, a block,
//! a closure) take it as a string, for example
//! `key = "String", convert = r#"{ format!("{a}{b}") }"#`.

/// Memoizes a function in a global store keyed by its arguments.
///
/// ```
/// use memoed::proc_macro::memoed;
///
/// #[memoed(size = 100)]
/// fn fib(n: u64) -> u64 {
///     if n < 2 { n } else { fib(n - 1) + fib(n - 2) }
/// }
///
/// assert_eq!(fib(80), 23_416_728_348_467_685);
/// ```
///
/// # What it writes
///
/// For `fn fib` it writes four items in place of the function:
///
/// - `FIB`, the store static: a [`std::sync::Mutex`] (a
///   [`memoed::async_sync::Mutex`] for an `async fn`) around the store, created
///   on first use. Lock it once to look at the store, with
///   [`memoed::Memoed`](crate::Memoed) in scope:
///   `let store = FIB.lock().unwrap();` then `store.cache_hits()`,
///   `store.cache_misses()`. Writing `FIB.lock().unwrap()` twice in one
///   statement deadlocks: the first guard lives until the statement ends.
/// - `fib_no_cache`, a function holding `fib`'s own body. Its recursive calls
///   still go through the memoized `fib`.
/// - `fib`, the memoized function: it answers from the store when it can,
///   otherwise runs the body and stores the result.
/// - `fib_prime_cache`, which always runs the body and stores the result,
///   replacing what was there.
///
/// The key is the tuple of the arguments, so every argument must be `Clone`,
/// `Hash` and `Eq`, and owned (`String`, not `&str`; `Vec<T>`, not `&[T]`), or
/// `key` and `convert` must build an owned key. The return value must be
/// `Clone`.
///
/// # Limits
///
/// - The store is locked while a key is looked up and stored, so a key type
///   whose `Hash` or `Eq` calls the same memoized function deadlocks; so does
///   the body under `sync_writes`, and in `fib_prime_cache`, calling it.
/// - In an `impl` block the function needs [`memoed_impl`] on the block, which
///   puts the store beside it; a trait's default method cannot be memoized.
/// - One store serves every instantiation of a generic function, so a generic
///   parameter must not decide the value unless the key says which: a const
///   generic parameter that no argument type names is refused.
/// - A parameter under `#[cfg]` is refused; put `#[cfg]` on whole functions.
/// - The generated code names what it uses by absolute paths (`::memoed`,
///   `::core`, `::std`), so it also compiles inside a `#[no_implicit_prelude]`
///   module, but the crate must be a dependency under its own name `memoed`.
///   Option strings are your own code and resolve where the function is.
///
/// # Options
///
/// | option | value | meaning | default |
/// |---|---|---|---|
/// | `name` | string | name of the store static | the function's name in upper case |
/// | `unbound` | flag | an unbounded store ([`memoed::UnboundCache`](crate::UnboundCache)) | the store used when no store option is given |
/// | `size` | integer | keep at most this many entries, least recently used evicted first ([`memoed::SizedCache`](crate::SizedCache)) | unbounded |
/// | `time` | integer, seconds | entries expire after this many seconds ([`memoed::TimedCache`](crate::TimedCache), or [`memoed::TimedSizedCache`](crate::TimedSizedCache) with `size`) | never |
/// | `time_refresh` | flag | a hit restarts the entry's lifetime | false |
/// | `key` | string, a type | the key type; needs `convert` | the tuple of the argument types |
/// | `convert` | string, a block | builds the key from the arguments | the tuple of the arguments, cloned |
/// | `result` | flag | the function returns `Result<T, E>`; only `Ok` values are stored | false |
/// | `option` | flag | the function returns `Option<T>`; only `Some` values are stored | false |
/// | `sync_writes` | flag, or `"per_key"` | concurrent calls for a missing key compute it once. `true`: the store (with `shards`, the key's part) stays locked while the body runs, so calls for other keys wait and the body must not call the function itself. `"per_key"`: one caller computes the key while the callers of that key wait for its value, and calls for other keys go on | false |
/// | `with_memoed_flag` | flag | the function returns [`memoed::Return<T>`](crate::Return) (or a `Result`/`Option` of it); a value from the store has `was_memoed` set | false |
/// | `ty` | string, a type | a store type of your own, implementing [`memoed::Memoed`](crate::Memoed); needs `create` | chosen by `unbound`, `size` and `time` |
/// | `create` | string, a block | creates the store of type `ty` | |
/// | `result_fallback` | flag | with `result` and `time`: when a call fails, the last `Ok` value, even expired, is returned instead of the error | false |
/// | `shards` | integer, at least 1 | spread the store over this many parts chosen by key hash, each behind its own lock, so that calls on keys of different parts never wait for each other; the static is then a [`memoed::ShardedCache`](crate::ShardedCache) | one store behind one mutex |
///
/// `unbound`, `size`/`time` and `ty`/`create` choose the store and exclude each
/// other; `result` excludes `option`, `result_fallback` excludes
/// `sync_writes`, and `shards` works with the built-in stores only, not with
/// `ty`/`create`.
///
/// # Many callers at once
///
/// With `shards = N` the static is a
/// [`memoed::ShardedCache`](crate::ShardedCache): no outer lock, and
/// `FIB.cache_size()`, `FIB.cache_hits()`, `FIB.cache_misses()` and
/// `FIB.cache_clear()` cover all parts. Each part keeps its own recency,
/// lifespans and counts. The size bound is split over the parts: under
/// `size` alone the parts hold it together, each a
/// [`memoed::ClockCache`](crate::ClockCache), whose hits only mark their
/// entry and whose full part evicts an entry not used since the clock hand
/// last passed it, approximating least recently used (a part that holds
/// nothing still takes one key past the bound, given back as later keys
/// come in); under `size` with `time` each part holds `size / N` entries
/// and evicts its least recently used one. A few parts per core spread
/// hits well: 64 parts for 8 threads hitting a set of 1,000 keys.
///
/// With `sync_writes = "per_key"` the first caller that misses a key
/// computes it while later callers of that key wait, without holding any
/// lock, and then take the stored value. A caller that misses a key
/// another is computing counts one miss, then one hit. When the computing
/// caller panics, returns a value that is not stored (`Err` under
/// `result`, `None` under `option`) or, in an `async fn`, is dropped, the
/// next waiter computes. A call for the key from inside its own computation
/// panics with a message naming the function, where it would wait for
/// itself; recursion over other keys (`fib`) works:
///
/// ```
/// use memoed::proc_macro::memoed;
///
/// #[memoed(size = 1000, shards = 16, sync_writes = "per_key")]
/// fn fib(n: u64) -> u64 {
///     if n < 2 { n } else { fib(n - 1) + fib(n - 2) }
/// }
///
/// let threads: Vec<_> = (0..4).map(|_| std::thread::spawn(|| fib(90))).collect();
/// for thread in threads {
///     assert_eq!(thread.join().unwrap(), 2_880_067_194_370_816_120);
/// }
/// assert_eq!(FIB.cache_size(), 91);
/// assert_eq!(FIB.shards(), 16);
/// ```
///
/// A function of one argument looks it up by reference, so a hit on
/// `fn greet(name: String)` clones nothing; the key is cloned from the
/// argument on a miss. A key of several arguments, or one built by
/// `convert`, is built before the lookup.
///
/// # Examples
///
/// Entries that expire, a key built from borrowed arguments, and only
/// successes stored:
///
/// ```
/// use memoed::proc_macro::memoed;
/// use memoed::Return;
///
/// #[memoed(time = 60, key = "String", convert = r#"{ format!("{host}:{port}") }"#)]
/// fn address(host: &str, port: u16) -> String {
///     format!("{host} on port {port}")
/// }
///
/// #[memoed(result = true, with_memoed_flag = true)]
/// fn parse(text: String) -> Result<Return<u32>, String> {
///     text.parse().map(Return::new).map_err(|_| format!("not a number: {text}"))
/// }
///
/// assert_eq!(address("localhost", 80), "localhost on port 80");
/// assert!(!parse("7".into()).unwrap().was_memoed);
/// assert!(parse("7".into()).unwrap().was_memoed);
/// assert!(parse("x".into()).is_err()); // errors are not stored
/// ```
///
/// An `async fn`, its store behind an async mutex (feature `async`):
///
#[cfg_attr(feature = "async", doc = "```")]
#[cfg_attr(not(feature = "async"), doc = "```ignore")]
/// use memoed::proc_macro::memoed;
///
/// #[memoed(size = 10)]
/// async fn fetch(id: u32) -> String {
///     format!("item {id}")
/// }
///
/// # tokio::runtime::Builder::new_current_thread().build().unwrap().block_on(async {
/// assert_eq!(fetch(1).await, "item 1");
/// assert_eq!(fetch_prime_cache(1).await, "item 1");
/// # });
/// ```
// Without its feature a store type is not in these docs: the link goes to
// the docs of every feature instead.
#[cfg_attr(
    feature = "async",
    doc = "",
    doc = "[`memoed::async_sync::Mutex`]: crate::async_sync::Mutex"
)]
#[cfg_attr(
    not(feature = "async"),
    doc = "",
    doc = "[`memoed::async_sync::Mutex`]: https://docs.rs/memoed/latest/memoed/async_sync/struct.Mutex.html"
)]
#[doc(inline)]
pub use memoed_proc_macro::memoed;

/// Memoizes a single value, whatever the arguments, optionally for a number
/// of seconds.
///
/// ```
/// use memoed::proc_macro::once;
///
/// #[once]
/// fn settings(path: &str) -> Vec<String> {
///     vec![format!("read from {path}")]
/// }
///
/// assert_eq!(settings("a.toml"), ["read from a.toml"]);
/// // The kept value answers every later call, whatever its arguments.
/// assert_eq!(settings("b.toml"), ["read from a.toml"]);
/// ```
///
/// # What it writes
///
/// For `fn settings` it writes three items in place of the function:
///
/// - `SETTINGS`, the value static: a [`std::sync::RwLock`] (a
///   [`memoed::async_sync::RwLock`] for an `async fn`) around an `Option` of
///   the value (with `time`, of the pair of the instant it was kept and the
///   value), `None` until a value is kept.
/// - `settings`, the memoized function: it hands back a clone of the kept
///   value when there is one (and, with `time`, while it is young enough),
///   otherwise runs the body and keeps the result.
/// - `settings_prime_cache`, which always runs the body and keeps the result,
///   replacing the kept value.
///
/// The arguments are only passed to the body; they need not be `Hash` or
/// `Clone`. The kept value must be `Clone`.
///
/// # Limits
///
/// - The value is locked while it is cloned out, so a `Clone` of the value
///   that calls the same memoized function deadlocks; so does the body under
///   `sync_writes`, and in `settings_prime_cache`, calling it.
/// - In an `impl` block the function needs [`memoed_impl`] on the block, which
///   puts the store beside it; a trait's default method cannot be memoized.
/// - One value serves every instantiation of a generic function; a const
///   generic parameter that no argument type names is refused.
/// - The generated code names what it uses by absolute paths (`::memoed`,
///   `::core`, `::std`), so it also compiles inside a `#[no_implicit_prelude]`
///   module, but the crate must be a dependency under its own name `memoed`.
///   Option strings are your own code and resolve where the function is.
///
/// # Options
///
/// | option | value | meaning | default |
/// |---|---|---|---|
/// | `name` | string | name of the value static | the function's name in upper case |
/// | `time` | integer, seconds | the value is handed back only while younger than this many whole seconds, counted from when it was kept | never expires |
/// | `sync_writes` | flag | concurrent calls that find no value compute it once: the write lock is held while the body runs, so the body must not call the function itself | false |
/// | `result` | flag | the function returns `Result<T, E>`; only an `Ok` value is kept | false |
/// | `option` | flag | the function returns `Option<T>`; only a `Some` value is kept | false |
/// | `with_memoed_flag` | flag | the function returns [`memoed::Return<T>`](crate::Return) (or a `Result`/`Option` of it); a kept value handed back has `was_memoed` set | false |
///
/// # Examples
///
/// A token that is fetched again when it is older than a minute, where a
/// failed fetch is not kept:
///
/// ```
/// use memoed::proc_macro::once;
///
/// #[once(time = 60, result = true, sync_writes = true)]
/// fn token() -> Result<String, String> {
///     Ok("secret-token".to_string())
/// }
///
/// assert_eq!(token(), Ok("secret-token".to_string()));
/// assert!(TOKEN.read().unwrap().is_some());
/// assert_eq!(token_prime_cache(), Ok("secret-token".to_string()));
/// ```
// Without its feature a store type is not in these docs: the link goes to
// the docs of every feature instead.
#[cfg_attr(
    feature = "async",
    doc = "",
    doc = "[`memoed::async_sync::RwLock`]: crate::async_sync::RwLock"
)]
#[cfg_attr(
    not(feature = "async"),
    doc = "",
    doc = "[`memoed::async_sync::RwLock`]: https://docs.rs/memoed/latest/memoed/async_sync/struct.RwLock.html"
)]
#[doc(inline)]
pub use memoed_proc_macro::once;

/// Memoizes into a store whose operations can fail (Redis, disk, or a given
/// store type), mapping its errors into the function's error type.
///
/// The function returns a `Result`; only `Ok` values are stored. Every error
/// of the store, on a lookup or a write, goes through `map_error` and is
/// returned as the function's `Err`: an unreachable Redis or an unwritable
/// disk makes calls fail, never panic.
///
#[cfg_attr(feature = "disk", doc = "```")]
#[cfg_attr(not(feature = "disk"), doc = "```ignore")]
/// use memoed::proc_macro::io_memoed;
/// use memoed::DiskCacheError;
///
/// #[derive(Debug, PartialEq)]
/// enum AppError {
///     Store(String),
///     NotFound,
/// }
///
/// # fn dir() -> String { std::env::temp_dir().join("memoed-doc-io").display().to_string() }
/// #[io_memoed(disk = true, time = 3600, map_error = r#"|e: DiskCacheError| AppError::Store(e.to_string())"#)]
/// fn lookup(id: u32) -> Result<String, AppError> {
///     if id == 0 { Err(AppError::NotFound) } else { Ok(format!("user {id}")) }
/// }
///
/// # std::env::set_var("MEMOED_DISK_DIR", dir());
/// assert_eq!(lookup(7), Ok("user 7".to_string())); // computed, written to disk
/// assert_eq!(lookup(7), Ok("user 7".to_string())); // read back, also by a later run
/// assert_eq!(lookup(0), Err(AppError::NotFound)); // errors are not stored
/// ```
///
/// # What it writes
///
/// For `fn lookup` it writes three items in place of the function:
///
/// - `LOOKUP`, the store static, created on first use: a
///   [`memoed::once_cell::sync::Lazy`](crate::once_cell::sync::Lazy) of the store, or
///   for an `async fn` a [`memoed::async_sync::OnceCell`] filled by the first
///   call. Creating a Redis or disk store fails only on bad configuration (a
///   malformed URL, an empty name, a directory that cannot be made), and
///   then panics with "error constructing ... in #[io_memoed] macro"; a
///   store that is down, busy or damaged makes calls return errors instead.
/// - `lookup`, the memoized function: it looks the arguments up in the store
///   and returns a clone of a stored value; otherwise it runs the body, stores
///   an `Ok` value and returns the result.
/// - `lookup_prime_cache`, which always runs the body and stores an `Ok`
///   value.
///
/// Keys and values are written to the store with serde, so the arguments
/// (or the `key`) must be `Serialize` (and `Clone`), and the `Ok` type
/// `Serialize + DeserializeOwned + Clone`.
///
/// # Limits
///
/// - In an `impl` block the function needs [`memoed_impl`] on the block, which
///   puts the store beside it; a trait's default method cannot be memoized.
/// - A store of your own given by `ty` that holds a lock while it hashes or
///   compares keys deadlocks when a key's `Hash` or `Eq` calls the same
///   memoized function.
/// - One store serves every instantiation of a generic function; a const
///   generic parameter that no argument type names is refused.
/// - The generated code names what it uses by absolute paths (`::memoed`,
///   `::core`, `::std`), so it also compiles inside a `#[no_implicit_prelude]`
///   module, but the crate must be a dependency under its own name `memoed`.
///   Option strings are your own code and resolve where the function is.
///
/// # Choosing the store
///
/// - `redis = true` with `time`: a [`memoed::RedisCache`] (feature `redis`), or
///   for an `async fn` a [`memoed::AsyncRedisCache`] (feature `redis_tokio`),
///   keyed by the prefix `memoed::proc_macro::io_memoed::NAME` unless
///   `cache_prefix_block` says otherwise. The server is the one in
///   `MEMOED_REDIS_URL`, default `redis://127.0.0.1:6379/`.
/// - `disk = true`: a [`memoed::DiskCache`] (feature `disk`), a SQLite file
///   named after the store static in `disk_dir`, else `MEMOED_DISK_DIR`, else
///   the platform's cache directory joined with `memoed`.
/// - neither (or both): a store type of your own, given by `ty` and `create`,
///   implementing [`memoed::IOMemoed`](crate::IOMemoed) (and [`memoed::IOMemoedAsync`](crate::IOMemoedAsync) for an
///   `async fn`).
///
/// Functions of the same name in two modules share one store: the disk
/// file and the Redis keys come from the name of the static, not the
/// module. Give each its own with `name = "..."` (both stores) or
/// `cache_prefix_block` (Redis).
///
/// For an `async fn`, the Redis store is called with `.await`; the disk store
/// and custom stores used with `disk = true` are called through the blocking
/// [`memoed::IOMemoed`](crate::IOMemoed).
///
/// # Options
///
/// | option | value | meaning | default |
/// |---|---|---|---|
/// | `map_error` | string, a closure | maps the store's error into the function's error type; required | |
/// | `redis` | flag | use the Redis store | false |
/// | `disk` | flag | use the disk store | false |
/// | `time` | integer, seconds | entries expire after this many seconds; required for Redis without `create` | disk: never |
/// | `time_refresh` | flag | a hit restarts the entry's lifetime | the store's own: no refresh |
/// | `cache_prefix_block` | string, a block | Redis: yields the prefix of this function's keys | `memoed::proc_macro::io_memoed::NAME` |
/// | `disk_dir` | string | disk: the directory of the store file | `MEMOED_DISK_DIR`, else the platform cache directory |
/// | `sync_to_disk_on_cache_change` | flag | disk: every change is on disk when the call returns (`synchronous = FULL`) | durable against a crash of the process |
/// | `connection_config` | string, an expression | disk: a [`memoed::DiskConfig`] for the database connection | `DiskConfig::default()` |
/// | `name` | string | name of the store static | the function's name in upper case |
/// | `key` | string, a type | the key type; needs `convert` | the tuple of the argument types |
/// | `convert` | string, a block | builds the key from the arguments | the tuple of the arguments, cloned |
/// | `with_memoed_flag` | flag | the function returns `Result<`[`memoed::Return<T>`](crate::Return)`, E>`; a stored value handed back has `was_memoed` set | false |
/// | `ty` | string, a type | the store type | chosen by `redis` and `disk` |
/// | `create` | string, a block | creates the store; not together with `time` or `time_refresh` | |
/// | `sync_writes` | `"per_key"` | a missing key is computed once: by one caller of this process while its other callers of the key wait, and by one process among all that share the store, through the key's lease in the store (see below) | every caller that misses computes |
/// | `lease` | integer, seconds, at least 1 | with `sync_writes = "per_key"`: how long a key's lease outlives its holder's last renewal, so how soon a killed holder's key is taken over | [`memoed::DEFAULT_LEASE_SECS`](crate::DEFAULT_LEASE_SECS), 10 |
///
/// # Once across processes
///
/// With `sync_writes = "per_key"`, a caller that misses a key first leads
/// the key's flight in its own process (the other callers of the key there
/// wait for it, as under `#[memoed(sync_writes = "per_key")]`), then takes
/// the key's lease in the store: in Redis `SET PREFIX%L:#KEY token NX PX ms`
/// with a random token of its own (no store's key is ever shaped so), on
/// disk a row of the lease table in the SQLite file. It looks the key up
/// once more, runs the body while a thread renews the lease every third of
/// `lease`, stores the value and deletes the lease, only while the lease
/// still holds its token. Callers in other processes that find the lease
/// taken look for the value every fiftieth of `lease` (5 to 100 ms) until it
/// appears, or take the lease once it has gone: a holder that returned an
/// `Err`, panicked or was killed. A killed holder's lease lapses within
/// `lease` seconds; an `async` holder whose future is dropped lets its
/// lease go at once (Redis: in a task on the tokio runtime). A hit reads
/// the store once, as without the option; only a miss touches the lease.
/// A store of `ty`/`create` needs [`memoed::IOLease`](crate::IOLease) (or
/// [`IOLeaseAsync`](crate::IOLeaseAsync)) for this option.
///
#[cfg_attr(feature = "disk", doc = "```no_run")]
#[cfg_attr(not(feature = "disk"), doc = "```ignore")]
/// use memoed::proc_macro::io_memoed;
///
/// #[io_memoed(
///     disk = true,
///     sync_writes = "per_key",
///     lease = 30,
///     map_error = r#"|e| format!("store: {e}")"#
/// )]
/// fn report(day: u32) -> Result<String, String> {
///     Ok(format!("the long report of day {day}"))
/// }
/// ```
///
/// # Examples
///
/// A store of your own:
///
/// ```
/// use std::collections::HashMap;
/// use std::sync::Mutex;
///
/// use memoed::proc_macro::io_memoed;
/// use memoed::IOMemoed;
///
/// #[derive(Default)]
/// struct MapStore(Mutex<HashMap<u32, u32>>);
///
/// impl IOMemoed<u32, u32> for MapStore {
///     type Error = String;
///     fn cache_get(&self, key: &u32) -> Result<Option<u32>, String> {
///         Ok(self.0.lock().unwrap().get(key).copied())
///     }
///     fn cache_set(&self, key: u32, value: u32) -> Result<Option<u32>, String> {
///         Ok(self.0.lock().unwrap().insert(key, value))
///     }
///     fn cache_remove(&self, key: &u32) -> Result<Option<u32>, String> {
///         Ok(self.0.lock().unwrap().remove(key))
///     }
///     fn cache_clear(&self) -> Result<(), String> {
///         self.0.lock().unwrap().clear();
///         Ok(())
///     }
/// }
///
/// #[io_memoed(ty = "MapStore", create = "{ MapStore::default() }", map_error = "|e| e")]
/// fn double(n: u32) -> Result<u32, String> {
///     Ok(n * 2)
/// }
///
/// assert_eq!(double(21), Ok(42));
/// assert_eq!(DOUBLE.cache_get(&21), Ok(Some(42)));
/// ```
///
/// A Redis-backed `async fn` (needs a running server):
///
#[cfg_attr(feature = "redis_tokio", doc = "```no_run")]
#[cfg_attr(not(feature = "redis_tokio"), doc = "```ignore")]
/// use memoed::proc_macro::io_memoed;
///
/// #[io_memoed(redis = true, time = 60, map_error = r#"|e| format!("store: {e}")"#)]
/// async fn profile(user: String) -> Result<String, String> {
///     Ok(format!("profile of {user}"))
/// }
///
/// # async fn run() {
/// assert_eq!(profile("ana".into()).await, Ok("profile of ana".to_string()));
/// # }
/// ```
// Without its feature a store type is not in these docs: the link goes to
// the docs of every feature instead.
#[cfg_attr(
    feature = "async",
    doc = "",
    doc = "[`memoed::async_sync::OnceCell`]: crate::async_sync::OnceCell"
)]
#[cfg_attr(
    not(feature = "async"),
    doc = "",
    doc = "[`memoed::async_sync::OnceCell`]: https://docs.rs/memoed/latest/memoed/async_sync/struct.OnceCell.html"
)]
#[cfg_attr(
    feature = "redis",
    doc = "",
    doc = "[`memoed::RedisCache`]: crate::RedisCache"
)]
#[cfg_attr(
    not(feature = "redis"),
    doc = "",
    doc = "[`memoed::RedisCache`]: https://docs.rs/memoed/latest/memoed/struct.RedisCache.html"
)]
#[cfg_attr(
    feature = "redis_tokio",
    doc = "",
    doc = "[`memoed::AsyncRedisCache`]: crate::AsyncRedisCache"
)]
#[cfg_attr(
    not(feature = "redis_tokio"),
    doc = "",
    doc = "[`memoed::AsyncRedisCache`]: https://docs.rs/memoed/latest/memoed/struct.AsyncRedisCache.html"
)]
#[cfg_attr(
    feature = "disk",
    doc = "",
    doc = "[`memoed::DiskCache`]: crate::DiskCache"
)]
#[cfg_attr(
    not(feature = "disk"),
    doc = "",
    doc = "[`memoed::DiskCache`]: https://docs.rs/memoed/latest/memoed/struct.DiskCache.html"
)]
#[cfg_attr(
    feature = "disk",
    doc = "",
    doc = "[`memoed::DiskConfig`]: crate::DiskConfig"
)]
#[cfg_attr(
    not(feature = "disk"),
    doc = "",
    doc = "[`memoed::DiskConfig`]: https://docs.rs/memoed/latest/memoed/struct.DiskConfig.html"
)]
#[doc(inline)]
pub use memoed_proc_macro::io_memoed;

/// Lets `#[memoed]`, `#[once]` and `#[io_memoed]` work on the associated
/// functions and methods of an `impl` block, inherent or of a trait, sync or
/// `async`.
///
/// ```
/// use memoed::proc_macro::{memoed, memoed_impl};
///
/// #[derive(Clone, PartialEq, Eq, Hash)]
/// struct Circle {
///     radius: u32,
/// }
///
/// #[memoed_impl]
/// impl Circle {
///     #[memoed]
///     fn area(&self, scale: u32) -> u64 {
///         u64::from(self.radius * self.radius * scale) * 3
///     }
///
///     #[memoed(size = 10)]
///     fn unit(radius: u32) -> Self {
///         Circle { radius }
///     }
/// }
///
/// let c = Circle::unit(2);
/// assert_eq!(c.area(1), 12);
/// assert_eq!(c.area(1), 12); // from the store
/// // The store sits beside the block, named by the type and the function.
/// use memoed::Memoed;
/// assert_eq!(CIRCLE_AREA.lock().unwrap().cache_size(), 1);
/// ```
///
/// # What it writes
///
/// The block keeps its other items. For each function carrying one of the
/// three attributes it writes what that attribute writes for a free
/// function, placed so that a static can exist:
///
/// - the store static goes beside the block, at module level, named by the
///   identifiers of the self type, of the trait (for a trait impl) and the
///   function, upper-cased and joined by `_`: `CIRCLE_AREA` for `impl
///   Circle { fn area }`, `CIRCLE_SHAPE_AREA` for `impl Shape for Circle {
///   fn area }`, so two impls never share a store. `name = "..."` chooses
///   another name. Inspect or clear it as the free function's store:
///   `CIRCLE_AREA.lock().unwrap().cache_clear()` with
///   [`memoed::Memoed`](crate::Memoed) in scope. It has the function's
///   visibility (private in a trait impl).
/// - the memoized function takes the function's place in the block.
/// - `area_no_cache` (holding the body) and `area_prime_cache` are
///   associated functions of the self type, beside it in an inherent impl.
///   A trait impl may hold only the trait's items, so for it they are the
///   methods of a private trait beside the block, named by the type and
///   the trait (`CircleShapeMemoed` for `impl Shape for Circle`), which the
///   block's module has in scope; their names start with the trait's
///   (`shape_area_prime_cache`), so two traits' never meet. Any self type
///   can take them, a type of another crate included.
///
/// # Receivers
///
/// Without `key`, the receiver (`&self` or `self`) is part of the key, so
/// the self type must be `Clone + Hash + Eq` (`Serialize` for
/// `#[io_memoed]`). With `key` and `convert`, `convert` may read `self`:
/// `convert = r#"{ (self.id, n) }"#`. `#[once]` keeps one value for every
/// receiver. `&mut self` cannot be memoized: a call that may change the
/// receiver cannot be answered from a store.
///
/// # Limits
///
/// - A generic impl block (`impl<T> Wrapper<T>`, or a self type with a
///   lifetime other than `'static`) is refused: one store would serve every
///   instantiation. Memoize in an impl for a concrete type.
/// - `Self` in the signature stands for the self type; in `key` and `ty`
///   texts write the type's own name.
/// - On a trait definition it is refused: memoize the functions in the
///   trait's impls.
#[doc(inline)]
pub use memoed_proc_macro::memoed_impl;
