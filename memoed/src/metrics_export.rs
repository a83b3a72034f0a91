//! The stores' figures through the `metrics` facade, so that whatever
//! exporter the program installs (Prometheus, OpenTelemetry, ...) shows
//! them with no code of the user's.
//!
//! A store registers its counters under the label `store` = its name when
//! generated code first reports a load to it (the report carries the name),
//! publishes what it had counted until then, and from then on passes every
//! event on as it counts it, except hits: an in-memory store adds its hits
//! to the counter at each miss and each load, and every 64 hits in between,
//! so that a hit costs no call into the recorder. An IO store passes its
//! hits on as they come. A sharded store's lookups under a shared lock,
//! counted per thread, are added by each thread at its misses and every 64
//! of its hits. The handles are taken from the recorder
//! installed at that moment: install the exporter before the first call of
//! a memoized function.
//!
//! | metric | kind | what |
//! |---|---|---|
//! | `memoed_hits` | counter | lookups that found a live value |
//! | `memoed_misses` | counter | lookups that found nothing live |
//! | `memoed_loads` | counter | body runs whose result was stored |
//! | `memoed_load_failures` | counter | body runs whose result was not stored |
//! | `memoed_load_seconds` | histogram | the time of each body run |
//! | `memoed_evictions` | counter, label `cause` = `size`, `expiry`, `removed`, `replaced` | entries that left |
//! | `memoed_errors` | counter | failed operations of an IO store |

use std::sync::Once;

use metrics::{counter, describe_counter, describe_histogram, histogram, Counter, Histogram, Unit};

use crate::figures::{Figures, Load};
use crate::stores::Cause;

/// Metric names, as exporters show them.
pub(crate) const HITS: &str = "memoed_hits";
pub(crate) const MISSES: &str = "memoed_misses";
pub(crate) const LOADS: &str = "memoed_loads";
pub(crate) const LOAD_FAILURES: &str = "memoed_load_failures";
pub(crate) const LOAD_SECONDS: &str = "memoed_load_seconds";
pub(crate) const EVICTIONS: &str = "memoed_evictions";
pub(crate) const ERRORS: &str = "memoed_errors";

/// One store's handles in the registry.
#[derive(Clone)]
pub(crate) struct Exported {
    hits: Counter,
    misses: Counter,
    loads: Counter,
    load_failures: Counter,
    load_seconds: Histogram,
    evicted_size: Counter,
    evicted_expiry: Counter,
    removed: Counter,
    replaced: Counter,
    errors: Counter,
}

fn describe() {
    static DESCRIBED: Once = Once::new();
    DESCRIBED.call_once(|| {
        describe_counter!(
            HITS,
            "lookups of a memoized function's store that found a live value"
        );
        describe_counter!(
            MISSES,
            "lookups of a memoized function's store that found nothing live"
        );
        describe_counter!(
            LOADS,
            "runs of a memoized function's body whose result was stored"
        );
        describe_counter!(
            LOAD_FAILURES,
            "runs of a memoized function's body whose result was not stored (error, none, panic)"
        );
        describe_histogram!(
            LOAD_SECONDS,
            Unit::Seconds,
            "the time of one run of a memoized function's body"
        );
        describe_counter!(
            EVICTIONS,
            "entries that left a memoized function's store, by cause"
        );
        describe_counter!(
            ERRORS,
            "operations of a memoized function's IO store that failed"
        );
    });
}

impl Exported {
    /// Registers the counters of the store named `store`.
    pub(crate) fn new(store: &'static str) -> Self {
        describe();
        let evictions =
            |cause: &'static str| counter!(EVICTIONS, "store" => store, "cause" => cause);
        Exported {
            hits: counter!(HITS, "store" => store),
            misses: counter!(MISSES, "store" => store),
            loads: counter!(LOADS, "store" => store),
            load_failures: counter!(LOAD_FAILURES, "store" => store),
            load_seconds: histogram!(LOAD_SECONDS, "store" => store),
            evicted_size: evictions("size"),
            evicted_expiry: evictions("expiry"),
            removed: evictions("removed"),
            replaced: evictions("replaced"),
            errors: counter!(ERRORS, "store" => store),
        }
    }

