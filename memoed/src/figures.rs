//! What a store can tell about its work: the figures snapshot, and the record
//! of one run of a memoized function's body that generated code hands to the
//! store.

use std::time::Duration;

/// A snapshot of what a store has done since it was built (or since its
/// counts were last reset).
///
/// Every store gives one through `cache_figures()`. Hits and misses are
/// counted by the lookups; loads, load failures and load time by the
/// memoized function around its body, which tells the store through
/// `cache_record_load`; evictions by the store itself as entries leave it.
/// A figure a store cannot know stays zero: a user's store that implements
/// only `cache_hits` and `cache_misses` reports those two, and the IO
/// stores count what leaves them through this process's own calls, not
/// what the server or another process removes.
///
/// ```
/// use memoed::proc_macro::memoed;
/// use memoed::{Figures, Memoed};
///
/// #[memoed(size = 2)]
/// fn double(n: u32) -> u32 {
///     n * 2
/// }
///
/// for n in [1, 2, 1, 3] {
///     double(n);
/// }
/// let figures: Figures = DOUBLE.lock().unwrap().cache_figures();
/// assert_eq!((figures.hits, figures.misses, figures.loads), (1, 3, 3));
/// assert_eq!(figures.evictions.size, 1); // 2 made room for 3
/// assert_eq!(figures.load_failures, 0);
/// assert_eq!(figures.hit_ratio(), Some(0.25));
/// ```
#[derive(Clone, Copy, Debug, Default, PartialEq, Eq, Hash)]
pub struct Figures {
    /// Lookups that found a live value.
    pub hits: u64,
    /// Lookups that found nothing live.
    pub misses: u64,
    /// Runs of the function's body whose result was stored.
    pub loads: u64,
    /// Runs of the function's body whose result was not stored: an `Err`
    /// under `result`, a `None` under `option`, a panic, or an `async fn`
    /// dropped while its body ran.
    pub load_failures: u64,
    /// The time the body runs took, failed ones included.
    pub load_time: Duration,
    /// Entries that left the store, by cause.
    pub evictions: Evictions,
    /// Operations that failed (IO stores; zero for the in-memory ones).
    pub errors: u64,
}

impl Figures {
    /// The share of lookups that hit, or `None` before the first lookup.
    pub fn hit_ratio(&self) -> Option<f64> {
        let lookups = self.hits + self.misses;
        (lookups > 0).then(|| self.hits as f64 / lookups as f64)
    }

    /// The mean time of one body run, or `None` before the first.
    pub fn mean_load_time(&self) -> Option<Duration> {
        let runs = self.loads + self.load_failures;
        let runs = u32::try_from(runs).unwrap_or(u32::MAX);
        (runs > 0).then(|| self.load_time / runs)
    }
}

/// How many entries left a store, by cause.
///
/// ```
/// use memoed::{Memoed, TimedSizedCache};
///
/// let mut store = TimedSizedCache::with_size_and_lifespan(1, 60);
/// store.cache_set(1, "a");
/// store.cache_set(1, "b"); // replaced
/// store.cache_set(2, "c"); // 1 evicted for room
/// store.cache_remove(&2); // removed
/// let evictions = store.cache_figures().evictions;
/// assert_eq!((evictions.size, evictions.replaced, evictions.removed), (1, 1, 1));
/// assert_eq!((evictions.expiry, evictions.total()), (0, 3));
/// ```
#[derive(Clone, Copy, Debug, Default, PartialEq, Eq, Hash)]
pub struct Evictions {
    /// Live entries evicted to make room in a store at its size bound (and
    /// values a store of size zero dropped at once).
    pub size: u64,
    /// Expired entries that the store let go: forgotten, swept by
    /// `remove_expired`, evicted first when full, or overwritten by a new
    /// value for their key.
    pub expiry: u64,
    /// Entries removed by `cache_remove` or `cache_clear`.
    pub removed: u64,
    /// Live values overwritten by `cache_set` for the same key.
    pub replaced: u64,
}

impl Evictions {
    /// Every entry that left, whatever the cause.
    pub fn total(&self) -> u64 {
        self.size + self.expiry + self.removed + self.replaced
    }
}

/// How one run of a memoized function's body ended.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub enum LoadOutcome {
    /// Its result was stored.
    Stored,
    /// It returned a result that is not stored (`Err` or `None`).
    NotStored,
    /// It panicked.
    Panicked,
    /// It was an `async fn` dropped before its body finished.
    Cancelled,
}

/// One run of a memoized function's body, as generated code reports it to
/// the store with `cache_record_load`.
///
/// A store of one's own that wants load figures keeps what it needs of
/// these; the default `cache_record_load` drops them.
///
/// ```
/// use std::time::Duration;
/// use memoed::{Load, LoadOutcome, Memoed, UnboundCache};
///
/// let mut store: UnboundCache<u32, u32> = UnboundCache::new();
/// store.cache_record_load(Load::new("my_store", LoadOutcome::Stored, Duration::from_millis(3)));
/// store.cache_record_load(Load::new("my_store", LoadOutcome::Panicked, Duration::from_millis(1)));
/// let figures = store.cache_figures();
/// assert_eq!((figures.loads, figures.load_failures), (1, 1));
/// assert_eq!(figures.load_time, Duration::from_millis(4));
/// ```
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct Load {
    /// The store's name: the memoized function's module path and the name
    /// of its static (`my_crate::users::FETCH_USER`), the label its
    /// figures are exported under.
    pub store: &'static str,
    /// How the run ended.
    pub outcome: LoadOutcome,
    /// How long it took.
    pub time: Duration,
}

impl Load {
    /// A record of a run that ended with `outcome` after `time`.
    pub fn new(store: &'static str, outcome: LoadOutcome, time: Duration) -> Self {
        Load {
            store,
            outcome,
            time,
        }
    }

    /// Whether the run produced a stored value.
    pub fn is_stored(&self) -> bool {
        self.outcome == LoadOutcome::Stored
    }
}