    /// Adds the store's figures so far, what it counted before it was
    /// registered: added, not set, since the parts of a sharded store each
    /// add their own to the same counters.
    pub(crate) fn publish(&self, figures: &Figures) {
        self.hits.increment(figures.hits);
        self.misses.increment(figures.misses);
        self.loads.increment(figures.loads);
        self.load_failures.increment(figures.load_failures);
        self.evicted_size.increment(figures.evictions.size);
        self.evicted_expiry.increment(figures.evictions.expiry);
        self.removed.increment(figures.evictions.removed);
        self.replaced.increment(figures.evictions.replaced);
        self.errors.increment(figures.errors);
    }

    /// Adds hits counted since the last time.
    pub(crate) fn more_hits(&self, hits: u64) {
        if hits > 0 {
            self.hits.increment(hits);
        }
    }

    /// Counts one hit, for the stores whose hits are slow anyway.
    #[cfg(any(feature = "redis", feature = "redis_tokio", feature = "disk"))]
    pub(crate) fn hit(&self) {
        self.hits.increment(1);
    }

    #[inline]
    pub(crate) fn miss(&self) {
        self.misses.increment(1);
    }

    /// Adds misses counted since the last time.
    pub(crate) fn more_misses(&self, misses: u64) {
        if misses > 0 {
            self.misses.increment(misses);
        }
    }

    #[cfg(any(feature = "redis", feature = "redis_tokio", feature = "disk"))]
    pub(crate) fn error(&self) {
        self.errors.increment(1);
    }

    /// Counts a body run and records its time.
    pub(crate) fn load(&self, load: &Load) {
        if load.is_stored() {
            self.loads.increment(1);
        } else {
            self.load_failures.increment(1);
        }
        self.load_time(load);
    }

    /// Records the time of a body run that is already counted.
    pub(crate) fn load_time(&self, load: &Load) {
        self.load_seconds.record(load.time.as_secs_f64());
    }

    pub(crate) fn evicted(&self, cause: Cause, count: u64) {
        let counter = match cause {
            Cause::Size => &self.evicted_size,
            Cause::Expiry => &self.evicted_expiry,
            Cause::Removed => &self.removed,
            Cause::Replaced => &self.replaced,
        };
        counter.increment(count);
    }
}

#[cfg(test)]
mod tests {
    use std::collections::BTreeMap;
    use std::sync::atomic::{AtomicU64, Ordering};
    use std::sync::{Arc, Mutex};
    use std::time::Duration;

    use metrics::{Gauge, HistogramFn, Key, KeyName, Metadata, Recorder, SharedString};

    use super::*;
    use crate::figures::LoadOutcome;
    use crate::memoed_traits::Memoed;
    use crate::sharded::ShardedCache;
    use crate::stores::{ClockCache, SizedCache};

    /// The samples of one histogram.
    #[derive(Default)]
    struct Samples(Mutex<Vec<f64>>);

    impl HistogramFn for Samples {
        fn record(&self, value: f64) {
            self.0.lock().unwrap().push(value);
        }
    }

    /// A recorder that keeps every counter's value and every histogram's
    /// samples by `name{label=value,...}`.
    #[derive(Default)]
    struct Kept {
        counters: Mutex<BTreeMap<String, Arc<AtomicU64>>>,
        histograms: Mutex<BTreeMap<String, Arc<Samples>>>,
    }

    fn text(key: &Key) -> String {
        let labels: Vec<String> = key
            .labels()
            .map(|l| format!("{}={}", l.key(), l.value()))
            .collect();
        format!("{}{{{}}}", key.name(), labels.join(","))
    }

    impl Recorder for Kept {
        fn describe_counter(&self, _: KeyName, _: Option<Unit>, _: SharedString) {}
        fn describe_gauge(&self, _: KeyName, _: Option<Unit>, _: SharedString) {}
        fn describe_histogram(&self, _: KeyName, _: Option<Unit>, _: SharedString) {}

        fn register_counter(&self, key: &Key, _: &Metadata<'_>) -> Counter {
            let mut counters = self.counters.lock().unwrap();
            Counter::from_arc(counters.entry(text(key)).or_default().clone())
        }

        fn register_gauge(&self, _: &Key, _: &Metadata<'_>) -> Gauge {
            Gauge::noop()
        }

        fn register_histogram(&self, key: &Key, _: &Metadata<'_>) -> Histogram {
            let mut histograms = self.histograms.lock().unwrap();
            Histogram::from_arc(histograms.entry(text(key)).or_default().clone())
        }
    }

    impl Kept {
        fn counter(&self, key: &str) -> u64 {
            let counters = self.counters.lock().unwrap();
            counters.get(key).map_or(0, |c| c.load(Ordering::Relaxed))
        }
    }

    /// What a store counted before its first reported load is published
    /// then; what follows is passed on as it happens.
    #[test]
    fn a_store_publishes_its_figures_from_its_first_load_on() {
        let kept = Kept::default();
        let mut store = SizedCache::with_size(1);
        store.cache_get(&1);
        metrics::with_local_recorder(&kept, || {
            let load = Load::new("app::SQUARE", LoadOutcome::Stored, Duration::from_millis(5));
            store.cache_record_load(load);
        });
        store.cache_set(1, 1);
        store.cache_get(&1);
        store.cache_set(2, 4); // evicts 1
        store.cache_get(&1);
        store.cache_record_load(Load::new(
            "app::SQUARE",
            LoadOutcome::Panicked,
            Duration::ZERO,
        ));
        let label = "store=app::SQUARE";
        for (metric, value) in [
            (format!("memoed_hits{{{label}}}"), 1),
            (format!("memoed_misses{{{label}}}"), 2),
            (format!("memoed_loads{{{label}}}"), 1),
            (format!("memoed_load_failures{{{label}}}"), 1),
            (format!("memoed_evictions{{{label},cause=size}}"), 1),
            (format!("memoed_evictions{{{label},cause=replaced}}"), 0),
        ] {
            assert_eq!(kept.counter(&metric), value, "{metric}");
        }
        let histograms = kept.histograms.lock().unwrap();
        let samples = histograms[&format!("memoed_load_seconds{{{label}}}")]
            .0
            .lock()
            .unwrap();
        assert_eq!(*samples, [0.005, 0.0]);
    }

    /// The lookups a sharded store takes under a shared lock, counted per
    /// thread, reach the registry too: at once for a miss, every 64 for
    /// hits, and all of them by the next load.
    #[test]
    fn a_sharded_store_exports_its_lookups_under_the_shared_lock() {
        let kept = Kept::default();
        let store: ShardedCache<ClockCache<u32, u32>> = ShardedCache::with_size(100, 4);
        let get = |key: u32| store.lookup_part(&key).cache_get(&key).copied();
        let load = || Load::new("app::SHARDED", LoadOutcome::Stored, Duration::ZERO);
        assert_eq!(get(1), None);
        metrics::with_local_recorder(&kept, || {
            store.lock_part(&1).cache_record_load(load());
        });
        store.cache_set(1, 1);
        let label = "store=app::SHARDED";
        let counts = || {
            (
                kept.counter(&format!("memoed_hits{{{label}}}")),
                kept.counter(&format!("memoed_misses{{{label}}}")),
            )
        };
        assert_eq!(counts(), (0, 1), "the miss before the first load");
        for _ in 0..3 {
            assert_eq!(get(1), Some(1));
        }
        assert_eq!(get(2), None);
        assert_eq!(counts(), (3, 2), "hits go along with a miss");
        for _ in 0..64 {
            get(1);
        }
        assert_eq!(counts(), (64, 2), "the 64th hit of the thread");
        // Another part, which takes its own handles from the recorder.
        metrics::with_local_recorder(&kept, || {
            store.lock_part(&2).cache_record_load(load());
        });
        assert_eq!(counts(), (67, 2));
        let figures = store.cache_figures();
        assert_eq!((figures.hits, figures.misses, figures.loads), (67, 2, 2));
        assert_eq!(kept.counter(&format!("memoed_loads{{{label}}}")), 2);
    }
}
